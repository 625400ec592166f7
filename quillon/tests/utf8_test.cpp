/*
 * Checks that from_utf8 accepts valid UTF-8, NUL bytes included, and returns the whole input on
 * success. On failure the error gives where the bad sequence starts and how many bytes of it to
 * skip, counted as the maximal valid prefix. When the input ends inside a sequence, the error has
 * no length.
 */
#include "quillon/utf8.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quillon::utf8::from_utf8;
using quillon::utf8::Utf8Error;

struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<Utf8Error> error;  // none: valid
};

TEST(Utf8Test, ValidationFollowsTheMaximalPrefixRule) {
    // Overlong forms, surrogates and leads above U+10FFFF fail on their second byte, so only the
    // first byte is counted (length 1). A valid prefix followed by a wrong byte counts the good
    // bytes before it, so E5 9C 28 gives 2.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{'Q', 0, 0}, std::nullopt},                           // NULs are text
        {{0xE5, 0x9C, 0xA8}, std::nullopt},                    // 在
        {{0xF0, 0x9F, 0x98, 0x80}, std::nullopt},              // U+1F600
        {{0xC3, 0x28}, Utf8Error{0, 1}},                       // bad continuation
        {{'a', 0x80}, Utf8Error{1, 1}},                        // lone continuation
        {{0xC0, 0x80}, Utf8Error{0, 1}},                       // overlong lead
        {{0xE0, 0x80, 0x80}, Utf8Error{0, 1}},                 // overlong three-byte
        {{0xED, 0xA0, 0x80}, Utf8Error{0, 1}},                 // surrogate
        {{0xE5, 0x9C, 0x28}, Utf8Error{0, 2}},                 // third byte wrong
        {{0xF0, 0x9F, 0x98, 0x28}, Utf8Error{0, 3}},           // fourth byte wrong
        {{0xF4, 0x90, 0x80, 0x80}, Utf8Error{0, 1}},           // above U+10FFFF
        {{'o', 'k', 0xE5, 0x9C}, Utf8Error{2, std::nullopt}},  // ends inside a sequence
        {{0xF0}, Utf8Error{0, std::nullopt}},
    };
    for (const auto& c : cases) {
        auto r = from_utf8(c.bytes);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), *c.error);
        } else {
            ASSERT_TRUE(r.has_value());
            // On success, the result has exactly as many units as there were input bytes.
            EXPECT_EQ(r->size(), c.bytes.size());
        }
    }
}

}  // namespace
