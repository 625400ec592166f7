/*
 * Converts a device's stored configuration to and from text for several device families, and
 * checks text without a device. Reading runs a loader through commands::family_command, converts
 * each loaded record into the family's Config and writes it out with write. Saving goes through
 * save_text: the slot is locked and must hold a driver, the text must read into a Config, and only
 * then are records set and saved on the device in a fixed order. The key-and-light families share
 * KeypadText, while the v3 and keyboard families inline their single-record forms over the same
 * save_text.
 */
#include "quillon_configurator/rawtext.hpp"

#include "quillon_configurator/cmdkbd.hpp"
#include "quillon_configurator/cmdv3.hpp"
#include "quillon_configurator/commands/keypad_family.hpp"
#include "quillonv3/cbor.hpp"

namespace quillon_configurator::rawtext {

// The error that save_text returns for text that does not read: a fixed message of the Other kind,
// so every parse failure gives the caller the same value.
error::Error unreadable_text() {
    return error::Error(quillon::error::Error(quillon::error::Other{"错误配置"}));
}

namespace {

/// The save pattern: the slot is locked and found filled before the text is read; a text that
/// does not read ends the command before anything is sent; otherwise `send(driver, config)`
/// runs and its first device failure is the answer.
template <class Config, class Slot, class Send>
error::Result<void> save_text(Slot& slot, std::string_view text, spdlog::logger& log, Send&& send) {
    auto content = slot.lock();
    // The lock is taken before reading, so the driver found here stays in the slot until send
    // returns. An empty slot answers DeviceDisconnected without parsing the text.
    if (!content->has_value()) return std::unexpected(error::DeviceDisconnected{});
    auto config = read<Config>(text);
    if (!config) {
        // The parse error's detail goes only to the log. The caller gets unreadable_text, whatever
        // the cause was.
        log.warn("错误配置: {}", config.error().to_string());
        return std::unexpected(unreadable_text());
    }
    // send gets the driver inside the locked optional and the parsed Config. Its first failure is
    // wrapped into this namespace's error type.
    if (auto r = std::forward<Send>(send)(**content, *config); !r)
        return std::unexpected(error::Error(std::move(r).error()));
    return {};
}

// The raw-text commands of a second-generation family, over the family's command pattern.
template <class Slot, class Key, class Light, class Config>
struct KeypadText {
    using Driver = typename Slot::Value::value_type;
    using CborKey = typename Driver::Keyboard;
    using CborLight = typename Driver::Light;
    using Loaded = quillon::error::Result<std::string>;

    /// Both loads before any conversion; the key record converts first.
    static error::Result<std::string> get(Slot& slot) {
        // Both records are loaded before either is converted, so a load failure on the light
        // record is reported even when the key record would not convert.
        return commands::family_command(slot, [](Driver& d) -> Loaded {
            if (auto r = d.load_key_config(); !r) return std::unexpected(r.error());
            if (auto r = d.load_light_config(); !r) return std::unexpected(r.error());
            // After two successful loads both caches are expected to be filled. An empty one is
            // handled as a broken invariant, not as a device error.
            if (!d.key_cache || !d.light_cache) commands::broken_invariant("参数错误");
            // The key record converts before the light record, so when both are bad, the key
            // record's error is the one returned.
            auto key = Key::try_from(*d.key_cache);
            if (!key) return std::unexpected(key.error());
            auto light = Light::try_from(*d.light_cache);
            if (!light) return std::unexpected(light.error());
            return write(Config{std::move(*key), std::move(*light)});
        });
    }

    /// The slot is found filled before the text is read; a text that does not read sends
    /// nothing. The key record is set and saved before the light record is converted.
    static error::Result<void> save(Slot& slot, std::string_view text, spdlog::logger& log) {
        return save_text<Config>(slot, text, log, [](Driver& d, const Config& config) {
            // set_key_config takes no argument, so the record to send is put into key_cache first.
            // The same holds for light_cache below.
            d.key_cache = CborKey::from(config.key);
            // Each step runs only if the previous one succeeded. If a light step fails, the key
            // record has already been set and saved on the device.
            if (auto r = d.set_key_config(); !r) return r;
            if (auto r = d.save_key_config(); !r) return r;
            d.light_cache = CborLight::from(config.light);
            if (auto r = d.set_light_config(); !r) return r;
            return d.save_light_config();
        });
    }

    // Only parses the text, with the same read<Config> that save uses. No device or slot is
    // involved.
    static bool check(std::string_view text) { return read<Config>(text).has_value(); }
};

// Returns the logger registered under target. Each family's save passes its own namespace name, so
// warnings show which family rejected the text.
spdlog::logger& logger(std::string_view target) {
    return *quillon::log::get(target);
}

}  // namespace
}  // namespace quillon_configurator::rawtext

