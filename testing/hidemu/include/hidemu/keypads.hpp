#pragma once
// The device side of the second-generation keypads (the 4-key keypad, the SE v2 3-key keypad and
// the SE v2.1 keypad): a packet device that answers the keypads' requests from its state.
//
// Every request answers `Ok` (1) with the payload below, or `Bad` (2) with an empty payload:
//
//   Ping (3)                 Ping (3), empty
//   GetFirmwareVersion (7)   the version bytes
//   GetDeviceName (8)        the name bytes
//   GetStatus (16)           4 bytes: key config present, light config present, calibrated,
//                            enabled (0 or 1 each)
//   Debug (11)               the live readings in the family's layout (encode_live_values)
//   GetKeyConfig (100)       the applied key blob; Bad when there is none
//   GetLightConfig (101)     the applied light blob; Bad when there is none
//   SetKeyConfig (102)       empty; the payload, exactly as received, becomes the applied blob
//   SetLightConfig (103)     (the SE hosts zero-pad their blobs to 62 bytes: that is stored too)
//   SaveKeyConfig (104)      empty; the applied blob becomes the saved one and the status flag is
//   SaveLightConfig (105)    set; Bad when nothing is applied
//   ClearKeyConfig (106)     empty; the applied and the saved blob are dropped, the flag cleared
//   ClearLightConfig (107)
//   ClearHallConfig (109)    empty; the keys are no longer calibrated
//   CalibrationKey (9)       empty; the keys are calibrated
//   SetMiddlePoint (13)      empty; counted
//   EraseFirmware (10)       empty; the keypad is marked erased (and may restart as the old
//                            bootloader, set_bootloader_after_erase)
//   Reset (15)               empty; counted; the applied blobs become the saved ones again
//   anything else            Bad
//
// The blobs are opaque bytes here. Faults are scripted with PacketDevice (answer_next,
// handle_next, delay_next: a scripted request leaves the keypad's state alone unless the script
// calls handle()) and with the Device's faults; requests() records what arrived. One keypad
// serves one device.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "hidemu/hidemu.hpp"
#include "hidemu/packet_device.hpp"

namespace hidemu {

namespace packet_id {
/// The keypads' packet identifiers (requests and replies).
enum PacketID : std::uint8_t {
    Null = 0,
    Ok = 1,
    Bad = 2,
    Ping = 3,
    SetConfig = 5,
    GetConfig = 6,
    GetFirmwareVersion = 7,
    GetDeviceName = 8,
    CalibrationKey = 9,
    EraseFirmware = 10,
    Debug = 11,
    AutoConfig = 12,
    SetMiddlePoint = 13,
    ToggleKeyboard = 14,
    Reset = 15,
    GetStatus = 16,
    GetKeyConfig = 100,
    GetLightConfig = 101,
    SetKeyConfig = 102,
    SetLightConfig = 103,
    SaveKeyConfig = 104,
    SaveLightConfig = 105,
    ClearKeyConfig = 106,
    ClearLightConfig = 107,
    GetHallConfig = 108,
    ClearHallConfig = 109,
};
}  // namespace packet_id

enum class KeypadFamily { FourKey, SeV2, SeV21 };

inline constexpr std::uint16_t kKeypadVendorId = 0x5D3E;
inline constexpr std::uint16_t kOldBootloaderProductId = 0xFE08;

/// 0xFE07, 0xFE17, 0xFB03.
std::uint16_t keypad_product_id(KeypadFamily family);
/// "Quillon", "Quillon SE v2", "Quillon SE v2.1".
std::string_view keypad_name(KeypadFamily family);
/// Hall keys: 4, 3, 3.
std::size_t hall_keys(KeypadFamily family);

/// The four status bytes.
struct KeypadStatus {
    bool key_config = false;
    bool light_config = false;
    bool calibrated = true;
    bool enabled = true;
    bool operator==(const KeypadStatus&) const = default;
};

/// The live reading of one hall key. States: 0 pressed, 1 released, 2 calibrating (others are
/// sent as they are, for the host to refuse).
struct KeyReading {
    std::uint16_t adc_value = 0;
    std::uint16_t linear_value = 0;
    double press_percentage = 0;  // sent rounded: as is (4-key, SE v2), times 2 (SE v2.1)
    std::uint16_t key_state = 1;
    bool operator==(const KeyReading&) const = default;
};

struct LiveValues {
    std::array<KeyReading, 4> keys{};  // the family's hall keys first; the rest is not sent
    std::uint16_t side_button = 1;     // SE v2
    std::array<std::uint16_t, 3> normal_keys{1, 1, 1};  // SE v2.1 (sent as one byte each)
    bool operator==(const LiveValues&) const = default;
};

/// The Debug reply's payload: 4-key: four 8-byte records (adc, linear, press, state, u16
/// big-endian each), 32 bytes; SE v2: three such records and the side button's state (u16
/// big-endian), 26 bytes; SE v2.1: three 7-byte records (adc, linear, press times 2 as u16
/// big-endian, state as one byte) and the ordinary keys' states, one byte each, 24 bytes.
Bytes encode_live_values(KeypadFamily family, const LiveValues& values);

class Keypad : public PacketDevice {
  public:
    /// A keypad with the family's name, firmware version "1.0.0", no blobs, calibrated and
    /// enabled keys, all keys released.
    explicit Keypad(KeypadFamily family);

