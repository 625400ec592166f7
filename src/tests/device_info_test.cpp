/*
 * Tests the JSON form of DeviceInfoSerdi. Writing puts the members in a fixed order, gives the
 * path as an array of its bytes and shows an absent serial_number as null. Reading accepts that
 * text, objects with the path as a string, members in any order, unknown members skipped, a
 * missing serial_number, and a seven-element array. Bad inputs are refused with exact messages. A
 * repeated member is caught only by the text reader. Every test compares against the hidraw3()
 * record or its text kHidraw3Json.
 */
#include "quillon_configurator/device_info.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using quillon_configurator::device::device_info_from_json;
using quillon_configurator::device::DeviceInfoSerdi;
using quillon_configurator::device::to_json;

// The reference record: the path is stored as raw bytes, and serial_number is left unset so it is
// written as null and read back as absent.
DeviceInfoSerdi hidraw3() {
    DeviceInfoSerdi info;
    const std::string path = "/dev/hidraw3";
    info.path.assign(path.begin(), path.end());
    info.vendor_id = 0x1234;
    info.product_id = 0x5678;
    info.interface_number = 1;
    info.device_name = "QuillonV3";
    info.firmware_version = "1.0.2";
    return info;
}

// The exact text to_json must give for hidraw3(): ids in decimal (0x1234 is 4660, 0x5678 is
// 22136), the path as its byte values, and no spaces between members.
const std::string kHidraw3Json =
    R"({"path":[47,100,101,118,47,104,105,100,114,97,119,51],"vendor_id":4660,"product_id":22136,)"
    R"("interface_number":1,"device_name":"QuillonV3","firmware_version":"1.0.2","serial_number":null})";

TEST(DeviceInfoSerdiJson, Writes) {
    EXPECT_EQ(to_json(hidraw3()), kHidraw3Json);
    DeviceInfoSerdi iap = hidraw3();
    // The quote inside the serial must come out escaped, and a negative interface_number must keep
    // its sign.
    iap.serial_number = "SN\"1";
    iap.interface_number = -1;
    EXPECT_TRUE(to_json(iap).ends_with(R"("interface_number":-1,"device_name":"QuillonV3",)"
                                       R"("firmware_version":"1.0.2","serial_number":"SN\"1"})"));
    // An empty list writes as "[]", and records in a list are joined by a bare comma.
    EXPECT_EQ(to_json(std::vector<DeviceInfoSerdi>{}), "[]");
    EXPECT_EQ(to_json(std::vector<DeviceInfoSerdi>{hidraw3(), hidraw3()}),
              "[" + kHidraw3Json + "," + kHidraw3Json + "]");
}

TEST(DeviceInfoSerdiJson, ReadsBackFromEveryForm) {
    // Every form below must read back to a record equal to hidraw3(), so a missing serial_number
    // counts the same as null.
    const std::vector<std::string> forms = {
        kHidraw3Json,
        // the path as a string, serial_number absent, another member skipped, other order
        R"({"serial_number":null,"firmware_version":"1.0.2","device_name":"QuillonV3","note":5,)"
        R"("interface_number":1,"product_id":22136,"vendor_id":4660,"path":"/dev/hidraw3"})",
        R"({"path":"/dev/hidraw3","vendor_id":4660,"product_id":22136,"interface_number":1,)"
        R"("device_name":"QuillonV3","firmware_version":"1.0.2"})",
        // the array form
        R"(["/dev/hidraw3",4660,22136,1,"QuillonV3","1.0.2",null])",
    };
    for (const auto& text : forms) {
        const auto read = device_info_from_json(json::parse(text));
        // A failed read prints its message together with the offending text.
        ASSERT_TRUE(read.has_value()) << read.error() << "\n" << text;
        EXPECT_EQ(*read, hidraw3()) << text;
    }
    // A present serial replaces the null of the reference text.
    auto with_serial = json::parse(kHidraw3Json);
    with_serial["serial_number"] = "ABC";
    EXPECT_EQ(device_info_from_json(with_serial)->serial_number, std::optional<std::string>("ABC"));
}

