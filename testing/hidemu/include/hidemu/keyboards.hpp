#pragma once
// The device side of the Tarn60 keyboard and the V3 keypad: a packet device (the same framing
// as the keypads, packet_device.hpp) that answers the keyboard family's requests from its state.
//
// Every request answers `Ok` (1) with the payload below, or `Bad` (2) with an empty payload.
// Tarn60: 64 keys; V3: 7 hall keys (0 to 6) and one ordinary key (7).
//
//   Ping (3)                   Ping (3), empty
//   GetFirmwareVersion (7)     the version bytes
//   GetDeviceName (8)          the name bytes
//   GetStatus (16)             3 bytes: key config present, calibrated, enabled (0 or 1 each)
//   DebugKeyState (51) [i]     one state byte per key: Tarn60 [0] keys 0-31, [1] keys 32-63;
//                              V3 [0] keys 0-7
//   DebugValue (50) [i]        raw values, u16 big-endian: Tarn60 [0] keys 0-29, [1] 30-59,
//                              [2] 60-63; V3 [0] keys 0-6
//   CalibrateKeyStatus (52) [i] one byte per key, 1 when calibrated: Tarn60 [0] 0-31, [1]
//                              32-63; V3 [0] keys 0-6
//   GetHallConfig (108) [i]    six bytes per key (adc_max, adc_min, hall_middle, u16
//                              big-endian): Tarn60 [i] keys 8i to 8i+7; V3 [0] keys 0-6
//   Debug (11) [i]             eight live records of six bytes (adc, linear u16 big-endian,
//                              press byte in half percent, state byte): Tarn60 [i] keys 8i to
//                              8i+7; V3 [0] to [7] the seven hall keys and a record of the
//                              ordinary key (zero values, its state)
//   GetKeyConfig (100)         the applied blob; Bad when there is none
//   SetKeyConfig (102)         empty; the payload becomes the applied blob
//   SaveKeyConfig (104)        empty; the applied blob becomes the saved one and the status
//                              flag is set; Bad when nothing is applied
//   ClearKeyConfig (106)       empty; the applied and the saved blob are dropped, flag cleared
//   CalibrationKey (9) [keys]  empty; the listed keys (none: every hall key) are calibrated
//   ClearHallConfig (109)      empty; no key is calibrated
//   EraseFirmware (10)         empty; marked erased
//   Reset (15)                 empty; counted; the saved blob is applied again
//   anything else, or an index out of range: Bad
//
// Faults are scripted as for the keypads: PacketDevice's answer_next, handle_next and
// delay_next, and the Device's faults.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hidemu/hidemu.hpp"
#include "hidemu/packet_device.hpp"

namespace hidemu {

namespace keyboard_id {
/// The keyboard family's packet identifiers that differ from the keypads'.
enum PacketID : std::uint8_t {
    DebugValue = 50,
    DebugKeyState = 51,
    CalibrateKeyStatus = 52,
};
}  // namespace keyboard_id

enum class KeyboardFamily { Tarn60, V3 };

/// 0xFB01, 0xFB02.
std::uint16_t keyboard_product_id(KeyboardFamily family);
/// "Tarn60", "QuillonV3".
std::string_view keyboard_name(KeyboardFamily family);

/// The live reading of one key as the device sends it.
struct LiveRecord {
    std::uint16_t adc_value = 0;
    std::uint16_t linear_value = 0;
    std::uint8_t press = 0;      // half percent
    std::uint8_t key_state = 1;  // sent as it is (above 2 for the host to refuse)
    bool operator==(const LiveRecord&) const = default;
};

/// One key's hall calibration.
struct HallRecord {
    std::uint16_t adc_min = 0;
    std::uint16_t adc_max = 0;
    std::uint16_t hall_middle = 0;
    bool operator==(const HallRecord&) const = default;
};

class Keyboard : public PacketDevice {
  public:
    /// The family's name, firmware "1.0.0", no blobs, every key released, calibrated, with
    /// distinct live values and hall records.
    explicit Keyboard(KeyboardFamily family);

    KeyboardFamily family() const { return family_; }
    /// Keys with a hall sensor (64, 7) and keys with a state (64, 8).
    std::size_t hall_keys() const;
    std::size_t state_keys() const;

    /// The device's own answer to a request, with its effect on the state.
    Replies handle(const Message& request);

    /// Raw bytes, sent as they are.
    void set_device_name(std::string bytes);
    void set_firmware_version(std::string bytes);
    std::string firmware_version() const;

    void set_enabled(bool enabled);

    /// Per key; the index must be below the counts above.
    void set_live(std::size_t key, LiveRecord record);
    LiveRecord live(std::size_t key) const;
    void set_hall(std::size_t key, HallRecord record);
    HallRecord hall(std::size_t key) const;
    void set_calibrated(std::size_t key, bool calibrated);
    bool calibrated(std::size_t key) const;

    /// As after a save and a power-on.
    void set_saved_key_config(std::optional<Bytes> blob);
    std::optional<Bytes> applied_key_config() const;
    std::optional<Bytes> saved_key_config() const;
    /// Writes the saved blob to this file (write_flash_file of keypads.hpp, "key_config" only)
    /// now and after every save or clear. Empty: none.
    void set_flash_file(std::string path);

    std::size_t resets() const;
    bool erased() const;

  private:
    Message answer(const Message& request);
    std::optional<std::size_t> index(const Message& request, std::size_t parts) const;
    void write_flash() const;  // under state_m_

    const KeyboardFamily family_;
    mutable std::mutex state_m_;
    std::string name_;
    std::string version_;
    bool enabled_ = true;
    std::vector<LiveRecord> live_;
    std::vector<HallRecord> hall_;
    std::vector<bool> calibrated_;
    std::optional<Bytes> applied_;
    std::optional<Bytes> saved_;
    std::size_t resets_ = 0;
    bool erased_ = false;
    std::string flash_file_;
};

/// The usual enumeration record: vendor 0x5D3E, the family's product id, its name as product
/// string, manufacturer "Quillon Labs", serial number "TK0000000001", interface 1.
DeviceSpec keyboard_spec(KeyboardFamily family, std::string path);

struct EmulatedKeyboard {
    Device device;
    std::shared_ptr<Keyboard> keyboard;
};
/// Adds one device of the family with its usual record under the path (empty: the first free
/// /dev/hidrawN).
EmulatedKeyboard add_keyboard(KeyboardFamily family, std::string path = {});

/// A device from a scenario entry (responder kinds "tarn60" and "keypad_v3"): optional members
/// "device_name", "firmware_version" (text), "key_config" (the saved blob as hexadecimal
/// text) and "flash_file" (a path, set_flash_file). Throws std::invalid_argument naming the member
/// at fault.
std::shared_ptr<Keyboard> keyboard_from_json(KeyboardFamily family, const nlohmann::json& entry);

}  // namespace hidemu
