// The keyboard's configuration in its three encodings: the device blob (current and older
// form), the command JSON and the TOML table of the raw configuration.

#include <gtest/gtest.h>

#include "blob_entries.hpp"
#include "larkspire/cbor.hpp"
#include "larkspire/config.hpp"

namespace {

using namespace larkspire;
using namespace test_bytes;
using quillon::keycode::KeyCode;
using quillon::keycode::KeyValue;
namespace codec = quillon::codec;

// The default blob written out by the encoding rules.
Blob default_blob() {
    // The blob is built in pieces: a leading run, 64 copies of one key record, a second run, every
    // key-map byte, and then the remaining fields.
    Blob out = hex("AB 62 6B 73 98 40");
    const Blob key = hex("A5 61 70 10 61 72 10 61 64 18 1E 62 72 64 00 61 65 F5");
    // All 64 default key records are equal, so one encoding repeated gives the whole key array.
    for (int i = 0; i < 64; ++i)
        out.insert(out.end(), key.begin(), key.end());
    out = concat({out, hex("62 6B 6D 99 01 00")});
    for (std::uint8_t byte : test_bytes::default_key_map()) {
        // CBOR stores an unsigned integer below 24 in its head byte, while 24 to 255 need the 0x18
        // head followed by the byte itself.
        if (byte >= 24) out.push_back(0x18);
        out.push_back(byte);
    }
    out = concat({out, hex("63 6A 65 74 18 78 62 68 72 F5 62 6B 70 F5 62 61 63 F5 62 68 66 01"
                           " 62 6D 62 18 32 61 63 1A FF FF FF FF 63 73 70 63 00 62 73 6F 85")});
    // The five default SOCD slots are identical, 7 bytes each, and close the blob.
    for (int i = 0; i < 5; ++i)
        out = concat({out, hex("A2 61 31 00 61 32 00")});
    return out;
}

Blob default_old_blob() {
    Blob out = default_blob();
    out.resize(out.size() - 44);  // "spc" and "so"
    // The leading map head is rewritten to count the two entries fewer.
    out[0] = 0xA9;
    return out;
}

// ---- device blob ------------------------------------------------------------------------

TEST(LarkspireCborTest, DefaultsEncodeToTheExactBlobs) {
    const Blob blob = default_blob();
    // The sizes pin the exact encoding, and the older form is 44 bytes shorter: 1565 − 44 = 1521.
    EXPECT_EQ(blob.size(), 1565u);
    EXPECT_EQ(cbor::to_cbor(cbor::Device{}), blob);
    // Decoding the exact blob must give the default back, so the encoder and decoder agree on it.
    EXPECT_EQ(cbor::device_from_cbor(blob), cbor::Device{});

    const Blob old = default_old_blob();
    EXPECT_EQ(old.size(), 1521u);
    EXPECT_EQ(cbor::to_cbor(cbor::DeviceOld{}), old);
    EXPECT_EQ(cbor::device_old_from_cbor(old), cbor::DeviceOld{});
}

TEST(LarkspireCborTest, RecordsRoundTripThroughTheirBlobs) {
    cbor::Device device;
    // Extreme values in each width: bytes at 255 and 0, a 16-bit time at its maximum 65535, a
    // 32-bit colour at 0, and key-map bytes that all need the two-byte encoding.
    device.key_configs[63] = {255, 0, 24, 23, false};
    device.key_map.fill(0xFF);
    device.jitters_elimination_time = 65535;
    device.high_reportrate = false;
    device.led_color = 0;
    device.socd_pair_count = 200;  // the decoder checks widths only
    device.socd_pairs[4] = {255, 254};
    EXPECT_EQ(cbor::device_from_cbor(cbor::to_cbor(device)), device);
    // Binding a DeviceOld reference to the current record encodes and compares only its older-form
    // part.
    const cbor::DeviceOld& old = device;
    EXPECT_EQ(cbor::device_old_from_cbor(cbor::to_cbor(old)), old);
}

TEST(LarkspireCborTest, OlderFormAndCurrentFormReadEachOther) {
    cbor::Device device;
    device.socd_pair_count = 1;
    device.socd_pairs[0] = {4, 5};
    device.max_brightness = 9;
    // A current blob reads as the older form, whose result equals the base part; an older blob
    // does not read as the current form, which requires the spc and so entries.
    const auto as_old = cbor::device_old_from_cbor(cbor::to_cbor(device));
    ASSERT_TRUE(as_old.has_value());
    EXPECT_EQ(*as_old, static_cast<const cbor::DeviceOld&>(device));
    const auto as_current = cbor::device_from_cbor(default_old_blob());
    ASSERT_FALSE(as_current.has_value());
    EXPECT_TRUE(as_current.error().is<quillon::error::ConfigCborParseFailed>());
    EXPECT_EQ(as_current.error().to_string(), "config_cbor_parse_failed");
}

// An array of unsigned integers, each in its shortest encoding, between a definite head, or 0x9F
// and a closing 0xFF.
Blob uints(std::initializer_list<std::uint64_t> values, bool indefinite = false) {
    codec::cbor::Writer w;
    if (indefinite) {
        w.head(4, 0);
    } else {
        w.array(values.size());
    }
    Blob out = indefinite ? Blob{0x9F} : w.take();
    for (std::uint64_t v : values) {
        codec::cbor::Writer item;
        item.unsigned_int(v);
        const Blob b = item.take();
        out.insert(out.end(), b.begin(), b.end());
    }
    if (indefinite) out.push_back(0xFF);
    return out;
}

Blob repeat(std::size_t n, const Blob& element) {
    Blob out;
    for (std::size_t i = 0; i < n; ++i)
        out.insert(out.end(), element.begin(), element.end());
    return out;
}

// An array of `n` copies of `element`, of definite or indefinite length.
Blob array_of(std::size_t n, const Blob& element, bool indefinite = false) {
    codec::cbor::Writer w;
    w.array(n);
    // The indefinite form writes no count; the 0xFF pushed after the elements ends the array.
    Blob out = concat({indefinite ? Blob{0x9F} : w.take(), repeat(n, element)});
    if (indefinite) out.push_back(0xFF);
    return out;
}

// Elements run 0 to 23 and repeat, so each fits in its head byte and an n-element array is n bytes
// after its head.
Blob key_map_array(std::size_t n, bool indefinite = false) {
    Blob out = indefinite ? Blob{0x9F} : Blob{};
    if (!indefinite) {
        codec::cbor::Writer w;
        w.array(n);
        out = w.take();
    }
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>(i % 24));
    if (indefinite) out.push_back(0xFF);
    return out;
}

