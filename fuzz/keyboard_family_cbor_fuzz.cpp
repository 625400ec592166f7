// Fuzz target: the keyboard-family blob decoders (keyboard, its older form, V3 keypad). Whatever
// the bytes, a decoder answers a record or ConfigCborParseFailed; a record that decodes encodes
// to a blob that decodes to it again, and its interface form, when the range tests pass,
// survives JSON, TOML and the conversions.

#include "keyboard_family_fuzz.hpp"

namespace {

template <class Record, class Decode, class Encode>
const Record* decoded_again(const quillon::error::Result<Record>& decoded, Decode decode,
                            Encode encode) {
    if (!decoded) {
        fuzz::require(decoded.error().template is<quillon::error::ConfigCborParseFailed>());
        return nullptr;
    }
    fuzz::require(decode(encode(*decoded)) == *decoded);
    return &*decoded;
}

// Whether the keyboard blob's first "so" entry, reached as both readers reach it, is an array of
// indefinite length or of more than five elements, all in the input. From there the two forms part:
// the current form reads five elements and the surplus as the map's next keys, the older form skips
// the whole array as an unknown entry. Before it both read alike, "ks" and "km" taking their fixed
// counts.
bool so_parts_the_forms(std::span<const std::uint8_t> input) {
    namespace cbor = quillon::codec::cbor;
    cbor::Reader r(input);
    cbor::Container map;
    if (!r.begin_map(map)) return false;
    for (;;) {
        std::span<const std::uint8_t> key;
        bool end = false;
        if (!r.next_key(map, key, end) || end) return false;
        const std::string_view name(reinterpret_cast<const char*>(key.data()), key.size());
        if (name == "so") {
            // The surplus must be there all the same: a cut blob parts nothing.
            cbor::Container array;
            if (!r.begin_array(array) || !(array.indefinite || array.remaining > 5)) return false;
            for (int i = 0; i < 5; ++i) {
                bool done = false;
                if (!r.next_element(array, done) || done || !r.skip()) return false;
            }
            return r.rest_present(array);
        }
        const std::size_t fixed = name == "ks" ? 64 : name == "km" ? 256 : 0;
        if (fixed == 0 || r.at_byte_string() || r.failed()) {
            if (!r.skip()) return false;
            continue;
        }
        cbor::Container array;
        if (!r.begin_array(array)) return false;
        for (std::size_t i = 0; i < fixed; ++i) {
            bool done = false;
            if (!r.next_element(array, done) || done || !r.skip()) return false;
        }
        r.leave();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    namespace kb = larkspire::cbor;
    namespace v3 = quillonv3::cbor;

    const auto keyboard = kb::device_from_cbor(input);
    if (const auto* device = decoded_again(keyboard, kb::device_from_cbor,
                                           [](const kb::Device& d) { return kb::to_cbor(d); })) {
        (void)kb::debug(*device);
        if (const auto interface = larkspire::config::Device::try_from(*device)) {
            fuzz::check_interface(*interface);
        }
    }
    const auto old = kb::device_old_from_cbor(input);
    if (keyboard) {
        // What the current form writes reads as the older form, its SOCD pairs left out.
        const auto written = kb::device_old_from_cbor(kb::to_cbor(*keyboard));
        fuzz::require(written && *written == static_cast<const kb::DeviceOld&>(*keyboard));
    }
    if (const auto* device = decoded_again(old, kb::device_old_from_cbor,
                                           [](const kb::DeviceOld& d) { return kb::to_cbor(d); })) {
        // A blob both forms read gives both the same fields.
        if (keyboard) fuzz::require(*device == static_cast<const kb::DeviceOld&>(*keyboard));
        fuzz::check_interface(*larkspire::config::Device::try_from(*device));
    } else if (keyboard) {
        // A blob only the current form reads is one whose "so" parts the forms.
        fuzz::require(so_parts_the_forms(input));
    }

    const auto keypad = v3::CborConvertor::from_cbor(input);
    if (const auto* device =
            decoded_again(keypad, v3::CborConvertor::from_cbor, v3::CborConvertor::to_cbor)) {
        (void)v3::debug(*device);
        if (const auto interface = quillonv3::config::Device::try_from(*device)) {
            fuzz::require(v3::Device::try_from(*interface).has_value());
            fuzz::check_interface(*interface);
        }
    }
    return 0;
}
