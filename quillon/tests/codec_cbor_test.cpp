// The CBOR encoder and decoder of the kit, on records shaped like the keypad blobs.

#include <gtest/gtest.h>

#include <sstream>

#include "codec_test_records.hpp"

namespace {

using namespace codec_test;
using Bytes = std::vector<std::uint8_t>;

// Reads whitespace-separated hex tokens. A token that is not hex makes stoul throw, and one above
// FF is cut to its low byte.
Bytes hex(std::string_view text) {
    Bytes out;
    std::istringstream in{std::string(text)};
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Encodes the key as a CBOR text string through the kit's own Writer, so the fragments match what
// the encoder emits.
Bytes text_key(std::string_view key) {
    Bytes out;
    codec::cbor::Writer w;
    w.text(key);
    return w.take();
}

template <class T>
std::string decode_status(const Bytes& bytes) {
    const auto r = codec::cbor::decode<T>(bytes);
    return r ? "ok" : r.error();
}

// In the blob below, the three colours need the four-, two- and one-byte integer forms (1A, 19 and
// 18), because their values are 0xFF0000, 0x00FF00 and 0x0000FF. The values 50 and 120 both take
// the one-byte form.
const CborLight kLight{{0xFF0000, 0x00FF00, 0x0000FF}, 3, 50, 120};
const Bytes kLightBlob =
    hex("A4 61 63 83 1A 00 FF 00 00 19 FF 00 18 FF 62 6B 6D 03 62 6D 62 18 32 62 73 74 18 78");

TEST(CborWriter, WorkedExamples) {
    EXPECT_EQ(codec::cbor::encode(kLight), kLightBlob);
    const Bytes first_key =
        hex("A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 18 1D 00 00 00 00 00");
    // Each key record is a four-entry map, so it is 24 bytes long whenever its key code is 24 or
    // more.
    EXPECT_EQ(codec::cbor::encode(default_keyboard().key_configs[0]), first_key);
    const Bytes blob = codec::cbor::encode(default_keyboard());
    // Only the head of the full blob is checked: a five-entry map whose first key "ks" holds an
    // array of four records.
    EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 6), hex("A5 62 6B 73 84 A4"));

    struct Width {
        std::uint64_t value;
        Bytes bytes;
    };
    // Each boundary pair shows where the encoder moves to the next width: 23 still fits in the
    // initial byte, 24 needs one more byte, 256 needs two and 65536 needs four.
    for (const Width& w : std::vector<Width>{{23, hex("17")},
                                             {24, hex("18 18")},
                                             {255, hex("18 FF")},
                                             {256, hex("19 01 00")},
                                             {65535, hex("19 FF FF")},
                                             {65536, hex("1A 00 01 00 00")},
                                             {4294967295, hex("1A FF FF FF FF")}}) {
        codec::cbor::Writer writer;
        writer.unsigned_int(w.value);
        EXPECT_EQ(writer.bytes(), w.bytes) << w.value;
    }
}

TEST(CborWriter, BlobLengthsFollowTheWidths) {
    // With every number below 24, each value is one byte. In the big keyboard, 36 key numbers grow
    // by one byte each and the elimination time grows by two, giving 115 + 38 = 153.
    Keyboard small;  // every number below 24
    EXPECT_EQ(codec::cbor::encode(small).size(), 115u);
    Keyboard big;
    for (auto& k : big.key_configs)
        k = {255, 255, 255, {255, 255, 255, 255, 255, 255}};
    big.jitters_elimination_time = 65535;
    EXPECT_EQ(codec::cbor::encode(big).size(), 153u);
    // The light grows from 19 to 35 bytes: four extra bytes for each of three colours, one each
    // for the two 255 fields and two for 65535.
    EXPECT_EQ(codec::cbor::encode(CborLight{}).size(), 19u);
    EXPECT_EQ(codec::cbor::encode(CborLight{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 255, 255, 65535})
                  .size(),
              35u);
}

TEST(CborReader, RoundTrips) {
    // Covers both the default keyboard and an all-default Keyboard{}, so values below 24 and above
    // it both round-trip.
    for (const Keyboard& k : {default_keyboard(), Keyboard{}}) {
        const auto back = codec::cbor::decode<Keyboard>(codec::cbor::encode(k));
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, k);
    }
    const auto light = codec::cbor::decode<CborLight>(kLightBlob);
    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(*light, kLight);
}