TEST(DeviceInfoSerdiJson, Refuses) {
    struct Case {
        std::string name;
        std::function<void(json&)> change;
        std::string message;
    };
    // Each case edits a fresh parse of kHidraw3Json and expects this exact error string, so any
    // change to message wording breaks these cases.
    const std::vector<Case> cases = {
        {"no firmware_version", [](json& v) { v.erase("firmware_version"); },
         "missing field `firmware_version`"},
        {"no path and no vendor_id",
         [](json& v) {
             // With both members gone, the message names path, not vendor_id.
             v.erase("vendor_id");
             v.erase("path");
         },
         "missing field `path`"},
        {"vendor_id 65536", [](json& v) { v["vendor_id"] = 65536; },
         "invalid value: integer `65536`, expected u16"},
        {"vendor_id -1", [](json& v) { v["vendor_id"] = -1; },
         "invalid value: integer `-1`, expected u16"},
        {"product_id as a string", [](json& v) { v["product_id"] = "1"; },
         "invalid type: string \"1\", expected u16"},
        {"interface_number beyond 32 bits", [](json& v) { v["interface_number"] = 2147483648LL; },
         "invalid value: integer `2147483648`, expected i32"},
        {"a number as serial number", [](json& v) { v["serial_number"] = 5; },
         "invalid type: integer `5`, expected a string"},
        {"device_name null", [](json& v) { v["device_name"] = nullptr; },
         "invalid type: null, expected a string"},
        {"NUL in the path string", [](json& v) { v["path"] = std::string("/dev\0x", 6); },
         "nul byte found in provided data at position: 4"},
        {"NUL in the path array",
         [](json& v) {
             // The position is the array index of the zero, here 1, just as the string case
             // reports index 4 for its NUL.
             v["path"] = json::array({47, 0, 1});
         },
         "nul byte found in provided data at position: 1"},
        {"path element beyond a byte",
         [](json& v) {
             v["path"] = json::array({47, 256});
         },
         "invalid value: integer `256`, expected u8"},
        {"path as a number", [](json& v) { v["path"] = 5; },
         "invalid type: integer `5`, expected byte array"},
        {"not a record", [](json& v) { v = "x"; },
         "invalid type: string \"x\", expected struct DeviceInfoSerdi"},
        {"six elements", [](json& v) { v = json::parse(R"(["/d",1,2,3,"n","v"])"); },
         "invalid length 6, expected struct DeviceInfoSerdi with 7 elements"},
        {"eight elements", [](json& v) { v = json::parse(R"(["/d",1,2,3,"n","v",null,1])"); },
         "invalid length 8, expected fewer elements in array"},
    };
    // The value is re-parsed for each case, so one case's edit never carries over to the next.
    for (const auto& c : cases) {
        json value = json::parse(kHidraw3Json);
        c.change(value);
        const auto read = device_info_from_json(value);
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(read.error(), c.message) << c.name;
    }
}

// json::parse would keep only one "path", so read_text on the raw text is used. Column 19 is the
// closing quote of the second "path" key.
TEST(DeviceInfoSerdiJson, MemberGivenTwiceIsRefused) {
    // A parsed value holds each key once; the text reader sees the repeat.
    const std::string text = R"({"path":"/d","path":"/e","vendor_id":1,"product_id":2,)"
                             R"("interface_number":0,"device_name":"n","firmware_version":"v"})";
    const auto read = quillon::codec::json::read_text<DeviceInfoSerdi>(text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "duplicate field `path` at line 1 column 19");
}

// The debug form shows the path as a quoted string and the absent serial as None.
TEST(DeviceInfoSerdiJson, DebugForm) {
    EXPECT_EQ(quillon::codec::to_debug(hidraw3()),
              "DeviceInfoSerdi { path: \"/dev/hidraw3\", vendor_id: 4660, product_id: 22136, "
              "interface_number: 1, device_name: \"QuillonV3\", firmware_version: \"1.0.2\", "
              "serial_number: None }");
}

}  // namespace