namespace quillon_configurator::cmd4k {
using T = rawtext::KeypadText<state::DeviceHandle4k, quillon4k::config::Key,
                              quillon4k::config::Light, Config>;
// The 4k, 3k and 21se families each bind KeypadText to their handle type, their own key and light
// types and their namespace's Config. These functions only forward to it.
error::Result<std::string> get_raw_config_4k(state::DeviceHandle4k& deviceHandle) {
    return T::get(deviceHandle);
}
error::Result<void> save_raw_config_4k(state::DeviceHandle4k& deviceHandle,
                                       std::string_view config) {
    return T::save(deviceHandle, config, rawtext::logger("quillon_configurator::cmd4k"));
}
bool check_raw_config_4k(std::string_view config) {
    return T::check(config);
}
}  // namespace quillon_configurator::cmd4k

namespace quillon_configurator::cmd3k {
using T = rawtext::KeypadText<state::DeviceHandle3k, quillon3k::config::Key,
                              quillon3k::config::Light, Config>;
error::Result<std::string> get_raw_config_3k(state::DeviceHandle3k& deviceHandle) {
    return T::get(deviceHandle);
}
error::Result<void> save_raw_config_3k(state::DeviceHandle3k& deviceHandle,
                                       std::string_view config) {
    return T::save(deviceHandle, config, rawtext::logger("quillon_configurator::cmd3k"));
}
bool check_raw_config_3k(std::string_view config) {
    return T::check(config);
}
}  // namespace quillon_configurator::cmd3k

namespace quillon_configurator::cmd21se {
using T = rawtext::KeypadText<state::DeviceHandleV21se, quillonv21se::config::Key,
                              quillonv21se::config::Light, Config>;
error::Result<std::string> get_raw_config_21se(state::DeviceHandleV21se& deviceHandle) {
    return T::get(deviceHandle);
}
error::Result<void> save_raw_config_21se(state::DeviceHandleV21se& deviceHandle,
                                         std::string_view config) {
    return T::save(deviceHandle, config, rawtext::logger("quillon_configurator::cmd21se"));
}
bool check_raw_config_21se(std::string_view config) {
    return T::check(config);
}
}  // namespace quillon_configurator::cmd21se

namespace quillon_configurator::cmdv3 {
using Driver = DeviceHandle::Value::value_type;
// The v3 family has a single key record. It is loaded into key_cache and converted as a
// whole-device config.
error::Result<std::string> get_raw_config_v3(DeviceHandle& deviceHandle) {
    return commands::family_command(
        deviceHandle, [](Driver& d) -> quillon::error::Result<std::string> {
            if (auto r = d.load_key_config(); !r) return std::unexpected(r.error());
            // A successful load is expected to fill key_cache, and an empty one is treated as a
            // broken invariant.
            if (!d.key_cache) commands::broken_invariant("参数错误");
            auto key = quillonv3::config::Device::try_from(*d.key_cache);
            if (!key) return std::unexpected(key.error());
            return rawtext::write(Config{std::move(*key)});
        });
}
error::Result<void> save_raw_config_v3(DeviceHandle& deviceHandle, std::string_view config) {
    return rawtext::save_text<Config>(
        deviceHandle, config, rawtext::logger("quillon_configurator::cmdv3"),
        [](Driver& d, const Config& text) -> quillon::error::Result<void> {
            // The text's record is converted to the device form before key_cache is touched. A
            // conversion failure leaves the cache as it was and sends nothing.
            auto device = quillonv3::cbor::Device::try_from(text.key);
            if (!device) return std::unexpected(device.error());
            d.key_cache = std::move(*device);
            if (auto r = d.set_key_config(); !r) return r;
            return d.save_key_config();
        });
}
bool check_raw_config_v3(std::string_view config) {
    // Accepts exactly the texts that save_raw_config_v3 would get past its parse step.
    return rawtext::read<Config>(config).has_value();
}
}  // namespace quillon_configurator::cmdv3

namespace quillon_configurator::cmdkbd {
using Driver = DeviceHandle::Value::value_type;
error::Result<std::string> get_raw_config_kb(DeviceHandle& deviceHandle) {
    return commands::family_command(deviceHandle,
                                    [](Driver& d) -> quillon::error::Result<std::string> {
                                        // In the keyboard family, load_key_config returns the
                                        // record itself rather than filling a cache.
                                        auto key = d.load_key_config();
                                        if (!key) return std::unexpected(key.error());
                                        return rawtext::write(Config{std::move(*key)});
                                    });
}
error::Result<void> save_raw_config_kb(DeviceHandle& deviceHandle, std::string_view config) {
    return rawtext::save_text<Config>(
        deviceHandle, config, rawtext::logger("quillon_configurator::cmdkbd"),
        [](Driver& d, const Config& text) -> quillon::error::Result<void> {
            // The record goes to set_key_config directly, and it is saved only after a successful
            // set.
            if (auto r = d.set_key_config(text.key); !r) return r;
            return d.save_key_config();
        });
}
bool check_raw_config_kb(std::string_view config) {
    return rawtext::read<Config>(config).has_value();
}
}  // namespace quillon_configurator::cmdkbd
