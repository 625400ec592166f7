// The emulator's state and hidapi's C API over it. One mutex guards everything; one condition
// variable wakes readers whenever input, a close, an unplug or a fault changes.

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "hidemu/hidemu.hpp"
#include "hidemu/scenario.hpp"

namespace hidemu::detail {

// Per-device fault settings. The three countdowns are consumed by fires(): a value k lets k
// eligible calls pass, fails the next one, then clears itself, so fail_write_at(2) fails the third
// valid write. fail_reads, silent, reply_delay and truncate stay in force until changed.
// fail_next_read and next_reply_id are used once.
struct Faults {
    std::optional<std::size_t> write_fail_in;
    std::optional<std::size_t> unplug_in;
    std::optional<std::size_t> nonblocking_fail_in;
    bool fail_next_read = false;
    bool fail_reads = false;
    bool silent = false;
    std::chrono::milliseconds reply_delay{0};
    std::optional<std::uint8_t> next_reply_id;
    std::optional<std::size_t> truncate;
};

// An input report waiting for its due time. pump() copies it into the queue of each open handle
// once the clock reaches due.
struct Pending {
    Clock::time_point due;
    Bytes data;
};

// Shared state of one emulated device, held jointly by the registry, Device objects and open
// handles through shared_ptr, so a handle's state outlives removal or reset. Everything except the
// responder's own calls is read and written under the emulator mutex.
struct DeviceState {
    explicit DeviceState(DeviceSpec s) : spec(std::move(s)) {}

    const DeviceSpec spec;
    bool plugged = true;
    std::optional<Clock::time_point> appear_due;  // not in the enumeration before this time
    std::optional<Clock::time_point> unplug_due;  // a scheduled unplug
    // Handles open now. pump() delivers only to these, so a handle opened after a report fell due
    // never receives that report.
    std::vector<hid_device*> open;
    std::vector<Pending> pending;  // ordered by due time, equal times in order sent
    std::vector<OutputReport> outputs;
    std::vector<Call> calls;
    // Swapped under the emulator mutex by set_responder, but called by hid_write only after that
    // mutex is released.
    std::shared_ptr<Responder> responder;
    std::mutex responder_mutex;  // serialises the responder's calls
    Faults faults;
};

}  // namespace hidemu::detail

// Concrete type behind hid_device. Each handle has its own report queue, so two handles on one
// device each get a copy of every input report.
struct hid_device_ {
    std::uint64_t id = 0;
    std::shared_ptr<hidemu::detail::DeviceState> device;
    std::deque<hidemu::Bytes> queue;
    bool nonblocking = false;
    bool closed = false;
    int inside = 0;  // threads inside a read on this handle
    // Built on first use by hid_get_device_info and freed by hid_close.
    hid_device_info* info = nullptr;
    // Per-handle text returned by hid_error. Failing calls set it, and no call here clears it on
    // success.
    std::wstring error;
};

