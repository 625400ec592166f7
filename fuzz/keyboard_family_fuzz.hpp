#pragma once
// What the keyboard-family fuzz targets share: the records of both families and the checks a
// record that read must pass, whatever it was read from.

#include <cstdlib>

#include "larkspire/cbor.hpp"
#include "larkspire/config.hpp"
#include "quillon/codec/codec.hpp"
#include "quillonv3/cbor.hpp"
#include "quillonv3/config.hpp"

namespace fuzz {

namespace codec = quillon::codec;

inline void require(bool condition) {
    if (!condition) std::abort();
}

/// The raw configuration's root: one record under `key`.
template <class T>
struct Raw {
    T key;
    static constexpr auto describe = codec::record("Config", codec::field("key", &Raw::key));
    bool operator==(const Raw&) const = default;
};

/// An interface record survives its JSON (value and text reader) and its TOML table.
template <class T>
void check_texts(const T& record) {
    const std::string json = codec::json::write(record);
    require(codec::json::read_text<T>(json) == record);
    require(codec::json::read<T>(nlohmann::json::parse(json)) == record);
    const Raw<T> raw{record};
    const std::string toml = codec::toml::write(raw);
    require(codec::toml::read<Raw<T>>(toml) == raw);
}

/// A keyboard record converts to the device form and back to itself but for the pairs after
/// the fifth.
inline void check_interface(const larkspire::config::Device& record) {
    check_texts(record);
    const auto device = larkspire::cbor::Device::from(record);
    auto back = larkspire::config::Device::try_from(device);
    require(back.has_value());
    larkspire::config::Device expected = record;
    if (expected.socd_key_pairs.size() > 5) expected.socd_key_pairs.resize(5);
    require(back->socd_key_pairs == expected.socd_key_pairs);
    require(larkspire::cbor::Device::from(*back) == device);
    require(larkspire::config::Device::try_from(larkspire::cbor::DeviceOld::from(record))
                ->socd_key_pairs.empty());
}

/// A V3 record converts when its values fit the device form, and is then stable.
inline void check_interface(const quillonv3::config::Device& record) {
    check_texts(record);
    const auto device = quillonv3::cbor::Device::try_from(record);
    if (!device) {
        require(device.error().is<quillon::error::ConfigDataCheckFailed>());
        return;
    }
    const auto back = quillonv3::config::Device::try_from(*device);
    require(back.has_value());
    require(quillonv3::cbor::Device::try_from(*back) == *device);
}

}  // namespace fuzz