struct BlobCase {
    std::string name;
    Bytes blob;
    bool decodes;
};

TEST(CborReader, AcceptanceRules) {
    // The four key/value fragments of kLight, which the cases below reorder, rewrap or replace one
    // at a time.
    const Bytes c = concat({text_key("c"), hex("83 1A 00 FF 00 00 19 FF 00 18 FF")});
    const Bytes km = concat({text_key("km"), hex("03")});
    const Bytes mb = concat({text_key("mb"), hex("18 32")});
    const Bytes st = concat({text_key("st"), hex("18 78")});
    // Taken together, the cases accept any key order, indefinite maps, tags, big numbers that fit,
    // byte-string keys and well-formed unknown values. They reject repeated or missing keys,
    // numbers too wide for their field, wrong types and malformed or truncated input.
    const std::vector<BlobCase> cases = {
        {"encoder order", concat({hex("A4"), c, km, mb, st}), true},
        {"other order", concat({hex("A4"), st, mb, c, km}), true},
        {"indefinite map", concat({hex("BF"), c, km, mb, st, hex("FF")}), true},
        {"longer integer forms", concat({hex("A4"), c, text_key("km"), hex("19 00 03"), mb, st}),
         true},
        {"unknown key with a nested map",
         concat({hex("A5"), c, km, text_key("zz"), hex("A2 61 61 81 01 61 62 F6"), mb, st}), true},
        {"unknown key with floats, tags and chunked strings",
         concat({hex("A5"), c, km, text_key("zz"),
                 hex("84 FA 3F 80 00 00 C1 1A 00 01 00 00 7F 61 61 61 62 FF C2 41 01"), mb, st}),
         true},
        {"unknown key with simple value 16",
         concat({hex("A5"), c, km, text_key("zz"), hex("F0"), mb, st}), false},
        {"unknown key with a one-byte simple value",
         concat({hex("A5"), c, km, text_key("zz"), hex("F8 20"), mb, st}), false},
        {"unknown key with a misplaced break",
         concat({hex("A5"), c, km, text_key("zz"), hex("FF"), mb, st}), false},
        {"unknown key with invalid UTF-8 text",
         concat({hex("A5"), c, km, text_key("zz"), hex("62 C3 28"), mb, st}), false},
        {"repeated key", concat({hex("A5"), c, km, mb, st, st}), false},
        {"missing key", concat({hex("A3"), c, km, mb}), false},
        {"u8 above its width", concat({hex("A4"), c, text_key("km"), hex("19 01 00"), mb, st}),
         false},
        {"u16 above its width",
         concat({hex("A4"), c, km, mb, text_key("st"), hex("1A 00 01 00 00")}), false},
        {"negative integer", concat({hex("A4"), c, text_key("km"), hex("20"), mb, st}), false},
        {"float for an integer", concat({hex("A4"), c, text_key("km"), hex("F9 3C 00"), mb, st}),
         false},
        {"tagged integer", concat({hex("A4"), c, km, mb, text_key("st"), hex("C1 18 78")}), true},
        {"big number", concat({hex("A4"), c, km, mb, text_key("st"), hex("C2 42 00 78")}), true},
        {"big number with leading zeros",
         concat({hex("A4"), c, km, mb, text_key("st"),
                 hex("C2 54 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 78")}),
         true},
        {"big number above the width",
         concat({hex("A4"), c, km, mb, text_key("st"), hex("C2 43 01 00 00")}), false},
        {"negative big number", concat({hex("A4"), c, km, mb, text_key("st"), hex("C3 41 01")}),
         false},
        {"byte string key", concat({hex("A4"), c, km, mb, hex("42 73 74 18 78")}), true},
        {"key of indefinite length", concat({hex("A4"), c, km, mb, hex("7F 62 73 74 FF 18 78")}),
         false},
        {"integer key", concat({hex("A4"), c, km, mb, hex("01 18 78")}), false},
        {"keys compare with case", concat({hex("A4"), c, km, mb, text_key("ST"), hex("18 78")}),
         false},
        {"tags before the map", concat({hex("C6 D8 20 A4"), c, km, mb, st}), true},
        {"array instead of a map", concat({hex("84"), c, km, mb, st}), false},
        {"numbers from a byte string",
         concat({hex("A4"), text_key("c"), hex("43 01 02 03"), km, mb, st}), true},
        {"numbers from a longer byte string",
         concat({hex("A4"), text_key("c"), hex("45 01 02 03 04 05"), km, mb, st}), true},
        {"numbers from a chunked byte string",
         concat({hex("A4"), text_key("c"), hex("5F 41 01 42 02 03 FF"), km, mb, st}), true},
        {"numbers from a short byte string",
         concat({hex("A4"), text_key("c"), hex("42 01 02"), km, mb, st}), false},
        {"short array", concat({hex("A4"), text_key("c"), hex("82 01 02"), km, mb, st}), false},
        {"indefinite array with its break",
         concat({hex("A4"), text_key("c"), hex("9F 01 02 03 FF"), km, mb, st}), false},
        {"indefinite array last in an indefinite map",
         concat({hex("BF"), km, mb, st, text_key("c"), hex("9F 01 02 03 FF")}), true},
        {"long array last in a definite map",
         concat({hex("A4"), km, mb, st, text_key("c"), hex("84 01 02 03 04")}), true},
        // The surplus stays unread, but what the array declares must be there.
        {"long array last in a definite map, its surplus cut off",
         concat({hex("A4"), km, mb, st, text_key("c"), hex("84 18 01 18 02 18 03")}), false},
        {"indefinite array last in a definite map",
         concat({hex("A4"), km, mb, st, text_key("c"), hex("9F 01 02 03 04 FF")}), true},
        {"indefinite array last in a definite map, its break cut off",
         concat({hex("A4"), km, mb, st, text_key("c"), hex("9F 01 02 03 04")}), false},
        {"long array last with a malformed surplus",
         concat({hex("A4"), km, mb, st, text_key("c"), hex("84 01 02 03 F0")}), false},
        {"long array followed by keys",
         concat({hex("A4"), text_key("c"), hex("84 01 02 03 04"), km, mb, st}), false},
        {"boolean for an integer", concat({hex("A4"), c, text_key("km"), hex("F5"), mb, st}),
         false},
        {"reserved additional information",
         concat({hex("A4"), c, text_key("km"), hex("1C"), mb, st}), false},
        {"indefinite integer", concat({hex("A4"), c, text_key("km"), hex("1F"), mb, st}), false},
        {"empty payload", {}, false},
        {"cut inside the map", Bytes(kLightBlob.begin(), kLightBlob.begin() + 20), false},
        {"bytes after the map", concat({kLightBlob, Bytes(34, 0)}), true},
        {"array count beyond the input",
         concat({hex("A4"), text_key("c"), hex("9B 00 00 00 01 00 00 00 00"), km, mb, st}), false},
        {"map count beyond the input", hex("BB 7F FF FF FF FF FF FF FF"), false},
        {"string length beyond the input",
         concat({hex("A5"), c, km, mb, st, text_key("zz"), hex("5B 7F FF FF FF FF FF FF FF")}),
         false},
    };
    // Only success or failure is compared; the error text is printed to help when a case goes the
    // wrong way.
    for (const auto& blob_case : cases) {
        const auto r = codec::cbor::decode<CborLight>(blob_case.blob);
        EXPECT_EQ(r.has_value(), blob_case.decodes)
            << blob_case.name << ": " << (r ? "decoded" : r.error());
    }
}