namespace hidemu {
namespace {

using detail::DeviceState;

struct Emulator {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::shared_ptr<DeviceState>> devices;  // in the order added
    // Entry points look a caller's pointer up here before using it. hid_close erases it only after
    // readers have left the handle.
    std::unordered_set<const hid_device*> handles;
    // Ids start at 1, so handle_id() can use 0 to mean an unknown handle.
    std::uint64_t next_handle = 1;
    // One record per hid_open or hid_open_path call, successful or not, in call order.
    std::vector<OpenRequest> open_requests;
};

// Never destroyed: hidapi calls may come from other static destructors.
Emulator& emu() {
    static auto* e = new Emulator;
    return *e;
}

// Loads the scenario named by HIDEMU_SCENARIO once per process, and only in the preload build. An
// unset or empty variable leaves the registry untouched. Entry points such as hid_init,
// hid_enumerate and the open calls run this first, so scenario devices exist before they are
// looked up.
void ensure_scenario() {
#ifdef HIDEMU_PRELOAD
    static std::once_flag once;
    std::call_once(once, [] {
        const char* path = std::getenv("HIDEMU_SCENARIO");
        if (path == nullptr || *path == '\0') return;
        try {
            load_scenario_file(path);
        } catch (const std::exception& e) {
            // Aborts because the C API has no channel for reporting a load error.
            std::fprintf(stderr, "hidemu: cannot load the scenario %s: %s\n", path, e.what());
            std::abort();
        }
    });
#endif
}

// Error text for calls with no valid handle. It is thread_local, so one thread's failure never
// shows up in another thread's hid_error(NULL).
thread_local std::wstring global_error;

// Decodes UTF-8 into wide characters. The lead byte's high bits give the sequence length. A stray
// continuation byte, or a sequence cut off by the end of the string, becomes U+FFFD, and decoding
// resumes at the next byte. Continuation bytes are masked but not checked.
std::wstring widen(const std::string& s) {
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (len == 0 || i + len > n) {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        // The lead byte keeps its low 7-len bits (mask 0x1F for two bytes, 0x0F for three, 0x07
        // for four). Example: C3 A9 gives 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        char32_t c = len == 1 ? b : (b & (0x7Fu >> len));
        for (std::size_t k = 1; k < len; ++k)
            c = (c << 6) | (p[i + k] & 0x3Fu);
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return out;
}

// Returns a new[] copy ending in L'\0', or null when the string is absent, so a missing field
// reaches hidapi callers as a null pointer. free_info releases it with delete[].
wchar_t* wdup(const std::optional<std::string>& s) {
    if (!s) return nullptr;
    const std::wstring w = widen(*s);
    auto* out = new wchar_t[w.size() + 1];
    std::wmemcpy(out, w.c_str(), w.size() + 1);
    return out;
}

// Builds one enumeration node from a spec. Each string is a fresh allocation, so each node must go
// through free_info. The bus type is always reported as USB.
hid_device_info* make_info(const DeviceSpec& spec) {
    auto* info = new hid_device_info{};
    info->path = new char[spec.path.size() + 1];
    std::memcpy(info->path, spec.path.c_str(), spec.path.size() + 1);
    info->vendor_id = spec.vendor_id;
    info->product_id = spec.product_id;
    info->serial_number = wdup(spec.serial);
    info->release_number = spec.release_number;
    info->manufacturer_string = wdup(spec.manufacturer);
    info->product_string = wdup(spec.product);
    info->usage_page = spec.usage_page;
    info->usage = spec.usage;
    info->interface_number = spec.interface_number;
    info->next = nullptr;
    info->bus_type = HID_API_BUS_USB;
    return info;
}

// Follows next, so passing the head of an enumeration frees every node. Null does nothing.
void free_info(hid_device_info* info) {
    while (info != nullptr) {
        hid_device_info* next = info->next;
        delete[] info->path;
        delete[] info->serial_number;
        delete[] info->manufacturer_string;
        delete[] info->product_string;
        delete info;
        info = next;
    }
}

// A countdown fault: true when it fires now.
bool fires(std::optional<std::size_t>& countdown) {
    // Trace for a countdown of 1: the first call decrements it to 0 and returns false. The second
    // call clears it and returns true. Later calls return false until it is set again.
    if (!countdown) return false;
    if (*countdown == 0) {
        countdown.reset();
        return true;
    }
    --*countdown;
    return false;
}

// Appends to the device's call log under the caller's lock. argument is whatever the caller
// passes: the buffer length for reads and writes, the flag for set_nonblocking.
void log_call(DeviceState& d, const hid_device* h, Op op, int argument, int result) {
    d.calls.push_back({Clock::now(), h->id, op, argument, result});
}

// Moves the reports that have become due into the queues of the handles open now.
void pump(DeviceState& d, Clock::time_point now) {
    auto it = d.pending.begin();
    // Because pending is sorted by due time, the loop stops at the first report still in the
    // future. Every report before it is delivered and erased. With no handle open, due reports are
    // erased without reaching anyone.
    for (; it != d.pending.end() && it->due <= now; ++it) {
        for (hid_device* h : d.open)
            h->queue.push_back(it->data);
    }
    d.pending.erase(d.pending.begin(), it);
}

// Unplugs at once. It drops the schedule, undelivered reports and every open handle's queue, then
// wakes all waiters so blocked reads notice and return -1. Handles stay registered until closed.
// The emulator lock must be held.
void unplug_locked(Emulator& e, DeviceState& d) {
    d.plugged = false;
    d.appear_due.reset();
    d.unplug_due.reset();
    d.pending.clear();
    for (hid_device* h : d.open)
        h->queue.clear();
    e.cv.notify_all();
}

// Whether the device is plugged and has appeared, carrying out a scheduled appearance or unplug
// that has become due.
bool live(Emulator& e, DeviceState& d) {
    const Clock::time_point now = Clock::now();
    // A device waiting to appear is still marked plugged but counts as absent until appear_due
    // passes. The time is then cleared so later checks skip it.
    if (d.plugged && d.appear_due) {
        if (now < *d.appear_due) return false;
        d.appear_due.reset();
    }
    // Nothing here sets plugged back to true, so an unplugged state stays unplugged; a device
    // coming back needs a new state.
    if (d.plugged && d.unplug_due && now >= *d.unplug_due) unplug_locked(e, d);
    return d.plugged;
}

// Whether a device holds the path at the time `from` or later: plugged (or to appear) and not
// unplugged before then.
bool holds_path(Emulator& e, DeviceState& d, const std::string& path, Clock::time_point from) {
    // Called first so a schedule that has fallen due is applied before plugged and unplug_due are
    // read.
    live(e, d);
    // Example: a device unplugging at t=100 does not hold the path for a successor appearing at
    // t=100, since 100 > 100 is false. This lets replace_after hand a path over with neither gap
    // nor overlap.
    return d.plugged && d.spec.path == path && (!d.unplug_due || *d.unplug_due > from);
}

// Refuses an empty path, and any path another device will still hold when this one appears. The
// appearance time is now when appear is empty.
Device add_locked(Emulator& e, DeviceSpec spec, std::optional<Clock::time_point> appear) {
    if (spec.path.empty()) throw std::invalid_argument("hidemu: a device needs a path");
    const Clock::time_point from = appear.value_or(Clock::now());
    for (const auto& d : e.devices) {
        if (holds_path(e, *d, spec.path, from)) {
            throw std::invalid_argument("hidemu: a plugged device already has the path " +
                                        spec.path);
        }
    }
    auto state = std::make_shared<DeviceState>(std::move(spec));
    state->appear_due = appear;
    e.devices.push_back(state);
    return Device(state);
}

// The handle if it is open, else null (and the error set).
hid_device* usable(Emulator& e, hid_device* h) {
    // An unknown handle sets the thread's global error. An unplugged device sets the handle's own
    // error. Each matches where hid_error looks.
    if (h == nullptr || !e.handles.contains(h)) {
        global_error = L"hidemu: unknown handle";
        return nullptr;
    }
    if (!live(e, *h->device)) {
        h->error = L"hidemu: device unplugged";
        return nullptr;
    }
    return h;
}

// Shared by hid_read and hid_read_timeout. With use_mode, the handle's blocking mode picks the
// timeout: 0 when nonblocking, no deadline otherwise. Any negative timeout waits without a
// deadline. Returns the bytes copied, 0 on timeout, or -1 on close, unplug or an injected failure.
int read_report(hid_device* h, unsigned char* data, std::size_t length, int milliseconds,
                bool use_mode) {
    ensure_scenario();
    Emulator& e = emu();
    std::unique_lock lock(e.m);
    // An unknown handle returns -1 without setting any error text.
    if (h == nullptr || !e.handles.contains(h)) return -1;
    if (use_mode) milliseconds = h->nonblocking ? 0 : -1;
    std::optional<Clock::time_point> deadline;
    if (milliseconds >= 0) deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    DeviceState& d = *h->device;
    // Counted so hid_close can wait for this thread to leave before deleting the handle.
    ++h->inside;
    int result = -1;
    for (;;) {
        // Pumped on every pass, so reports that fell due during a wait are queued before the queue
        // is checked.
        pump(d, Clock::now());
        if (h->closed || !live(e, d)) {
            h->error = L"hidemu: device unplugged or handle closed";
            break;
        }
        // While fail_reads is on, the short-circuit leaves fail_next_read set for after it is
        // turned off. An injected failure is checked before the queue, so a queued report stays
        // queued.
        if (d.faults.fail_reads || std::exchange(d.faults.fail_next_read, false)) {
            h->error = L"hidemu: read failure injected";
            break;
        }
        if (!h->queue.empty()) {
            const Bytes& report = h->queue.front();
            // A report longer than the buffer is cut to length, and the rest is lost with the
            // popped entry. An empty report returns 0, the same as a timeout.
            const std::size_t n = std::min(report.size(), length);
            if (n > 0) std::memcpy(data, report.data(), n);
            h->queue.pop_front();
            result = static_cast<int>(n);
            break;
        }
        // With a 0 ms timeout the deadline has already passed on the first pass, so the call
        // returns 0 at once when nothing is queued.
        if (deadline && Clock::now() >= *deadline) {
            result = 0;
            break;
        }
        // Sleeps until the earliest of the deadline, the next pending report and a scheduled
        // unplug. New input, faults, closes and unplugs arrive through notify_all. With none of
        // the three times set, only a notification wakes it.
        std::optional<Clock::time_point> wake = deadline;
        if (!d.pending.empty() && (!wake || d.pending.front().due < *wake)) {
            wake = d.pending.front().due;
        }
        if (d.unplug_due && (!wake || *d.unplug_due < *wake)) wake = d.unplug_due;
        if (wake) {
            e.cv.wait_until(lock, *wake);
        } else {
            e.cv.wait(lock);
        }
    }
    --h->inside;
    log_call(d, h, use_mode ? Op::Read : Op::ReadTimeout, static_cast<int>(length), result);
    // hid_close may be waiting for inside to reach zero. Waking it lets it go on once the last
    // reader has left.
    if (h->closed) e.cv.notify_all();
    return result;
}

// field points to one of the spec's optional strings, so the three hid_get_*_string calls share
// this code. Output is cut to maxlen-1 wide characters plus the terminator: maxlen 4 and "Widget"
// give "Wid". Returns 0 or -1.
int copy_string(hid_device* h, std::optional<std::string> DeviceSpec::*field, wchar_t* out,
                std::size_t maxlen) {
    ensure_scenario();
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    if (usable(e, h) == nullptr || out == nullptr || maxlen == 0) return -1;
    const auto& value = h->device->spec.*field;
    if (!value) {
        h->error = L"hidemu: string not available";
        return -1;
    }
    const std::wstring w = widen(*value);
    const std::size_t n = std::min(w.size(), maxlen - 1);
    std::wmemcpy(out, w.data(), n);
    out[n] = L'\0';
    return 0;
}

// Always fails. The message is stored only when the handle is registered.
int unsupported(hid_device* h, const wchar_t* message) {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    if (e.handles.contains(h)) h->error = message;
    return -1;
}

// Gives the handle the next id and adds it to the device's open list, so it receives reports
// falling due from now on. It also registers the handle and logs the open.
hid_device* open_locked(Emulator& e, const std::shared_ptr<DeviceState>& d) {
    auto* h = new hid_device_;
    h->id = e.next_handle++;
    h->device = d;
    d->open.push_back(h);
    e.handles.insert(h);
    log_call(*d, h, Op::Open, 0, 0);
    return h;
}

}  // namespace

// ---- Device ----

const DeviceSpec& Device::spec() const {
    return s_->spec;
}

// Reading through live() also carries out a scheduled appearance or unplug whose time has passed.
bool Device::plugged() const {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    return live(e, *s_);
}

void Device::unplug() {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    unplug_locked(e, *s_);
}

// Ignored once the device is unplugged. The notify lets blocked reads recompute their wake time,
// which includes unplug_due. A second call replaces the earlier schedule.
void Device::unplug_after(std::chrono::milliseconds delay) {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    if (!s_->plugged) return;
    s_->unplug_due = Clock::now() + delay;
    e.cv.notify_all();
}

// Schedules this device to leave, and a successor with the given spec to appear, at the same
// instant. If this device is not live (gone or not yet appeared), only the successor is scheduled.
// Returns the successor.
Device Device::replace_after(DeviceSpec successor, std::chrono::milliseconds delay) {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    const Clock::time_point due = Clock::now() + delay;
    if (!live(e, *s_)) return add_locked(e, std::move(successor), due);
    // The successor is checked against this device as it will be then; a refusal leaves this
    // device's own schedule as it was.
    const auto earlier = std::exchange(s_->unplug_due, due);
    try {
        Device added = add_locked(e, std::move(successor), due);
        e.cv.notify_all();
        return added;
    } catch (...) {
        s_->unplug_due = earlier;
        throw;
    }
}

// live() runs first, so an unplug time that has passed is carried out and cleared, and the result
// is then empty.
std::optional<Clock::time_point> Device::leaves_at() const {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    live(e, *s_);
    return s_->unplug_due;
}

// As with leaves_at: once the appearance time passes, appear_due is cleared and this returns
// empty.
std::optional<Clock::time_point> Device::appears_at() const {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    live(e, *s_);
    return s_->appear_due;
}

std::size_t Device::open_handles() const {
    std::lock_guard lock(emu().m);
    return s_->open.size();
}

void Device::set_responder(std::shared_ptr<Responder> responder) {
    // old is declared before the lock guard, so the replaced responder is released only after the
    // mutex is unlocked. Its destructor can then call back into the emulator without blocking on
    // the mutex.
    std::shared_ptr<Responder> old;
    std::lock_guard lock(emu().m);
    old = std::exchange(s_->responder, std::move(responder));
}

void Device::set_responder(ResponderFn fn) {
    // Adapts a plain callback to the Responder interface. An empty callback clears the responder.
    struct FnResponder : Responder {
        explicit FnResponder(ResponderFn f) : fn(std::move(f)) {}
        void on_output(Device& device, std::span<const std::uint8_t> report) override {
            fn(device, report);
        }
        ResponderFn fn;
    };
    set_responder(fn ? std::make_shared<FnResponder>(std::move(fn)) : nullptr);
}

void Device::clear_responder() {
    set_responder(std::shared_ptr<Responder>{});
}

// Queues an input report for every handle open when it falls due. It is dropped while the device
// is absent. Faults shape it first: the one-shot reply id overwrites byte 0, truncation shortens
// it, and reply_delay adds to delay.
void Device::send_input(Bytes report, std::chrono::milliseconds delay) {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    DeviceState& d = *s_;
    if (!live(e, d)) return;
    if (d.faults.next_reply_id && !report.empty()) report[0] = *d.faults.next_reply_id;
    // The replacement id is used up by this report even when the report is empty.
    d.faults.next_reply_id.reset();
    if (d.faults.truncate && report.size() > *d.faults.truncate) report.resize(*d.faults.truncate);
    const Clock::time_point now = Clock::now();
    const Clock::time_point due = now + delay + d.faults.reply_delay;
    // upper_bound places the report after any with the same due time, keeping same-time reports in
    // send order.
    auto at =
        std::upper_bound(d.pending.begin(), d.pending.end(), due,
                         [](Clock::time_point t, const detail::Pending& p) { return t < p.due; });
    d.pending.insert(at, {due, std::move(report)});
    // A report with no total delay reaches the handles open now straight away.
    pump(d, now);
    e.cv.notify_all();
}

std::vector<OutputReport> Device::output_reports() const {
    std::lock_guard lock(emu().m);
    return s_->outputs;
}

void Device::clear_output_reports() {
    std::lock_guard lock(emu().m);
    s_->outputs.clear();
}

std::vector<Call> Device::calls() const {
    std::lock_guard lock(emu().m);
    return s_->calls;
}

void Device::clear_calls() {
    std::lock_guard lock(emu().m);
    s_->calls.clear();
}

// k valid writes pass and the next one fails. Writes refused for their length, a null buffer or an
// absent device do not count.
void Device::fail_write_at(std::size_t k) {
    std::lock_guard lock(emu().m);
    s_->faults.write_fail_in = k;
}

// Same countdown as fail_write_at, but the write that fires it also unplugs the device.
void Device::unplug_at_write(std::size_t k) {
    std::lock_guard lock(emu().m);
    s_->faults.unplug_in = k;
}

// The notify makes a blocked read see the fault now rather than at its next wake.
void Device::fail_next_read() {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    s_->faults.fail_next_read = true;
    e.cv.notify_all();
}

void Device::fail_reads(bool on) {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    s_->faults.fail_reads = on;
    e.cv.notify_all();
}

// A silent device still records output reports; only the responder call is skipped.
void Device::set_silent(bool on) {
    std::lock_guard lock(emu().m);
    s_->faults.silent = on;
}

void Device::set_reply_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(emu().m);
    s_->faults.reply_delay = delay;
}

void Device::replace_next_reply_id(std::uint8_t id) {
    std::lock_guard lock(emu().m);
    s_->faults.next_reply_id = id;
}

// Empty turns truncation off. Otherwise, reports sent later that are longer than n bytes are cut
// to n.
void Device::truncate_input(std::optional<std::size_t> n) {
    std::lock_guard lock(emu().m);
    s_->faults.truncate = n;
}

// Counts only calls made while the device is live.
void Device::fail_set_nonblocking_at(std::size_t k) {
    std::lock_guard lock(emu().m);
    s_->faults.nonblocking_fail_in = k;
}

// Resets every fault, including reply delay and silence. Reports already pending keep their due
// times.
void Device::clear_faults() {
    std::lock_guard lock(emu().m);
    s_->faults = {};
}

// ---- registry ----

Device add_device(DeviceSpec spec) {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    return add_locked(e, std::move(spec), std::nullopt);
}

Device add_device_after(DeviceSpec spec, std::chrono::milliseconds delay) {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    return add_locked(e, std::move(spec), Clock::now() + delay);
}

// Searches newest first and includes unplugged devices, so after a replacement the successor is
// found rather than the device it replaced.
std::optional<Device> find_device(std::string_view path) {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    for (auto it = e.devices.rbegin(); it != e.devices.rend(); ++it) {
        if ((*it)->spec.path == path) return Device(*it);
    }
    return std::nullopt;
}

// Removes only a live device with this path. The responder moves into a local declared before the
// lock, so it is destroyed after unlocking. Open handles keep the state through their shared_ptr
// and see an unplugged device.
void remove_device(std::string_view path) {
    Emulator& e = emu();
    std::shared_ptr<Responder> responder;
    std::lock_guard lock(e.m);
    auto it = std::find_if(e.devices.begin(), e.devices.end(),
                           [&](const auto& d) { return live(e, *d) && d->spec.path == path; });
    if (it == e.devices.end()) return;
    unplug_locked(e, **it);
    responder = std::move((*it)->responder);
    e.devices.erase(it);
}

std::vector<Device> devices() {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    std::vector<Device> out;
    for (const auto& d : e.devices)
        out.emplace_back(d);
    return out;
}

std::size_t open_handles() {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    return e.handles.size();
}

std::vector<OpenRequest> open_requests() {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    return e.open_requests;
}

// Unplugs and forgets every device, and clears logs, outputs, faults and open requests. Open
// handles stay registered and fail until closed. The states in gone and the responders are
// released as the function returns, after the lock.
void reset() {
    Emulator& e = emu();
    std::vector<std::shared_ptr<DeviceState>> gone;
    std::vector<std::shared_ptr<Responder>> responders;  // destroyed after the lock is released
    {
        std::lock_guard lock(e.m);
        e.open_requests.clear();
        gone.swap(e.devices);
        for (const auto& d : gone) {
            unplug_locked(e, *d);
            d->outputs.clear();
            d->calls.clear();
            d->faults = {};
            responders.push_back(std::move(d->responder));
        }
    }
}

std::uint64_t handle_id(const hid_device* handle) {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    return e.handles.contains(handle) ? handle->id : 0;
}

bool nonblocking(const hid_device* handle) {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    return e.handles.contains(handle) && handle->nonblocking;
}

// Pumps first so reports whose time has passed are counted. An unknown handle or an absent device
// gives 0.
std::size_t queued_reports(const hid_device* handle) {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    if (!e.handles.contains(handle) || !live(e, *handle->device)) return 0;
    pump(*handle->device, Clock::now());
    return handle->queue.size();
}

}  // namespace hidemu

