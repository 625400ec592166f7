/*
 * Emulates the Quillon keypads as packet responders and holds helpers that the keyboards use as
 * well: hex text in and out, the flash file writer, the free hidraw path search and the live-value
 * encoding. A Keypad answers each decoded request from its state while holding state_m_, and keeps
 * the key and light configurations each as an applied and a saved blob. on_output records which
 * device delivered the current report, so an erase can put a bootloader device in its place.
 * add_keypad and keypad_from_json build and attach keypads the same way the keyboard helpers do.
 */
#include "hidemu/keypads.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "hidemu/bootloaders.hpp"

namespace hidemu {
namespace {

using namespace packet_id;

void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Non-positive values and NaN give 0, and values above 65535 are capped there. The rest are
// rounded to nearest with halves away from zero, so 12.5 gives 13.
std::uint16_t press_value(double v) {
    if (!(v > 0)) return 0;  // NaN too
    return static_cast<std::uint16_t>(std::lround(std::min(v, 65535.0)));
}

Message ok(Bytes payload = {}) {
    return {Ok, std::move(payload)};
}

Message bad() {
    return {Bad, {}};
}

Bytes bytes_of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

}  // namespace

// Two lowercase digits per byte with no separators: {0x0A, 0xFF} gives "0aff", and empty input
// gives an empty string.
std::string to_hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The outer optional of light_config decides whether that member is written at all, and the inner
// one whether it is hex or null; key_config is always written, as hex or null. Example: key {0x01}
// and light nullopt give {"key_config":"01"}.
void write_flash_file(const std::string& path, const std::optional<Bytes>& key_config,
                      const std::optional<std::optional<Bytes>>& light_config) {
    const auto value = [](const std::optional<Bytes>& blob) {
        return blob ? nlohmann::json(to_hex(*blob)) : nlohmann::json(nullptr);
    };
    nlohmann::json contents = {{"key_config", value(key_config)}};
    if (light_config) contents["light_config"] = value(*light_config);
    // Contents go to path plus .part and are then renamed over path, so a reader sees either the
    // old file or the whole new one. Failures are reported on stderr, not thrown.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << contents.dump() << '\n';
        out.flush();
        // Checked after flush, so a failed write is seen before the rename; the stream closes at
        // the end of the block, before rename runs.
        if (!out) {
            std::fprintf(stderr, "hidemu: cannot write %s\n", temporary.c_str());
            return;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        std::fprintf(stderr, "hidemu: cannot replace %s\n", path.c_str());
}

// Blanks may sit between bytes but not between the two digits of one byte: "0a 1B" gives {0x0A,
// 0x1B}, while "0 a" throws. Other characters and an odd digit count throw invalid_argument naming
// member, and empty text gives no bytes.
Bytes parse_hex(const std::string& text, const char* member) {
    Bytes out;
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (high >= 0) {
                throw std::invalid_argument(std::string(member) + " has a blank inside a byte");
            }
            continue;
        }
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) throw std::invalid_argument(std::string(member) + " is no hexadecimal text");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument(std::string(member) + " has an odd number of hex digits");
    }
    return out;
}

// Only plugged devices hold their path, so an unplugged device's path can be handed out again. The
// search returns the lowest free N.
std::string free_hidraw_path() {
    std::vector<std::string> taken;
    for (const Device& d : devices()) {
        if (d.plugged()) taken.push_back(d.spec().path);
    }
    for (int n = 0;; ++n) {
        std::string candidate = "/dev/hidraw" + std::to_string(n);
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end()) return candidate;
    }
}

// A value outside the three families gives 0 here and an empty name below.
std::uint16_t keypad_product_id(KeypadFamily family) {
    switch (family) {
        case KeypadFamily::FourKey:
            return 0xFE07;
        case KeypadFamily::SeV2:
            return 0xFE17;
        case KeypadFamily::SeV21:
            return 0xFB03;
    }
    return 0;
}

