#pragma once
// Raw configuration text of every model family: the family's record `Config` as the TOML
// document developer mode shows and edits, and the three commands of each family that read it
// from the device (get), tell whether a text reads (check) and write a text to the device and
// make it persist it (save).
//
// One writer and one reader serve the five families: the codec kit's TOML layout (compact, one
// line per plain value, a standard table per record, an array of tables per list of records)
// and its record reader (tables, inline tables or positional arrays; unknown names skipped;
// fixed lists at least their length; values checked against their field).

#include <expected>
#include <string>
#include <string_view>

#include "larkspire/config.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon3k/config.hpp"
#include "quillon4k/config.hpp"
#include "quillon_configurator/error.hpp"
#include "quillon_configurator/state.hpp"
#include "quillonv21se/config.hpp"
#include "quillonv3/config.hpp"

namespace quillon_configurator::rawtext {

/// The family's document in the compact layout; cannot fail.
template <class Config>
std::string write(const Config& config) {
    return quillon::codec::toml::write(config);
}

/// Reads a document as the family's record; a rejection carries the message, the key path and
/// the place of the value at fault.
template <class Config>
std::expected<Config, quillon::codec::toml::Error> read(std::string_view text) {
    return quillon::codec::toml::read<Config>(text);
}

/// The answer of a save command whose text does not read: nothing was sent.
error::Error unreadable_text();

}  // namespace quillon_configurator::rawtext

namespace quillon_configurator::cmd4k {
using Config = quillon4k::config::Config;
error::Result<std::string> get_raw_config_4k(state::DeviceHandle4k& deviceHandle);
error::Result<void> save_raw_config_4k(state::DeviceHandle4k& deviceHandle,
                                       std::string_view config);
bool check_raw_config_4k(std::string_view config);
}  // namespace quillon_configurator::cmd4k

namespace quillon_configurator::cmd3k {
using Config = quillon3k::config::Config;
error::Result<std::string> get_raw_config_3k(state::DeviceHandle3k& deviceHandle);
error::Result<void> save_raw_config_3k(state::DeviceHandle3k& deviceHandle,
                                       std::string_view config);
bool check_raw_config_3k(std::string_view config);
}  // namespace quillon_configurator::cmd3k

namespace quillon_configurator::cmd21se {
using Config = quillonv21se::config::Config;
error::Result<std::string> get_raw_config_21se(state::DeviceHandleV21se& deviceHandle);
error::Result<void> save_raw_config_21se(state::DeviceHandleV21se& deviceHandle,
                                         std::string_view config);
bool check_raw_config_21se(std::string_view config);
}  // namespace quillon_configurator::cmd21se

namespace quillon_configurator::cmdv3 {
/// The V3 keypad's raw configuration: its key configuration under `key`.
struct Config {
    quillonv3::config::Device key;

    static constexpr auto describe =
        quillon::codec::record("Config", quillon::codec::field("key", &Config::key));
    bool operator==(const Config&) const = default;
};
error::Result<std::string> get_raw_config_v3(state::DeviceHandleV3& deviceHandle);
error::Result<void> save_raw_config_v3(state::DeviceHandleV3& deviceHandle,
                                       std::string_view config);
bool check_raw_config_v3(std::string_view config);
}  // namespace quillon_configurator::cmdv3

namespace quillon_configurator::cmdkbd {
/// The keyboard's raw configuration: its key configuration under `key`.
struct Config {
    larkspire::config::Device key;

    static constexpr auto describe =
        quillon::codec::record("Config", quillon::codec::field("key", &Config::key));
    bool operator==(const Config&) const = default;
};
error::Result<std::string> get_raw_config_kb(state::DeviceHandleTarn60& deviceHandle);
error::Result<void> save_raw_config_kb(state::DeviceHandleTarn60& deviceHandle,
                                       std::string_view config);
bool check_raw_config_kb(std::string_view config);
}  // namespace quillon_configurator::cmdkbd