// ---- hidapi's C API ----

using hidemu::emu;
using hidemu::Emulator;

// hidapi is a C interface: nothing may unwind through it. Every entry point catches whatever
// the emulator or a responder throws and answers as the call's failure (-1 or NULL).
extern "C" {

// Loads the scenario and nothing else; emulator state is neither built here nor torn down by
// hid_exit.
int hid_init(void) try {
    hidemu::ensure_scenario();
    return 0;
} catch (...) {
    return -1;
}

int hid_exit(void) try { return 0; } catch (...) {
    return -1;
}

// Builds the list in the order devices were added, appending through tail so no reversal is
// needed. A vendor or product id of 0 matches any. Devices not yet appeared or already unplugged
// are skipped. The caller frees the list with hid_free_enumeration.
hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) try {
    hidemu::ensure_scenario();
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (const auto& d : e.devices) {
        if (!hidemu::live(e, *d)) continue;
        if (vendor_id != 0 && d->spec.vendor_id != vendor_id) continue;
        if (product_id != 0 && d->spec.product_id != product_id) continue;
        *tail = hidemu::make_info(d->spec);
        tail = &(*tail)->next;
    }
    if (head == nullptr) hidemu::global_error = L"hidemu: no HID device found";
    return head;
} catch (...) {
    return nullptr;
}