TEST(CborReader, BooleansAndNestedRecords) {
    const Bytes blob = codec::cbor::encode(default_keyboard());
    // These four bytes are the "cr" key with the value false. with() swaps them for another
    // four-byte replacement.
    const Bytes cr_true = hex("62 63 72 F4");  // "cr" false in the default
    auto with = [&](const Bytes& replacement) {
        Bytes b = blob;
        const auto at = std::search(b.begin(), b.end(), cr_true.begin(), cr_true.end());
        // If the pattern is missing, the test fails here before erase is used on end().
        EXPECT_NE(at, b.end());
        b.erase(at, at + 4);
        b.insert(at, replacement.begin(), replacement.end());
        return b;
    };
    EXPECT_EQ(decode_status<Keyboard>(with(hex("62 63 72 F5"))), "ok");
    EXPECT_NE(decode_status<Keyboard>(with(hex("62 63 72 01"))), "ok");  // 1 is no boolean
    EXPECT_NE(decode_status<Keyboard>(with(hex("62 63 72 F6"))), "ok");  // nor is null
    // "ks" from a byte string fails: its elements are records.
    Bytes ks_bytes = hex("A5 62 6B 73 44 00 00 00 00");
    // The rest starts after the five bytes "A5 62 6B 73 84" and the four 24-byte key records,
    // which is just past the "ks" array.
    const Bytes rest(blob.begin() + 5 + 4 * 24, blob.end());
    EXPECT_NE(decode_status<Keyboard>(concat({ks_bytes, rest})), "ok");
    // Without "ehs" the record is incomplete.
    Bytes no_ehs(blob.begin(), blob.end() - 5);
    no_ehs[0] = 0xA4;
    EXPECT_EQ(decode_status<Keyboard>(no_ehs), "missing key `ehs`");
    // "kd" of five elements fails; of seven in the encoder's order fails too.
    Bytes kd5 = blob;
    const Bytes kd = hex("62 6B 64 86 18 1D 00 00 00 00 00");
    auto at = std::search(kd5.begin(), kd5.end(), kd.begin(), kd.end());
    ASSERT_NE(at, kd5.end());
    // Byte 3 of the "kd" pattern is its array header. Dropping the last zero leaves the five
    // elements 18 1D 00 00 00 00.
    at[3] = 0x85;
    kd5.erase(at + 10);
    EXPECT_NE(decode_status<Keyboard>(kd5), "ok");
    Bytes kd7 = blob;
    at = std::search(kd7.begin(), kd7.end(), kd.begin(), kd.end());
    at[3] = 0x87;
    // An extra zero after the sixth element makes seven. The decode fails even though "kd" is the
    // last value of its record's map.
    kd7.insert(at + 11, 0x00);
    EXPECT_NE(decode_status<Keyboard>(kd7), "ok");
}

