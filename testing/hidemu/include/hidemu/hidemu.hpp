#pragma once
// Emulated HID devices beneath hidapi's C API. This library defines the hidapi functions itself
// (linked in place of libhidapi-hidraw, or preloaded as libhidemu_preload.so), so everything
// written against hidapi runs unchanged over devices that tests add, script and break here.
//
// hidraw semantics: every open handle has its own input queue; an input report a device
// produces goes to every handle of that device open at the moment the report becomes readable;
// hid_read blocks (hid_read_timeout waits at most its time-out, a non-blocking handle answers 0
// at once); a read copies min(report length, buffer length) bytes; after an unplug every call on
// the device's handles fails with -1 and the device is gone from the enumeration.
// All functions here are thread-safe.

#include <hidapi/hidapi.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hidemu {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

/// The enumeration record of one emulated HID interface.
struct DeviceSpec {
    std::string path{};  // unique among the plugged devices
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    int interface_number = 0;
    // The strings, UTF-8; an absent one makes its getter fail and is NULL in the record.
    std::optional<std::string> serial{};
    std::optional<std::string> manufacturer{};
    std::optional<std::string> product{};
    std::uint16_t release_number = 0;
    std::uint16_t usage_page = 0;
    std::uint16_t usage = 0;
};

/// One output report that reached a device (failed writes are not recorded).
struct OutputReport {
    Clock::time_point at;
    std::uint64_t handle;  // handle_id() of the handle it was written through
    Bytes data;            // as written: report id first
};

/// The hidapi calls recorded per device.
enum class Op { Open, Close, Write, Read, ReadTimeout, SetNonblocking };

struct Call {
    Clock::time_point at;
    std::uint64_t handle;
    Op op;
    int argument;  // Write/Read/ReadTimeout: the length given; SetNonblocking: the mode; else 0
    int result;    // what the call answered (Open/Close: 0)
};

class Device;

/// The device side: gets every output report written to its device (report id first) and may
/// answer through Device::send_input. Calls for one device never overlap; they run on the
/// writer's thread inside hid_write, without any emulator lock held.
class Responder {
  public:
    virtual ~Responder() = default;
    virtual void on_output(Device& device, std::span<const std::uint8_t> report) = 0;
};
using ResponderFn = std::function<void(Device&, std::span<const std::uint8_t>)>;

namespace detail {
struct DeviceState;
}

/// A reference to one emulated device; copies refer to the same device. It stays usable after
/// the device was unplugged or removed (its records remain readable).
class Device {
  public:
    explicit Device(std::shared_ptr<detail::DeviceState> state) : s_(std::move(state)) {}

    const DeviceSpec& spec() const;
    /// Whether the device is in the enumeration now.
    bool plugged() const;
    /// Unplugs the device: pending input is dropped, blocked readers wake with -1, every later
    /// call on its handles fails, it leaves the enumeration and cannot be opened again.
    void unplug();
    /// Unplugs the device once the delay has passed (without any thread: the next call that
    /// looks at the device, or a reader waiting on it, carries it out at that time).
    void unplug_after(std::chrono::milliseconds delay);
    /// Schedules this device's unplug and a successor's arrival for one and the same instant,
    /// taken once: until then this device holds its path, from then on the successor does, and
    /// no reader ever sees neither (or both). Throws as add_device_after does.
    Device replace_after(DeviceSpec successor, std::chrono::milliseconds delay);
    /// When a scheduled unplug or arrival is due, if one is.
    std::optional<Clock::time_point> leaves_at() const;
    std::optional<Clock::time_point> appears_at() const;
    std::size_t open_handles() const;

    void set_responder(std::shared_ptr<Responder> responder);
    void set_responder(ResponderFn fn);
    void clear_responder();

    /// The device produces an input report; it becomes readable after the delay (plus the
    /// reply-delay fault) in every handle open at that time. Dropped when unplugged.
    /// The faults on input reports (reply delay, reply id, truncation) apply to it.
    void send_input(Bytes report, std::chrono::milliseconds delay = {});

    std::vector<OutputReport> output_reports() const;
    void clear_output_reports();
    std::vector<Call> calls() const;
    void clear_calls();

    // Fault injection. "k-th from now" counts from the next such call on the device, k = 0
    // meaning the very next one; each of these fires once.
    /// The k-th output report from now fails (-1) and does not reach the device.
    void fail_write_at(std::size_t k);
    /// The device is unplugged instead of receiving the k-th output report from now (-1).
    void unplug_at_write(std::size_t k);
    /// The next read (hid_read or hid_read_timeout, on any handle, a blocked one included)
    /// fails with -1; the queued reports stay.
    void fail_next_read();
    /// Every read fails while on.
    void fail_reads(bool on);
    /// The device swallows every output report (recorded, but the responder is not called).
    void set_silent(bool on);
    /// Every input report becomes readable this much later.
    void set_reply_delay(std::chrono::milliseconds delay);
    /// The first byte of the next input report the device produces is replaced by this byte.
    void replace_next_reply_id(std::uint8_t id);
    /// Input reports are cut to at most n bytes while set.
    void truncate_input(std::optional<std::size_t> n);
    /// The k-th hid_set_nonblocking from now fails (-1) and leaves the mode unchanged.
    void fail_set_nonblocking_at(std::size_t k);
    void clear_faults();

    bool operator==(const Device& other) const { return s_ == other.s_; }

  private:
    std::shared_ptr<detail::DeviceState> s_;
};

/// Adds a plugged device at the end of the enumeration. Throws std::invalid_argument when the
/// path is empty or a plugged device already has it (or will have it, see add_device_after).
Device add_device(DeviceSpec spec);
/// Adds a device that joins the enumeration once the delay has passed (without any thread, like
/// Device::unplug_after); until then it is not plugged(), cannot be opened and drops its input,
/// and an unplug() cancels it. A device that another one replaces under the same path hands it
/// over with Device::replace_after.
/// Throws std::invalid_argument when the path is empty or a plugged device has it and is not
/// due to be unplugged by then.
Device add_device_after(DeviceSpec spec, std::chrono::milliseconds delay);
/// The device last added with this path, plugged or not.
std::optional<Device> find_device(std::string_view path);
/// Unplugs the plugged device with this path (if any) and forgets it.
void remove_device(std::string_view path);
/// Every device known, in the order added.
std::vector<Device> devices();
/// Handles opened and not yet closed, on all devices.
std::size_t open_handles();

/// One call of hid_open or hid_open_path, whether a device had what it asked for or not.
struct OpenRequest {
    std::string path{};           // hid_open_path's path; empty for hid_open
    std::uint16_t vendor_id = 0;  // hid_open's ids; 0 for hid_open_path
    std::uint16_t product_id = 0;
    bool opened = false;  // a handle was answered
};
/// Every hid_open and hid_open_path call since the last reset(), in call order.
std::vector<OpenRequest> open_requests();
/// Unplugs and forgets every device (waking blocked readers) and drops their responders and
/// records, the open requests included. Handles still open stay valid for hid_close only.
void reset();

/// A handle's number in the records; 0 for a handle the emulator does not know.
std::uint64_t handle_id(const hid_device* handle);
/// Whether the handle is in non-blocking mode.
bool nonblocking(const hid_device* handle);
/// Input reports readable now in the handle's queue.
std::size_t queued_reports(const hid_device* handle);

}  // namespace hidemu