std::string_view keypad_name(KeypadFamily family) {
    switch (family) {
        case KeypadFamily::FourKey:
            return "Quillon";
        case KeypadFamily::SeV2:
            return "Quillon SE v2";
        case KeypadFamily::SeV21:
            return "Quillon SE v2.1";
    }
    return {};
}

std::size_t hall_keys(KeypadFamily family) {
    return family == KeypadFamily::FourKey ? 4 : 3;
}

// For each key, FourKey and SeV2 write four big-endian u16 values, eight bytes in all. SeV21
// writes adc, linear and doubled press as u16, then the state clamped to one byte, seven bytes in
// all. SeV2 appends the side button as u16, and SeV21 appends one clamped byte per normal key.
// Example: FourKey gives 32 bytes, SeV2 gives 26, and SeV21 gives 21 plus the normal key count.
Bytes encode_live_values(KeypadFamily family, const LiveValues& values) {
    Bytes out;
    for (std::size_t k = 0; k < hall_keys(family); ++k) {
        const KeyReading& r = values.keys[k];
        put_u16(out, r.adc_value);
        put_u16(out, r.linear_value);
        if (family == KeypadFamily::SeV21) {
            // A press of 12.5 is sent as 25, and a state of 300 is sent as 255.
            put_u16(out, press_value(r.press_percentage * 2));
            out.push_back(static_cast<std::uint8_t>(std::min<std::uint16_t>(r.key_state, 0xFF)));
        } else {
            put_u16(out, press_value(r.press_percentage));
            put_u16(out, r.key_state);
        }
    }
    if (family == KeypadFamily::SeV2) put_u16(out, values.side_button);
    if (family == KeypadFamily::SeV21) {
        for (const std::uint16_t s : values.normal_keys)
            out.push_back(static_cast<std::uint8_t>(std::min<std::uint16_t>(s, 0xFF)));
    }
    return out;
}

Keypad::Keypad(KeypadFamily family)
    : family_(family), name_(keypad_name(family)), version_("1.0.0") {
    set_handler([this](const Message& request) { return handle(request); });
}

// device_ is set only while this report is processed, so an EraseFirmware answered from it can
// reach the device. The lock is released around the base call because answer takes state_m_
// itself.
void Keypad::on_output(Device& device, std::span<const std::uint8_t> report) {
    {
        std::lock_guard lock(state_m_);
        device_ = &device;
    }
    PacketDevice::on_output(device, report);
    std::lock_guard lock(state_m_);
    device_ = nullptr;
}

Replies Keypad::handle(const Message& request) {
    return {answer(request)};
}