    KeypadFamily family() const { return family_; }
    /// The keypad's own answer to a request, with its effect on the state (for scripts that
    /// alter the answer of the real thing).
    Replies handle(const Message& request);

    /// Raw bytes, sent as they are (invalid UTF-8 and zero bytes included).
    void set_device_name(std::string bytes);
    std::string device_name() const;
    void set_firmware_version(std::string bytes);
    std::string firmware_version() const;

    KeypadStatus status() const;
    /// Sets the four status bytes as they are, whatever blobs the keypad holds.
    void set_status(KeypadStatus status);

    LiveValues live_values() const;
    void set_live_values(const LiveValues& values);
    /// Answers Debug with these bytes instead of the encoded live values while set.
    void set_debug_payload(std::optional<Bytes> payload);

    /// As after a save and a power-on: the saved and the applied blob, and the status flag
    /// (set when there is a blob, cleared when not).
    void set_saved_key_config(std::optional<Bytes> blob);
    void set_saved_light_config(std::optional<Bytes> blob);
    std::optional<Bytes> applied_key_config() const;
    std::optional<Bytes> saved_key_config() const;
    std::optional<Bytes> applied_light_config() const;
    std::optional<Bytes> saved_light_config() const;

    /// Writes the saved blobs to this file (see write_flash_file) now and after every save or
    /// clear, so that a test outside the process sees what the keypad keeps. Empty: none.
    void set_flash_file(std::string path);

    std::size_t resets() const;
    std::size_t middle_point_resets() const;
    bool erased() const;

    /// After an answered EraseFirmware, the keypad's device is unplugged once the delay has
    /// passed and the old bootloader (product id 0xFE08, otherwise the keypad's enumeration
    /// record, an erased OldBootloader of bootloaders.hpp as responder) takes its place under
    /// the same path, as the 4-key keypad does.
    /// Off (nullopt) by default.
    void set_bootloader_after_erase(std::optional<std::chrono::milliseconds> delay);
    /// The bootloader device added by the last erase, if any.
    std::optional<Device> bootloader() const;

    void on_output(Device& device, std::span<const std::uint8_t> report) override;

  private:
    struct Blob {
        std::optional<Bytes> applied;
        std::optional<Bytes> saved;
    };
    Message answer(const Message& request);
    void write_flash() const;  // under state_m_

    const KeypadFamily family_;
    mutable std::mutex state_m_;
    std::string name_;
    std::string version_;
    KeypadStatus status_;
    LiveValues live_;
    std::optional<Bytes> debug_payload_;
    Blob key_;
    Blob light_;
    std::size_t resets_ = 0;
    std::size_t middle_points_ = 0;
    bool erased_ = false;
    std::optional<std::chrono::milliseconds> bootloader_after_erase_;
    std::optional<Device> bootloader_;
    Device* device_ = nullptr;  // the device of the output report being handled
    std::string flash_file_;
};

/// The usual enumeration record of a keypad: vendor 0x5D3E, the family's product id, the family's
/// name as product string, no manufacturer string, serial number "QK0000000001", interface 0.
DeviceSpec keypad_spec(KeypadFamily family, std::string path);

struct EmulatedKeypad {
    Device device;
    std::shared_ptr<Keypad> keypad;
};
/// Adds one keypad of the family with its usual enumeration record under the path (empty: the
/// first /dev/hidrawN that no plugged device has).
EmulatedKeypad add_keypad(KeypadFamily family, std::string path = {});

/// The first /dev/hidrawN that no plugged device has.
std::string free_hidraw_path();
/// Bytes from hexadecimal text, blanks allowed between bytes. Throws std::invalid_argument
/// naming the member.
Bytes parse_hex(const std::string& text, const char* member);
/// Lower-case hexadecimal text, no blanks.
std::string to_hex(const Bytes& bytes);
/// Replaces `path` with `{"key_config": …, "light_config": …}`: each blob as hexadecimal text,
/// null when there is none (members without a value are left out). Written to a temporary file
/// in the same folder and renamed, so a reader never sees half a file; failures are reported
/// on standard error and otherwise ignored.
void write_flash_file(const std::string& path, const std::optional<Bytes>& key_config,
                      const std::optional<std::optional<Bytes>>& light_config);

/// A keypad from a scenario entry (responder kinds "keypad_4k", "keypad_3k", "keypad_21se"):
/// optional members "device_name" and "firmware_version" (text), "key_config" and
/// "light_config" (the saved blobs as hexadecimal text, blanks allowed),
/// "bootloader_after_erase_ms" (number), "flash_file" (a path, set_flash_file). Throws
/// std::invalid_argument naming the member at fault.
std::shared_ptr<Keypad> keypad_from_json(KeypadFamily family, const nlohmann::json& entry);

}  // namespace hidemu
