/*
 * Tests how version records are written, read and printed for debugging. write_list gives compact
 * JSON in the fields' declared order and writes absent platforms as null. read_list_text,
 * read_list and read_one accept objects, positional arrays and mixes of both. Errors give the
 * reader's message, with line and column when reading text and without a position when reading a
 * value. debug prints a record indented, one field to a line, with escaped strings.
 */
#include "quillon_configurator/version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_configurator::version;
using nlohmann::json;

// Only the linux platform is filled in. The notes hold a quote, a newline and a tab to exercise
// escaping.
Version sample() {
    Version v;
    v.version = "1.2.0";
    v.infomation.notes = "修复 \"A\"\n\t";
    v.infomation.date = "2024-05-01";
    v.infomation.platforms.linux = VersionPlatform{"abc", "https://example.invalid/a.AppImage"};
    return v;
}

// An empty list writes "[]". Platform keys always come out as macos-app, linux-appimage,
// windows-x86_64, each null when absent. Both sample() and a default Version{} read back equal.
TEST(VersionRecords, WritesCompactJsonInDeclaredOrder) {
    EXPECT_EQ(write_list({}), "[]");
    EXPECT_EQ(write_list({sample()}),
              R"([{"version":"1.2.0","infomation":{"notes":"修复 \"A\"\n\t","date":"2024-05-01",)"
              R"("platforms":{"macos-app":null,"linux-appimage":{"hash":"abc",)"
              R"("url":"https://example.invalid/a.AppImage"},"windows-x86_64":null}}}])");
    // What the writer wrote reads back equal, from text and from a value.
    const std::string text = write_list({sample(), Version{}});
    EXPECT_EQ(read_list_text(text), (std::vector<Version>{sample(), Version{}}));
    EXPECT_EQ(read_list(json::parse(text)), (std::vector<Version>{sample(), Version{}}));
}

// Each text below must read as sample(). Unknown keys such as "macos", or "information" inside
// infomation, are skipped. A null or missing platform reads as absent.
TEST(VersionRecords, ReadsObjectsArraysAndMixes) {
    const Version expected = sample();
    const char* const same[] = {
        // keys in another order, unknown keys skipped, missing and null platforms absent
        R"([{"infomation":{"platforms":{"linux-appimage":{"url":"https://example.invalid/a.AppImage","hash":"abc"},"macos":1,"windows-x86_64":null},"date":"2024-05-01","notes":"修复 \"A\"\n\t","information":{}},"version":"1.2.0"}])",
        // positional arrays at every level, mixed with objects
        R"([["1.2.0",["修复 \"A\"\n\t","2024-05-01",[null,["abc","https://example.invalid/a.AppImage"],null]]]])",
        // trailing white space of every kind after the value
        (R"([["1.2.0",{"notes":"修复 \"A\"\n\t","date":"2024-05-01","platforms":{"linux-appimage":["abc","https://example.invalid/a.AppImage"]}}]]  )"
         "\r\n\t"),
    };
    for (const char* text : same) {
        const auto list = read_list_text(text);
        ASSERT_TRUE(list.has_value()) << text << "\n" << list.error();
        EXPECT_EQ(*list, std::vector<Version>{expected}) << text;
        EXPECT_EQ(read_list(json::parse(text)), std::vector<Version>{expected}) << text;
    }
    // An empty platforms object gives all three platforms absent, the same as a default
    // VersionPlatforms.
    const auto empty_platforms = read_one(
        json::parse(R"({"version":"x","infomation":{"notes":"","date":"","platforms":{}}})"));
    ASSERT_TRUE(empty_platforms.has_value());
    EXPECT_EQ(empty_platforms->infomation.platforms, VersionPlatforms{});
    EXPECT_EQ(read_list_text("[]"), std::vector<Version>{});
    // The shortest positional form is a version plus a three-element info array whose platforms
    // are all null.
    EXPECT_EQ(read_one(json::parse(R"(["1",["","",[null,null,null]]])"))->version, "1");
}

// Positional arrays must have exactly the right length: 2 for Version, 3 for VersionInfo and
// VersionPlatforms, and 2 for VersionPlatform. Columns point just past the offending token. For
// example, in "[] x" column 4 is the x.
TEST(VersionRecords, RefusesWithTheReadersText) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({})", "invalid type: map, expected a sequence at line 1 column 1"},
        {R"([] x)", "trailing characters at line 1 column 4"},
        {R"([{"version":1}])", "invalid type: integer `1`, expected a string at line 1 column 13"},
        {R"([{"Version":"1","infomation":["","",{}]}])",
         "missing field `version` at line 1 column 40"},
        {R"([{"version":"1","information":["","",{}]}])",
         "missing field `infomation` at line 1 column 41"},
        {R"([{"version":"1","version":"2"}])", "duplicate field `version` at line 1 column 25"},
        {R"([["1"]])",
         "invalid length 1, expected struct Version with 2 elements at line 1 column 6"},
        {R"([["1",["",""]]])",
         "invalid length 2, expected struct VersionInfo with 3 elements at line 1 column 13"},
        {R"([["1",["","",[null,null]]]])",
         "invalid length 2, expected struct VersionPlatforms with 3 elements at line 1 column 24"},
        {R"([["1",["","",[["h"],null,null]]]])",
         "invalid length 1, expected struct VersionPlatform with 2 elements at line 1 column 19"},
        {R"([["1",["","",[null,null,{"hash":"h","url":null}]]]])",
         "invalid type: null, expected a string at line 1 column 46"},
        {R"([["1",["","",[null,null,null]],3]])", "trailing characters at line 1 column 32"},
        {R"([["1",3]])",
         "invalid type: integer `3`, expected struct VersionInfo at line 1 column 7"},
        {R"(<html></html>)", "expected value at line 1 column 1"},
    };
    // ASSERT ends the test at the first text that reads without error.
    for (const Case& c : cases) {
        const auto list = read_list_text(c.text);
        ASSERT_FALSE(list.has_value()) << c.text;
        EXPECT_EQ(list.error(), c.message) << c.text;
    }
    // The value reader (arguments): the same texts without a position.
    EXPECT_EQ(read_one(json(5)).error(), "invalid type: integer `5`, expected struct Version");
    EXPECT_EQ(read_list(json::parse(R"([["1",["",""]]])")).error(),
              "invalid length 2, expected struct VersionInfo with 3 elements");
    EXPECT_EQ(read_list(json::parse(R"([["1",["","",[null,null,null]],0]])")).error(),
              "invalid length 3, expected fewer elements in array");
}

TEST(VersionRecords, DebugFormIsIndentedOneFieldALine) {
    Version v = sample();
    // The notes mix escapable control characters, a zero byte and some non-ASCII bytes after e.
    v.infomation.notes = "新版本\n\"q\"\\ \t\r" + std::string(1, '\0') + "e\xCC\x81\xE2\x80\x8B";
    EXPECT_EQ(debug(v),
              "Version {\n"
              "    version: \"1.2.0\",\n"
              "    infomation: VersionInfo {\n"
              "        notes: \"新版本\\n\\\"q\\\"\\\\ \\t\\r\\0e\\u{301}\\u{200b}\",\n"
              "        date: \"2024-05-01\",\n"
              "        platforms: VersionPlatforms {\n"
              "            macos: None,\n"
              "            linux: Some(\n"
              "                VersionPlatform {\n"
              "                    hash: \"abc\",\n"
              "                    url: \"https://example.invalid/a.AppImage\",\n"
              "                },\n"
              "            ),\n"
              "            windows: None,\n"
              "        },\n"
              "    },\n"
              "}");
}

}  // namespace