Message Keypad::answer(const Message& request) {
    std::lock_guard lock(state_m_);
    // save and clear keep the status flag in step with the blob: save needs an applied blob and
    // copies it to saved, and clear empties both.
    const auto save = [](Blob& blob, bool& flag) {
        if (!blob.applied) return bad();
        blob.saved = blob.applied;
        flag = true;
        return ok();
    };
    const auto clear = [](Blob& blob, bool& flag) {
        blob = {};
        flag = false;
        return ok();
    };
    switch (request.id) {
        case Ping:
            // Unlike Keyboard, the keypad answers Ping whatever the request data.
            return {Ping, {}};
        case GetFirmwareVersion:
            return ok(bytes_of(version_));
        case GetDeviceName:
            return ok(bytes_of(name_));
        case GetStatus:
            // Four status bytes, taken from status_ as set by set_status and by the config
            // commands.
            return ok(
                {status_.key_config, status_.light_config, status_.calibrated, status_.enabled});
        case Debug:
            // A payload set by set_debug_payload is sent verbatim; otherwise the live values are
            // encoded for this family.
            return ok(debug_payload_.value_or(encode_live_values(family_, live_)));
        case GetKeyConfig:
            return key_.applied ? ok(*key_.applied) : bad();
        case GetLightConfig:
            return light_.applied ? ok(*light_.applied) : bad();
        case SetKeyConfig:
            key_.applied = request.data;
            return ok();
        case SetLightConfig:
            light_.applied = request.data;
            return ok();
        case SaveKeyConfig:
        case SaveLightConfig:
        case ClearKeyConfig:
        case ClearLightConfig: {
            // All four commands rewrite the flash file afterwards, including a Save that answered
            // Bad.
            Message reply = request.id == SaveKeyConfig     ? save(key_, status_.key_config)
                            : request.id == SaveLightConfig ? save(light_, status_.light_config)
                            : request.id == ClearKeyConfig  ? clear(key_, status_.key_config)
                                                            : clear(light_, status_.light_config);
            write_flash();
            return reply;
        }
        case ClearHallConfig:
            // A single flag only; CalibrationKey sets it whatever keys the data lists.
            status_.calibrated = false;
            return ok();
        case CalibrationKey:
            status_.calibrated = true;
            return ok();
        case SetMiddlePoint:
            // Only counted, and read back through middle_point_resets.
            ++middle_points_;
            return ok();
        case Reset:
            ++resets_;
            // Both configurations revert to their saved blobs, which may be empty.
            key_.applied = key_.saved;
            light_.applied = light_.saved;
            return ok();
        case EraseFirmware:
            erased_ = true;
            // A bootloader appears only when a delay was configured and the request came through
            // on_output. The spec copy keeps every field except the product id, and the new device
            // gets its own OldBootloader responder. invalid_argument from replace_after is
            // swallowed, so a repeated erase still answers Ok.
            if (bootloader_after_erase_ && device_ != nullptr) {
                DeviceSpec spec = device_->spec();
                spec.product_id = kOldBootloaderProductId;
                try {
                    bootloader_ = device_->replace_after(std::move(spec), *bootloader_after_erase_);
                    bootloader_->set_responder(std::make_shared<OldBootloader>());
                } catch (const std::invalid_argument&) {
                    // A bootloader from an earlier erase is already on its way.
                }
            }
            return ok();
        default:
            return bad();
    }
}

void Keypad::set_device_name(std::string bytes) {
    std::lock_guard lock(state_m_);
    name_ = std::move(bytes);
}

std::string Keypad::device_name() const {
    std::lock_guard lock(state_m_);
    return name_;
}

void Keypad::set_firmware_version(std::string bytes) {
    std::lock_guard lock(state_m_);
    version_ = std::move(bytes);
}

std::string Keypad::firmware_version() const {
    std::lock_guard lock(state_m_);
    return version_;
}

KeypadStatus Keypad::status() const {
    std::lock_guard lock(state_m_);
    return status_;
}

void Keypad::set_status(KeypadStatus status) {
    std::lock_guard lock(state_m_);
    status_ = status;
}

LiveValues Keypad::live_values() const {
    std::lock_guard lock(state_m_);
    return live_;
}

void Keypad::set_live_values(const LiveValues& values) {
    std::lock_guard lock(state_m_);
    live_ = values;
}

void Keypad::set_debug_payload(std::optional<Bytes> payload) {
    std::lock_guard lock(state_m_);
    debug_payload_ = std::move(payload);
}

void Keypad::set_saved_key_config(std::optional<Bytes> blob) {
    std::lock_guard lock(state_m_);
    // Loads both blobs as if read from flash, sets the status flag to match and rewrites the file.
    status_.key_config = blob.has_value();
    key_ = {blob, blob};
    write_flash();
}

void Keypad::set_saved_light_config(std::optional<Bytes> blob) {
    std::lock_guard lock(state_m_);
    status_.light_config = blob.has_value();
    light_ = {blob, blob};
    write_flash();
}

void Keypad::set_flash_file(std::string path) {
    std::lock_guard lock(state_m_);
    flash_file_ = std::move(path);
    write_flash();
}