// Bytes 0, 1, 2 and onward, so a decoded key map can be compared element by element; past 255 the
// cast wraps back to 0.
Blob key_map_bytes(std::size_t n) {
    Blob bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// The default's entries with one value replaced; `last` moves that entry to the end.
Blob with_value(std::string_view key, Blob value, bool indefinite = false, bool last = false) {
    Entries e = entries_of(cbor::Device{});
    entry(e, key).value = std::move(value);
    if (last) {
        // The entry is copied before without erases it, and then it is appended as the last entry.
        Entry moved = entry(e, key);
        e = without(e, key);
        e.push_back(std::move(moved));
    }
    return map_of(e, indefinite);
}

Blob with_extra(Entry extra, std::size_t at) {
    Entries e = entries_of(cbor::Device{});
    // The position counts entries in the default order, so 0 puts the extra entry first and 11,
    // the default's entry count, puts it last.
    e.insert(e.begin() + static_cast<std::ptrdiff_t>(at), std::move(extra));
    return map_of(e);
}

// A key record with an unknown entry "x" holding `value`.
Blob key_record_with(const Blob& value) {
    Blob record = codec::cbor::encode(cbor::KeyRTConfig{});
    // KeyRTConfig encodes its five fields as a map, and 0xA6 is the CBOR head of a map of six
    // pairs, which covers the appended x entry.
    record[0] = 0xA6;
    return concat({record, text_key("x"), value});
}

std::vector<BlobCase> hostile_cases() {
    const Blob key = codec::cbor::encode(cbor::KeyRTConfig{});
    const Blob pair = codec::cbor::encode(cbor::SOCDPairConfig{});
    Entries reordered = entries_of(cbor::Device{});
    std::reverse(reordered.begin(), reordered.end());
    Entries twice = entries_of(cbor::Device{});
    // A second jet makes a known key appear twice, which must fail; the two zz entries below
    // repeat an unknown key, which must not fail.
    twice.push_back(entry(twice, "jet"));
    Entries ks_twice = entries_of(cbor::Device{});
    // A copy of ks is inserted fourth, so that a repeated key also fails when its value is a long
    // array.
    ks_twice.insert(ks_twice.begin() + 3, entry(ks_twice, "ks"));
    Entries unknown_twice = entries_of(cbor::Device{});
    unknown_twice.insert(unknown_twice.begin() + 2, {"zz", hex("01")});
    unknown_twice.insert(unknown_twice.begin() + 5, {"zz", hex("02")});
    Blob p_twice = key;
    // This key record also gets a six-pair head, and its appended entry repeats a key the record
    // already holds.
    p_twice[0] = 0xA6;
    p_twice = concat({p_twice, hex("61 70 01")});
    Entries so6_before_spc = entries_of(cbor::Device{});
    entry(so6_before_spc, "so").value = array_of(6, pair);
    // so, now six pairs long, and spc are the default's last two entries; swapping them puts so
    // before spc.
    std::swap(so6_before_spc[9], so6_before_spc[10]);
    const Blob full = default_blob();
    // Everything after the map head, so that a case can put its own head in front with one extra
    // entry of its own.
    const Blob entries_only(full.begin() + 1, full.end());
    Blob so_without_break = with_value("so", array_of(5, pair, true));
    // The break that ends the indefinite so array is the blob's last byte, so removing it cuts the
    // array open.
    so_without_break.pop_back();
    Blob deep_tags;
    // 300 nested tags on one integer, so that tags count toward the nesting limit like arrays do.
    for (int i = 0; i < 300; ++i)
        deep_tags.push_back(0xC1);
    deep_tags.push_back(0x01);

    // Going by the cases below: an unknown key is skipped whatever its value, within the nesting
    // limit; a known key that is missing or repeated fails, while a repeated unknown key does not.
    // A fixed array may be indefinite only as the map's last entry, and may hold surplus elements
    // only as the last entry of a definite-length map. A key map given as a byte string needs at
    // least 256 bytes. A key record sits two levels deeper than a top-level value, so 253 arrays
    // fit there where 255 fit at the top.
    return {
        {"default", map_of(entries_of(cbor::Device{})), true},
        {"indefinite map", map_of(entries_of(cbor::Device{}), true), true},
        {"entries in another order", map_of(reordered), true},
        {"tags before the map", concat({hex("C6 D9 D9 F7"), default_blob()}), true},
        {"bytes after the map", concat({default_blob(), hex("FF 00 A1")}), true},
        {"empty payload", {}, false},
        {"array at the top", concat({hex("81"), default_blob()}), false},
        // unknown keys
        {"unknown key first", with_extra({"zz", hex("A2 61 61 81 01 61 62 F6")}, 0), true},
        {"unknown key in the middle",
         with_extra({"zz", hex("84 FA 3F 80 00 00 C1 1A 00 01 00 00 7F 61 61 61 62 FF C2 41 01")},
                    5),
         true},
        {"unknown key last", with_extra({"zzz", hex("5F 41 01 42 02 03 FF")}, 11), true},
        {"unknown byte string key", with_extra({"\x01\x02", hex("F6")}, 3), true},
        {"unknown key with a double", with_extra({"f", hex("FB 3F B9 99 99 99 99 99 9A")}, 1),
         true},
        {"unknown key at the nesting limit", with_extra({"zz", nested(255)}, 4), true},
        {"unknown key one past the nesting limit", with_extra({"zz", nested(256)}, 4), false},
        {"unknown key far past the nesting limit", with_extra({"zz", nested(5000)}, 4), false},
        {"tags past the nesting limit", with_extra({"zz", deep_tags}, 4), false},
        {"unknown key in a key record at the limit",
         with_value("ks", concat({hex("98 40"), key_record_with(nested(253)), repeat(63, key)})),
         true},
        {"unknown key in a key record past the limit",
         with_value("ks", concat({hex("98 40"), key_record_with(nested(254)), repeat(63, key)})),
         false},
        {"unknown key of 4097 bytes", with_extra({std::string(4097, 'k'), hex("01")}, 4), false},
        {"unknown key with a simple value 16", with_extra({"zz", hex("F0")}, 4), false},
        {"unknown key with a misplaced break", with_extra({"zz", hex("FF")}, 4), false},
        // repeated and missing keys
        {"repeated key", map_of(twice), false},
        {"repeated key with a long array", map_of(ks_twice), false},
        {"repeated unknown key", map_of(unknown_twice), true},
        {"repeated key in a key record",
         with_value("ks", concat({hex("98 40"), p_twice, repeat(63, key)})), false},
        {"without so", map_of(without(entries_of(cbor::Device{}), "so")), false},
        {"without ks", map_of(without(entries_of(cbor::Device{}), "ks")), false},
        {"integer key", concat({hex("AC"), hex("01 01"), entries_only}), false},
        {"key of indefinite length", concat({hex("AC 7F 61 7A FF 01"), entries_only}), false},
        {"key not UTF-8", concat({hex("AC 62 C3 28 01"), entries_only}), false},
        // fixed arrays: short, surplus, indefinite
        {"ks of 63 records", with_value("ks", array_of(63, key)), false},
        {"ks of 65 records", with_value("ks", array_of(65, key)), false},
        {"ks of 65 records last", with_value("ks", array_of(65, key), false, true), true},
        {"ks of 65 records last in an indefinite map",
         with_value("ks", array_of(65, key), true, true), false},
        {"ks indefinite not last", with_value("ks", array_of(64, key, true)), false},
        {"ks indefinite not last in an indefinite map",
         with_value("ks", array_of(64, key, true), true), false},
        {"ks indefinite last", with_value("ks", array_of(64, key, true), false, true), true},
        {"ks as a byte string", with_value("ks", byte_string(Blob(64 * 18))), false},
        {"so of 6 last", with_value("so", array_of(6, pair)), true},
        {"so of 6 last in an indefinite map", with_value("so", array_of(6, pair), true), false},
        {"so indefinite last in an indefinite map", with_value("so", array_of(5, pair, true), true),
         true},
        {"so indefinite of 6 last in an indefinite map",
         with_value("so", array_of(6, pair, true), true), false},
        {"so of 6 not last", map_of(so6_before_spc), false},
        {"so declaring 6 with 5 there, last",
         with_value("so", concat({hex("86"), repeat(5, pair)})), false},
        {"so indefinite last without its break", so_without_break, false},
        {"ks declaring 65 with 64 there, last",
         with_value("ks", concat({hex("98 41"), repeat(64, key)}), false, true), false},
        {"so of 4", with_value("so", array_of(4, pair)), false},
        {"so as a byte string", with_value("so", byte_string(Blob(5 * 7))), false},
        {"km of 255 integers", with_value("km", key_map_array(255)), false},
        {"km of 257 integers", with_value("km", key_map_array(257)), false},
        {"km of 257 integers last", with_value("km", key_map_array(257), false, true), true},
        {"km indefinite of 256 last in an indefinite map",
         with_value("km", key_map_array(256, true), true, true), true},
        {"km of 47 bytes", with_value("km", byte_string(key_map_bytes(47))), false},
        {"km of 48 bytes", with_value("km", byte_string(key_map_bytes(48))), false},
        {"km of 255 bytes", with_value("km", byte_string(key_map_bytes(255))), false},
        {"km of 256 bytes", with_value("km", byte_string(key_map_bytes(256))), true},
        {"km of 300 bytes", with_value("km", byte_string(key_map_bytes(300))), true},
        {"km of 255 bytes in chunks", with_value("km", byte_string(key_map_bytes(255), {200, 55})),
         false},
        {"km of 256 bytes in chunks",
         with_value("km", byte_string(key_map_bytes(256), {0, 100, 156})), true},
        {"km of 300 bytes in chunks", with_value("km", byte_string(key_map_bytes(300), {256, 44})),
         true},
        {"km chunk of text", with_value("km", hex("5F 41 01 61 61 FF")), false},
        {"km as text", with_value("km", concat({hex("79 01 00"), Blob(256, 'a')})), false},
        {"km element 300", with_value("km", uints({300, 1, 2})), false},
        // integers, floats, booleans
        {"jet in two bytes", with_value("jet", hex("19 00 78")), true},
        {"jet in eight bytes", with_value("jet", hex("1B 00 00 00 00 00 00 00 78")), true},
        {"p in four bytes",
         with_value("ks", concat({hex("98 40 A5 61 70 1A 00 00 00 10"),
                                  Blob(key.begin() + 4, key.end()), repeat(63, key)})),
         true},
        {"jet 65536", with_value("jet", hex("1A 00 01 00 00")), false},
        {"hf 256", with_value("hf", hex("19 01 00")), false},
        {"mb negative", with_value("mb", hex("20")), false},
        {"c above 32 bits", with_value("c", hex("1B 00 00 00 01 00 00 00 00")), false},
        {"spc 256", with_value("spc", hex("19 01 00")), false},
        {"jet as a float", with_value("jet", hex("FA 42 F0 00 00")), false},
        {"jet as a half float", with_value("jet", hex("F9 57 80")), false},
        {"hr as an integer", with_value("hr", hex("01")), false},
        {"hr as null", with_value("hr", hex("F6")), false},
        {"jet with a tag", with_value("jet", hex("C1 18 78")), true},
        {"reserved additional information", with_value("jet", hex("1C")), false},
        {"array length beyond the input", with_value("ks", hex("9B 00 00 00 01 00 00 00 00")),
         false},
        {"byte string length beyond the input", with_value("km", hex("5B 7F FF FF FF FF FF FF FF")),
         false},
        {"map length beyond the input", hex("BB 7F FF FF FF FF FF FF FF"), false},
    };
}

TEST(LarkspireCborTest, HostileBlobsAreParseFailures) {
    // The same decoder checks every hostile case and every prefix of the default blob.
    expect_decoding(hostile_cases(), default_blob(), &cbor::device_from_cbor);
}

// A blob the fuzzer made from the default one: its last array "so" declares 11 pairs, and the
// blob ends after the fifth. Neither form reads it; with the six pairs there, both do.
TEST(LarkspireCborTest, BothFormsRefuseAnArrayCutShortAtTheEnd) {
    Blob blob = default_blob();
    const struct {
        std::size_t at;
        std::uint8_t from, to;
    } changes[] = {{380, 0x00, 0x01},  {988, 0x1E, 0x9E},  {1164, 0x01, 0x00}, {1165, 0x01, 0x00},
                   {1166, 0x01, 0x00}, {1188, 0x01, 0x00}, {1189, 0x01, 0x00}, {1190, 0x01, 0x00},
                   {1224, 0x02, 0x05}, {1384, 0x04, 0x0C}, {1463, 0x00, 0x04}, {1529, 0x85, 0x8B}};
    // Each byte is checked against its expected value before it is changed, so a shift in the
    // default encoding stops the test here instead of testing some other blob.
    for (const auto& c : changes) {
        ASSERT_EQ(blob[c.at], c.from) << c.at;
        blob[c.at] = c.to;
    }
    // The edits keep the length; 1529 is 1565 minus the five 7-byte pairs and their one-byte head,
    // so the last edit rewrites the so head.
    ASSERT_EQ(blob.size(), 1565u);
    // Returns read on success, the parse failure's reason text, or the name of any other kind of
    // error.
    const auto reason = [](const auto& read) -> std::string {
        if (read) return "read";
        const auto* failed = read.error().template get_if<quillon::error::ConfigCborParseFailed>();
        return failed ? failed->reason : read.error().to_string();
    };
    EXPECT_EQ(reason(cbor::device_from_cbor(blob)), "unexpected end of input");
    EXPECT_EQ(reason(cbor::device_old_from_cbor(blob)), "unexpected end of input");

    // Six more pairs bring so to the 11 its head declares; both forms then read the blob, and
    // their shared fields agree.
    const Blob whole = concat({blob, repeat(6, hex("A2 61 31 00 61 32 00"))});
    const auto current = cbor::device_from_cbor(whole);
    const auto old = cbor::device_old_from_cbor(whole);
    ASSERT_TRUE(current.has_value());
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(*old, static_cast<const cbor::DeviceOld&>(*current));
}

TEST(LarkspireCborTest, LenientFormsGiveTheSameValues) {
    // A 300-byte key map is accepted, and the key map takes the leading bytes, 0 upward, as
    // key_map_bytes wrote them.
    const auto from_bytes =
        cbor::device_from_cbor(with_value("km", byte_string(key_map_bytes(300))));
    ASSERT_TRUE(from_bytes.has_value());
    keymap::KeyMap expected{};
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(from_bytes->key_map, expected);
    const auto from_chunks =
        cbor::device_from_cbor(with_value("km", byte_string(key_map_bytes(256), {7, 249})));
    EXPECT_EQ(from_chunks->key_map, expected);

    const auto long_jet =
        cbor::device_from_cbor(with_value("jet", hex("1B 00 00 00 00 00 00 00 78")));
    EXPECT_EQ(long_jet, cbor::Device{});
    Blob so = hex("86");
    // Six pairs whose first key is their index. The sixth lies beyond the slots yet is accepted
    // because so is the last entry, and slot 4 holds the pair (4, 0).
    for (std::uint8_t i = 0; i < 6; ++i)
        so = concat({so, hex("A2 61 31"), Blob{i}, hex("61 32 00")});
    const auto so6 = cbor::device_from_cbor(with_value("so", so));
    ASSERT_TRUE(so6.has_value());
    EXPECT_EQ(so6->socd_pairs[4], (cbor::SOCDPairConfig{4, 0}));
}

}  // namespace