void hid_free_enumeration(hid_device_info* devs) {
    hidemu::free_info(devs);
}

// The request is logged before the search, so failed opens also appear in open_requests. The first
// live device matching every filter, in the order added, is opened. A given serial must equal the
// widened spec serial, and a device with no serial never matches one.
hid_device* hid_open(unsigned short vendor_id, unsigned short product_id,
                     const wchar_t* serial_number) try {
    hidemu::ensure_scenario();
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    auto& request = e.open_requests.emplace_back();
    request.vendor_id = vendor_id;
    request.product_id = product_id;
    for (const auto& d : e.devices) {
        if (!hidemu::live(e, *d)) continue;
        if (vendor_id != 0 && d->spec.vendor_id != vendor_id) continue;
        if (product_id != 0 && d->spec.product_id != product_id) continue;
        if (serial_number != nullptr &&
            (!d->spec.serial || hidemu::widen(*d->spec.serial) != serial_number)) {
            continue;
        }
        hid_device* handle = hidemu::open_locked(e, d);
        request.opened = handle != nullptr;
        return handle;
    }
    hidemu::global_error = L"hidemu: no such device";
    return nullptr;
} catch (...) {
    return nullptr;
}

// A null path is still logged as a request, then fails.
hid_device* hid_open_path(const char* path) try {
    hidemu::ensure_scenario();
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    auto& request = e.open_requests.emplace_back();
    if (path != nullptr) {
        request.path = path;
        for (const auto& d : e.devices) {
            if (hidemu::live(e, *d) && d->spec.path == path) {
                hid_device* handle = hidemu::open_locked(e, d);
                request.opened = handle != nullptr;
                return handle;
            }
        }
    }
    hidemu::global_error = L"hidemu: no device at this path";
    return nullptr;
} catch (...) {
    return nullptr;
}