// Callers hold state_m_. Both saved blobs, present or null, go to the file, and an empty path
// turns writing off.
void Keypad::write_flash() const {
    if (!flash_file_.empty()) write_flash_file(flash_file_, key_.saved, light_.saved);
}

std::optional<Bytes> Keypad::applied_key_config() const {
    std::lock_guard lock(state_m_);
    return key_.applied;
}

std::optional<Bytes> Keypad::saved_key_config() const {
    std::lock_guard lock(state_m_);
    return key_.saved;
}

std::optional<Bytes> Keypad::applied_light_config() const {
    std::lock_guard lock(state_m_);
    return light_.applied;
}

std::optional<Bytes> Keypad::saved_light_config() const {
    std::lock_guard lock(state_m_);
    return light_.saved;
}

std::size_t Keypad::resets() const {
    std::lock_guard lock(state_m_);
    return resets_;
}

std::size_t Keypad::middle_point_resets() const {
    std::lock_guard lock(state_m_);
    return middle_points_;
}

bool Keypad::erased() const {
    std::lock_guard lock(state_m_);
    return erased_;
}

// nullopt turns the bootloader swap off again.
void Keypad::set_bootloader_after_erase(std::optional<std::chrono::milliseconds> delay) {
    std::lock_guard lock(state_m_);
    bootloader_after_erase_ = delay;
}

std::optional<Device> Keypad::bootloader() const {
    std::lock_guard lock(state_m_);
    return bootloader_;
}

// Unlike keyboard_spec, this sets no manufacturer and no interface number.
DeviceSpec keypad_spec(KeypadFamily family, std::string path) {
    DeviceSpec spec;
    spec.path = std::move(path);
    spec.vendor_id = kKeypadVendorId;
    spec.product_id = keypad_product_id(family);
    spec.serial = "QK0000000001";
    spec.product = std::string(keypad_name(family));
    return spec;
}

EmulatedKeypad add_keypad(KeypadFamily family, std::string path) {
    if (path.empty()) path = free_hidraw_path();
    auto keypad = std::make_shared<Keypad>(family);
    Device device = add_device(keypad_spec(family, std::move(path)));
    device.set_responder(keypad);
    return {device, keypad};
}

// Strings are read as in keyboard_from_json, and flash_file is applied after both blobs so the
// file is written once with them. bootloader_after_erase_ms must be an unsigned JSON number of at
// most 3,600,000; strings, negative numbers and larger values throw.
std::shared_ptr<Keypad> keypad_from_json(KeypadFamily family, const nlohmann::json& entry) {
    auto keypad = std::make_shared<Keypad>(family);
    const auto text = [&](const char* member) -> std::optional<std::string> {
        if (!entry.contains(member) || entry[member].is_null()) return std::nullopt;
        if (!entry[member].is_string()) {
            throw std::invalid_argument(std::string(member) + " must be a string");
        }
        return entry[member].get<std::string>();
    };
    if (auto name = text("device_name")) keypad->set_device_name(*name);
    if (auto version = text("firmware_version")) keypad->set_firmware_version(*version);
    if (auto blob = text("key_config"))
        keypad->set_saved_key_config(parse_hex(*blob, "key_config"));
    if (auto blob = text("light_config")) {
        keypad->set_saved_light_config(parse_hex(*blob, "light_config"));
    }
    if (auto path = text("flash_file")) keypad->set_flash_file(*path);
    if (entry.contains("bootloader_after_erase_ms")) {
        const nlohmann::json& v = entry["bootloader_after_erase_ms"];
        if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 3'600'000) {
            throw std::invalid_argument(
                "bootloader_after_erase_ms must be a number of milliseconds up to an hour");
        }
        keypad->set_bootloader_after_erase(std::chrono::milliseconds(v.get<std::int64_t>()));
    }
    return keypad;
}

}  // namespace hidemu
