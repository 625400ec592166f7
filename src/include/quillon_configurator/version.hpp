#pragma once
// The records of the maker's update list: one `Version` per released configurator, with its
// notes, date and an optional download per desktop platform. Only `version` is interpreted (by
// the update check); every other field travels to the interface and back unchanged.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillon/codec/codec.hpp"

namespace quillon_configurator::version {

struct VersionPlatform {
    std::string hash;
    std::string url;
    bool operator==(const VersionPlatform&) const = default;
};

struct VersionPlatforms {
    std::optional<VersionPlatform> macos;    // "macos-app"
    std::optional<VersionPlatform> linux;    // "linux-appimage"
    std::optional<VersionPlatform> windows;  // "windows-x86_64"
    bool operator==(const VersionPlatforms&) const = default;
};

struct VersionInfo {
    std::string notes;
    std::string date;
    VersionPlatforms platforms;
    bool operator==(const VersionInfo&) const = default;
};

/// One entry of the update list. The member and its key `infomation` are spelled as the server
/// spells them.
struct Version {
    std::string version;
    VersionInfo infomation;
    bool operator==(const Version&) const = default;
};

/// Reads a response body: exactly one JSON array of records with nothing but white space
/// around it; a key given twice in one object fails. The failure is the reader's message.
std::expected<std::vector<Version>, std::string> read_list_text(std::string_view text);
/// Reads the argument forms: a list, or one record (objects or positional arrays).
std::expected<std::vector<Version>, std::string> read_list(const nlohmann::json& value);
std::expected<Version, std::string> read_one(const nlohmann::json& value);

/// Compact JSON text of a list, fields in declared order, absent platforms as null.
std::string write_list(const std::vector<Version>& list);

/// The multi-line debug form the update check logs.
std::string debug(const Version& value);

}  // namespace quillon_configurator::version

template <>
struct quillon::codec::Describe<quillon_configurator::version::VersionPlatform> {
    using T = quillon_configurator::version::VersionPlatform;
    static constexpr auto value =
        record("VersionPlatform", field("hash", &T::hash), field("url", &T::url));
};

template <>
struct quillon::codec::Describe<quillon_configurator::version::VersionPlatforms> {
    using T = quillon_configurator::version::VersionPlatforms;
    static constexpr auto value =
        record("VersionPlatforms", debug_named("macos", field("macos-app", &T::macos)),
               debug_named("linux", field("linux-appimage", &T::linux)),
               debug_named("windows", field("windows-x86_64", &T::windows)));
};

template <>
struct quillon::codec::Describe<quillon_configurator::version::VersionInfo> {
    using T = quillon_configurator::version::VersionInfo;
    static constexpr auto value =
        record("VersionInfo", field("notes", &T::notes), field("date", &T::date),
               field("platforms", &T::platforms));
};

template <>
struct quillon::codec::Describe<quillon_configurator::version::Version> {
    using T = quillon_configurator::version::Version;
    static constexpr auto value =
        record("Version", field("version", &T::version), field("infomation", &T::infomation));
};