// Checks and logs under the lock and records the report. It calls the responder only after
// unlocking, so the responder can send input or change faults through Device, which takes the
// mutex. responder_mutex keeps responder calls for one device one at a time. Returns the full
// length on success.
int hid_write(hid_device* dev, const unsigned char* data, size_t length) try {
    hidemu::ensure_scenario();
    Emulator& e = emu();
    std::shared_ptr<hidemu::Responder> responder;
    std::shared_ptr<hidemu::detail::DeviceState> device;
    {
        std::lock_guard lock(e.m);
        if (dev == nullptr || !e.handles.contains(dev)) return -1;
        hidemu::detail::DeviceState& d = *dev->device;
        // hidraw refuses reports shorter than the report id and one byte, or longer than its
        // buffer.
        int result = static_cast<int>(length);
        if (!hidemu::live(e, d) || data == nullptr || length < 2 || length > 16384) {
            result = -1;
        } else {
            // Both countdowns advance on every valid write, and the unplug countdown is checked
            // first. When both fire on the same write, the device is unplugged and that one write
            // fails.
            const bool unplug = hidemu::fires(d.faults.unplug_in);
            const bool fail = hidemu::fires(d.faults.write_fail_in);
            if (unplug) hidemu::unplug_locked(e, d);
            if (unplug || fail) result = -1;
        }
        // Failed writes are logged too, with result -1, but never reach the output reports.
        hidemu::log_call(d, dev, hidemu::Op::Write, static_cast<int>(length), result);
        if (result < 0) {
            dev->error = L"hidemu: write failed";
            return -1;
        }
        d.outputs.push_back({hidemu::Clock::now(), dev->id, hidemu::Bytes(data, data + length)});
        if (!d.faults.silent) responder = d.responder;
        // This shared_ptr keeps the state alive for the responder call even if the device is
        // removed meanwhile.
        device = dev->device;
    }
    if (responder) {
        std::lock_guard serial(device->responder_mutex);
        hidemu::Device handle(device);
        responder->on_output(handle, std::span<const std::uint8_t>(data, length));
    }
    return static_cast<int>(length);
} catch (...) {
    return -1;
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) try {
    return hidemu::read_report(dev, data, length, milliseconds, false);
} catch (...) {
    return -1;
}