TEST(CborReader, SurplusElementsStayUnread) {
    SocdBlob blob;
    blob.km = {1, 2, 3, 4, 5, 6, 7, 8};
    blob.spc = 1;
    blob.so = {Socd{1, 2}, Socd{0, 0}};
    const Bytes encoded = codec::cbor::encode(blob);
    ASSERT_EQ(decode_status<SocdBlob>(encoded), "ok");
    // The "so" entry is encoded last, so head holds everything before it, and the map header at
    // byte 0 still counts it.
    const Bytes so = hex("62 73 6F 82 A2 61 31 01 61 32 02 A2 61 31 00 61 32 00");
    const Bytes head(encoded.begin(), encoded.end() - static_cast<std::ptrdiff_t>(so.size()));
    // A third "so" entry as the last value of a definite map stays unread.
    EXPECT_EQ(
        decode_status<SocdBlob>(concat(
            {head,
             hex("62 73 6F 83 A2 61 31 01 61 32 02 A2 61 31 00 61 32 00 A2 61 31 00 61 32 00")})),
        "ok");
    // In an indefinite map it stands where the next key is expected.
    Bytes indefinite_head = head;
    // Turning the header byte into BF makes the map indefinite, so every blob built from it must
    // end with a break.
    indefinite_head[0] = 0xBF;
    EXPECT_NE(decode_status<SocdBlob>(
                  concat({indefinite_head, hex("62 73 6F 83 A2 61 31 01 61 32 02 A2 61 31 00 61 32 "
                                               "00 A2 61 31 00 61 32 00 FF")})),
              "ok");
    // An indefinite array without surplus: its break ends the indefinite map.
    EXPECT_EQ(
        decode_status<SocdBlob>(concat(
            {indefinite_head, hex("62 73 6F 9F A2 61 31 01 61 32 02 A2 61 31 00 61 32 00 FF")})),
        "ok");
    // "km" from a byte string: the first 8 bytes; shorter fails.
    const Bytes km_array = hex("62 6B 6D 88 01 02 03 04 05 06 07 08");
    Bytes with_bytes = encoded;
    auto at = std::search(with_bytes.begin(), with_bytes.end(), km_array.begin(), km_array.end());
    ASSERT_NE(at, with_bytes.end());
    // This replaces the array header 88 and its eight elements (nine bytes) with a ten-byte byte
    // string. Only the first eight bytes of that string must land in km.
    with_bytes.erase(at + 3, at + 12);
    const Bytes long_bytes = hex("4A 01 02 03 04 05 06 07 08 09 0A");
    with_bytes.insert(at + 3, long_bytes.begin(), long_bytes.end());
    const auto decoded = codec::cbor::decode<SocdBlob>(with_bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->km, blob.km);
}

