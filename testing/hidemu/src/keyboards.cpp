/*
 * Emulates the two keyboard families as packet responders. The constructor seeds per-key live,
 * hall and calibration tables and installs answer as the PacketDevice handler. answer then serves
 * each decoded request from those tables while holding state_m_, and the setters and getters let a
 * test change or read the same state between requests. The key configuration is held as an applied
 * blob and a saved blob; saving, clearing and loading write the saved one to the flash file when a
 * path is set. add_keyboard attaches a new Keyboard to a fresh emulated device, and
 * keyboard_from_json builds one from a JSON entry.
 */
#include "hidemu/keyboards.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "hidemu/keypads.hpp"

namespace hidemu {
namespace {

using namespace packet_id;

Message ok(Bytes payload = {}) {
    return {Ok, std::move(payload)};
}

Message bad() {
    return {Bad, {}};
}

// Appends v big-endian, high byte first: 0x0FA0 becomes 0x0F then 0xA0.
void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

}  // namespace

// Any family other than Tarn60 gets 0xFB02; the same two-way choice picks the name below.
std::uint16_t keyboard_product_id(KeyboardFamily family) {
    return family == KeyboardFamily::Tarn60 ? 0xFB01 : 0xFB02;
}

std::string_view keyboard_name(KeyboardFamily family) {
    return family == KeyboardFamily::Tarn60 ? "Tarn60" : "QuillonV3";
}

// Each hall key k starts with live adc 1000+k and linear k, and hall limits 300+k, 4000+k and
// middle 2200+k, so tests can tell keys apart in replies; all hall keys start calibrated.
Keyboard::Keyboard(KeyboardFamily family)
    : family_(family), name_(keyboard_name(family)), version_("1.0.0") {
    live_.resize(state_keys());
    hall_.resize(hall_keys());
    calibrated_.assign(hall_keys(), true);
    for (std::size_t k = 0; k < live_.size(); ++k) {
        const auto v = static_cast<std::uint16_t>(k);
        // On V3 the eighth live record lies past the seven hall keys and keeps its default value.
        if (k < hall_keys()) live_[k] = {static_cast<std::uint16_t>(1000 + v), v, 0, 1};
    }
    for (std::size_t k = 0; k < hall_.size(); ++k) {
        const auto v = static_cast<std::uint16_t>(k);
        hall_[k] = {static_cast<std::uint16_t>(300 + v), static_cast<std::uint16_t>(4000 + v),
                    static_cast<std::uint16_t>(2200 + v)};
    }
    // The handler captures this, so PacketDevice routes every request without a scripted handler
    // to answer.
    set_handler([this](const Message& request) { return handle(request); });
}

// Tarn60 has 64 hall keys and 64 key states; V3 has 7 hall keys but 8 key states, so there live_
// is one entry longer than hall_ and calibrated_.
std::size_t Keyboard::hall_keys() const {
    return family_ == KeyboardFamily::Tarn60 ? 64 : 7;
}

std::size_t Keyboard::state_keys() const {
    return family_ == KeyboardFamily::Tarn60 ? 64 : 8;
}

Replies Keyboard::handle(const Message& request) {
    return {answer(request)};
}

// Accepts only data of exactly one byte below parts; that byte is the part index. With parts 3,
// the values 0, 1 and 2 pass, while empty data, two bytes or 3 give nullopt.
std::optional<std::size_t> Keyboard::index(const Message& request, std::size_t parts) const {
    if (request.data.size() != 1 || request.data[0] >= parts) return std::nullopt;
    return request.data[0];
}

// Holds state_m_ for the whole answer, so test-side setters never see a half-applied change; an id
// with no case gets Bad.
Message Keyboard::answer(const Message& request) {
    std::lock_guard lock(state_m_);
    const bool tarn60 = family_ == KeyboardFamily::Tarn60;
    // The keys of part i of a request whose parts hold `per` keys each (the V3 keypad: one part).
    const auto keys_of = [&](std::size_t part, std::size_t per, std::size_t total) {
        // On V3 the part index is ignored and the whole range is returned. Example: Tarn60
        // DebugValue part 2 with 30 keys per part gives first 60 and last min(90, 64) = 64, so
        // four keys.
        const std::size_t first = tarn60 ? part * per : 0;
        const std::size_t last = tarn60 ? std::min(first + per, total) : total;
        return std::pair{first, last};
    };
    switch (request.id) {
        case Ping:
            // The keyboard echoes Ping only for empty data; any payload gets Bad.
            return request.data.empty() ? Message{Ping, {}} : bad();
        case GetFirmwareVersion:
            return ok(Bytes(version_.begin(), version_.end()));
        case GetDeviceName:
            return ok(Bytes(name_.begin(), name_.end()));
        case GetStatus: {
            // Three status bytes: a key config is present (saved or applied), every hall key is
            // calibrated, and the device is enabled.
            bool all = true;
            for (const bool c : calibrated_)
                all = all && c;
            return ok({static_cast<std::uint8_t>(saved_ || applied_ ? 1 : 0),
                       static_cast<std::uint8_t>(all ? 1 : 0),
                       static_cast<std::uint8_t>(enabled_ ? 1 : 0)});
        }
        case keyboard_id::DebugKeyState: {
            // Tarn60 sends key states in two parts of 32, keys 0 to 31 and 32 to 63, one byte
            // each; V3 sends all 8 states in part 0.
            const auto i = index(request, tarn60 ? 2 : 1);
            if (!i) return bad();
            Bytes out;
            const auto [first, last] = keys_of(*i, 32, state_keys());
            for (std::size_t k = first; k < last; ++k)
                out.push_back(live_[k].key_state);
            return ok(std::move(out));
        }
        case keyboard_id::DebugValue: {
            // Two bytes per key; the three Tarn60 parts cover 30, 30 and 4 keys.
            const auto i = index(request, tarn60 ? 3 : 1);
            if (!i) return bad();
            Bytes out;
            const auto [first, last] = keys_of(*i, 30, hall_keys());
            for (std::size_t k = first; k < last; ++k)
                put_u16(out, live_[k].adc_value);
            return ok(std::move(out));
        }
        case keyboard_id::CalibrateKeyStatus: {
            const auto i = index(request, tarn60 ? 2 : 1);
            if (!i) return bad();
            Bytes out;
            const auto [first, last] = keys_of(*i, 32, hall_keys());
            for (std::size_t k = first; k < last; ++k)
                out.push_back(calibrated_[k] ? 1 : 0);
            return ok(std::move(out));
        }
        case GetHallConfig: {
            // Six bytes per key, max then min then middle; a Tarn60 part holds 8 keys, so 48
            // bytes.
            const auto i = index(request, tarn60 ? 8 : 1);
            if (!i) return bad();
            Bytes out;
            const auto [first, last] = keys_of(*i, 8, hall_keys());
            for (std::size_t k = first; k < last; ++k) {
                put_u16(out, hall_[k].adc_max);
                put_u16(out, hall_[k].adc_min);
                put_u16(out, hall_[k].hall_middle);
            }
            return ok(std::move(out));
        }
        case Debug: {
            // Both families accept parts 0 to 7, but on V3 every part returns keys 0 to 7, the
            // whole live table. Each key gives six bytes (adc, linear, press, state), so a reply
            // is 48 bytes.
            const auto i = index(request, 8);
            if (!i) return bad();
            Bytes out;
            const std::size_t first = tarn60 ? *i * 8 : 0;
            for (std::size_t k = first; k < first + 8; ++k) {
                const LiveRecord& r = live_[k];
                put_u16(out, r.adc_value);
                put_u16(out, r.linear_value);
                out.push_back(r.press);
                out.push_back(r.key_state);
            }
            return ok(std::move(out));
        }
        case GetKeyConfig:
            return applied_ ? ok(*applied_) : bad();
        case SetKeyConfig:
            // Set replaces only the applied blob; the saved blob and the flash file change only on
            // Save or Clear.
            applied_ = request.data;
            return ok();
        case SaveKeyConfig:
            // Save needs an applied blob; otherwise it answers Bad and writes nothing.
            if (!applied_) return bad();
            saved_ = applied_;
            write_flash();
            return ok();
        case ClearKeyConfig:
            applied_.reset();
            saved_.reset();
            write_flash();
            return ok();
        case CalibrationKey:
            // Every listed key must be a hall key, and one bad index rejects the request before
            // any key changes. Empty data calibrates all hall keys, and duplicate indices are
            // harmless.
            for (const std::uint8_t k : request.data) {
                if (k >= hall_keys()) return bad();
            }
            for (std::size_t k = 0; k < hall_keys(); ++k) {
                if (request.data.empty() ||
                    std::find(request.data.begin(), request.data.end(), k) != request.data.end()) {
                    calibrated_[k] = true;
                }
            }
            return ok();
        case ClearHallConfig:
            // Marks every hall key uncalibrated, which clears byte 1 of GetStatus until
            // CalibrationKey sets the keys again.
            calibrated_.assign(hall_keys(), false);
            return ok();
        case EraseFirmware:
            erased_ = true;
            return ok();
        case Reset:
            ++resets_;
            // Reset drops unsaved changes: applied reverts to saved, which may be empty.
            applied_ = saved_;
            return ok();
        default:
            return bad();
    }
}

void Keyboard::set_device_name(std::string bytes) {
    std::lock_guard lock(state_m_);
    name_ = std::move(bytes);
}

void Keyboard::set_firmware_version(std::string bytes) {
    std::lock_guard lock(state_m_);
    version_ = std::move(bytes);
}

std::string Keyboard::firmware_version() const {
    std::lock_guard lock(state_m_);
    return version_;
}

void Keyboard::set_enabled(bool enabled) {
    std::lock_guard lock(state_m_);
    enabled_ = enabled;
}

// at() throws std::out_of_range past the table end: 64 on Tarn60; on V3, 8 for live and 7 for hall
// and calibration.
void Keyboard::set_live(std::size_t key, LiveRecord record) {
    std::lock_guard lock(state_m_);
    live_.at(key) = record;
}

LiveRecord Keyboard::live(std::size_t key) const {
    std::lock_guard lock(state_m_);
    return live_.at(key);
}

void Keyboard::set_hall(std::size_t key, HallRecord record) {
    std::lock_guard lock(state_m_);
    hall_.at(key) = record;
}

HallRecord Keyboard::hall(std::size_t key) const {
    std::lock_guard lock(state_m_);
    return hall_.at(key);
}

void Keyboard::set_calibrated(std::size_t key, bool calibrated) {
    std::lock_guard lock(state_m_);
    calibrated_.at(key) = calibrated;
}

bool Keyboard::calibrated(std::size_t key) const {
    std::lock_guard lock(state_m_);
    return calibrated_.at(key);
}

// Sets both blobs to the same value, as if loaded from flash, so GetKeyConfig returns it and Reset
// keeps it; nullopt empties both.
void Keyboard::set_saved_key_config(std::optional<Bytes> blob) {
    std::lock_guard lock(state_m_);
    saved_ = blob;
    applied_ = std::move(blob);
    write_flash();
}

// Writes the current saved blob at once, so the file matches the state from the moment a path is
// set.
void Keyboard::set_flash_file(std::string path) {
    std::lock_guard lock(state_m_);
    flash_file_ = std::move(path);
    write_flash();
}

// Callers already hold state_m_. Passing nullopt for light leaves that member out of the file, and
// an empty path turns writing off.
void Keyboard::write_flash() const {
    if (!flash_file_.empty()) write_flash_file(flash_file_, saved_, std::nullopt);
}

std::optional<Bytes> Keyboard::applied_key_config() const {
    std::lock_guard lock(state_m_);
    return applied_;
}

std::optional<Bytes> Keyboard::saved_key_config() const {
    std::lock_guard lock(state_m_);
    return saved_;
}

std::size_t Keyboard::resets() const {
    std::lock_guard lock(state_m_);
    return resets_;
}

bool Keyboard::erased() const {
    std::lock_guard lock(state_m_);
    return erased_;
}

// Uses the keypad vendor id with a fixed serial and manufacturer; interface 1 is set here, while
// keypad_spec leaves the DeviceSpec default.
DeviceSpec keyboard_spec(KeyboardFamily family, std::string path) {
    DeviceSpec s;
    s.path = std::move(path);
    s.vendor_id = kKeypadVendorId;
    s.product_id = keyboard_product_id(family);
    s.interface_number = 1;
    s.serial = "TK0000000001";
    s.manufacturer = "Quillon Labs";
    s.product = std::string(keyboard_name(family));
    return s;
}

// An empty path picks the lowest free /dev/hidrawN. The returned Keyboard is the same object
// attached as responder, so a test changes the state the device answers from.
EmulatedKeyboard add_keyboard(KeyboardFamily family, std::string path) {
    if (path.empty()) path = free_hidraw_path();
    auto keyboard = std::make_shared<Keyboard>(family);
    Device device = add_device(keyboard_spec(family, std::move(path)));
    device.set_responder(keyboard);
    return {device, keyboard};
}

// Absent or null members are skipped, and a non-string throws invalid_argument naming the member,
// as does bad hex in key_config. flash_file is applied last, so the file is written once with the
// loaded blob.
std::shared_ptr<Keyboard> keyboard_from_json(KeyboardFamily family, const nlohmann::json& entry) {
    auto keyboard = std::make_shared<Keyboard>(family);
    const auto text = [&](const char* member) -> std::optional<std::string> {
        if (!entry.contains(member) || entry[member].is_null()) return std::nullopt;
        if (!entry[member].is_string()) {
            throw std::invalid_argument(std::string(member) + " must be a string");
        }
        return entry[member].get<std::string>();
    };
    if (auto name = text("device_name")) keyboard->set_device_name(*name);
    if (auto version = text("firmware_version")) keyboard->set_firmware_version(*version);
    if (auto blob = text("key_config"))
        keyboard->set_saved_key_config(parse_hex(*blob, "key_config"));
    if (auto path = text("flash_file")) keyboard->set_flash_file(*path);
    return keyboard;
}

}  // namespace hidemu