int hid_read(hid_device* dev, unsigned char* data, size_t length) try {
    return hidemu::read_report(dev, data, length, -1, true);
} catch (...) {
    return -1;
}

int hid_set_nonblocking(hid_device* dev, int nonblock) try {
    hidemu::ensure_scenario();
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    if (dev == nullptr || !e.handles.contains(dev)) return -1;
    hidemu::detail::DeviceState& d = *dev->device;
    int result = 0;
    // On a live device the fault countdown is consumed. On an absent one the call fails without
    // touching it. Either way the call is logged, with the requested flag as its argument.
    if (!hidemu::live(e, d) || hidemu::fires(d.faults.nonblocking_fail_in)) {
        dev->error = L"hidemu: cannot change the blocking mode";
        result = -1;
    } else {
        dev->nonblocking = nonblock != 0;
    }
    hidemu::log_call(d, dev, hidemu::Op::SetNonblocking, nonblock, result);
    return result;
} catch (...) {
    return -1;
}

int hid_send_feature_report(hid_device* dev, const unsigned char*, size_t) try {
    return hidemu::unsupported(dev, L"hidemu: feature reports are not emulated");
} catch (...) {
    return -1;
}

int hid_get_feature_report(hid_device* dev, unsigned char*, size_t) try {
    return hidemu::unsupported(dev, L"hidemu: feature reports are not emulated");
} catch (...) {
    return -1;
}