TEST(CborReader, KeyLengthAndNestingLimits) {
    const Bytes light = concat({text_key("c"), hex("83 01 02 03"), text_key("km"), hex("03"),
                                text_key("mb"), hex("18 32"), text_key("st"), hex("18 78")});
    auto with_extra = [&](const Bytes& key, const Bytes& value) {
        return concat({hex("A5"), light, key, value});
    };
    // An unknown key of 4096 bytes is still skipped, but one more byte fails the decode.
    EXPECT_EQ(decode_status<CborLight>(with_extra(text_key(std::string(4096, 'k')), hex("01"))),
              "ok");
    EXPECT_NE(decode_status<CborLight>(with_extra(text_key(std::string(4097, 'k')), hex("01"))),
              "ok");
    const auto nested = [](int depth) {
        // Each 0x81 opens a one-element array, so depth counts nesting levels. A depth of 255
        // decodes, and 256 reaches the limit.
        Bytes b(static_cast<std::size_t>(depth), 0x81);
        b.push_back(0x01);
        return b;
    };
    EXPECT_EQ(decode_status<CborLight>(with_extra(text_key("zz"), nested(200))), "ok");
    EXPECT_EQ(decode_status<CborLight>(with_extra(text_key("zz"), nested(255))), "ok");
    EXPECT_EQ(decode_status<CborLight>(with_extra(text_key("zz"), nested(256))),
              "nesting limit reached");
    EXPECT_EQ(decode_status<CborLight>(with_extra(text_key("zz"), nested(300))),
              "nesting limit reached");
    // Tagged items inside a skipped value take a level too.
    Bytes tagged;
    // The 128 pairs of an array and a tag make 256 levels, which is the same depth that fails with
    // plain arrays.
    for (int i = 0; i < 128; ++i)
        tagged.insert(tagged.end(), {0x81, 0xC1});
    tagged.push_back(0x01);
    EXPECT_EQ(decode_status<CborLight>(with_extra(text_key("zz"), tagged)),
              "nesting limit reached");
}

TEST(CborReader, DeviceError) {
    // An empty payload becomes the device error ConfigCborParseFailed, and a valid blob decodes as
    // decode does.
    const auto r = codec::cbor::decode_config<CborLight>(Bytes{});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<quillon::error::ConfigCborParseFailed>());
    EXPECT_EQ(r.error().to_string(), "config_cbor_parse_failed");
    EXPECT_EQ(codec::cbor::decode_config<CborLight>(kLightBlob).value(), kLight);
}

TEST(CborDebug, DeviceNames) {
    // The debug text uses the device's field names, not the short CBOR keys.
    EXPECT_EQ(codec::to_debug(default_keyboard()),
              "Keyboard { KeyConfigs: [KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, "
              "DeadZone: 15, KeyData: [29, 0, 0, 0, 0, 0] }, KeyRTConfig { PressPercentage: 8, "
              "ReleasePercentage: 8, DeadZone: 15, KeyData: [27, 0, 0, 0, 0, 0] }, KeyRTConfig { "
              "PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [6, 0, 0, 0, 0, 0] "
              "}, KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: "
              "[25, 0, 0, 0, 0, 0] }], JittersEliminationTime: 120, ContinuousReport: false, "
              "KalmanFilter: true, EnableHS: true }");
    // Colours print as plain decimal integers, so 0xFFFFFFFF shows as 4294967295.
    EXPECT_EQ(codec::to_debug(CborLight{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 3, 50, 120}),
              "Light { led_colors: [4294967295, 4294967295, 4294967295], led_mode: 3, "
              "max_brightness: 50, sleep_time: 120 }");
}

}  // namespace
