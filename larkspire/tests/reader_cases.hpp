#pragma once
// Tables of reader cases for the keyboard-family records: an input, and what reading it gives:
// "read", the exact message, or the beginning of the message when it ends in ": ".

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "quillon/codec/codec.hpp"

namespace test_text {

struct JsonCase {
    std::string name;
    nlohmann::json value;
    std::string result;
};

struct TomlCase {
    std::string name;
    std::string text;
    std::string result;
};

inline void expect_result(std::string_view name, const std::string& result,
                          const std::string& expected) {
    if (expected.ends_with(": ")) {
        EXPECT_TRUE(result.starts_with(expected)) << name << ": " << result;
    } else {
        EXPECT_EQ(result, expected) << name;
    }
}

template <class T>
void expect_json_reads(const std::vector<JsonCase>& cases) {
    for (const JsonCase& c : cases) {
        const auto read = quillon::codec::json::read<T>(c.value);
        expect_result(c.name, read ? "read" : read.error(), c.result);
    }
}

template <class T>
void expect_toml_reads(const std::vector<TomlCase>& cases) {
    for (const TomlCase& c : cases) {
        const auto read = quillon::codec::toml::read<T>(c.text);
        expect_result(c.name, read ? "read" : read.error().message, c.result);
    }
}

/// The object with one member set to `value`.
inline nlohmann::json with_member(nlohmann::json object, std::string_view member,
                                  nlohmann::json value) {
    object[std::string(member)] = std::move(value);
    return object;
}

/// The text with the first `from` replaced by `to`.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace test_text