int hid_get_input_report(hid_device* dev, unsigned char*, size_t) try {
    return hidemu::unsupported(dev, L"hidemu: input reports on request are not emulated");
} catch (...) {
    return -1;
}

// Marks the handle closed and detaches it from the device so no more reports reach it, then wakes
// blocked readers. It waits until inside is zero before unregistering the handle; the wait
// releases the lock so readers can finish. Memory is freed after unlocking. A null or unknown
// handle does nothing.
void hid_close(hid_device* dev) try {
    if (dev == nullptr) return;
    Emulator& e = emu();
    std::unique_lock lock(e.m);
    if (!e.handles.contains(dev)) return;
    dev->closed = true;
    auto& open = dev->device->open;
    open.erase(std::remove(open.begin(), open.end(), dev), open.end());
    hidemu::log_call(*dev->device, dev, hidemu::Op::Close, 0, 0);
    e.cv.notify_all();
    e.cv.wait(lock, [dev] { return dev->inside == 0; });
    e.handles.erase(dev);
    lock.unlock();
    hidemu::free_info(dev->info);
    delete dev;
} catch (...) {
    return;
}

int hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) try {
    return hidemu::copy_string(dev, &hidemu::DeviceSpec::manufacturer, string, maxlen);
} catch (...) {
    return -1;
}

int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) try {
    return hidemu::copy_string(dev, &hidemu::DeviceSpec::product, string, maxlen);
} catch (...) {
    return -1;
}

int hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) try {
    return hidemu::copy_string(dev, &hidemu::DeviceSpec::serial, string, maxlen);
} catch (...) {
    return -1;
}

// The info is built once per handle, and later calls return the same pointer. The handle owns it
// and hid_close frees it, so callers must not free it.
hid_device_info* hid_get_device_info(hid_device* dev) try {
    Emulator& e = emu();
    std::lock_guard lock(e.m);
    if (hidemu::usable(e, dev) == nullptr) return nullptr;
    if (dev->info == nullptr) dev->info = hidemu::make_info(dev->device->spec);
    return dev->info;
} catch (...) {
    return nullptr;
}

int hid_get_indexed_string(hid_device* dev, int, wchar_t*, size_t) try {
    // As with hidraw: not supported.
    return hidemu::unsupported(dev, L"hidemu: indexed strings are not supported");
} catch (...) {
    return -1;
}

// A null handle reports the calling thread's global error. Empty text reads as "Success". Text set
// by a failure stays until another failure replaces it.
const wchar_t* hid_error(hid_device* dev) {
    if (dev == nullptr)
        return hidemu::global_error.empty() ? L"Success" : hidemu::global_error.c_str();
    return dev->error.empty() ? L"Success" : dev->error.c_str();
}

const hid_api_version* hid_version(void) {
    // The numbers come from the hidapi header macros.
    static const hid_api_version version{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR,
                                         HID_API_VERSION_PATCH};
    return &version;
}

const char* hid_version_str(void) {
    return HID_API_VERSION_STR;
}

}  // extern "C"
