#include "quillon_configurator/utils.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon_configurator::utils::compare_version;

struct VersionCase {
    std::string a;
    std::string b;
    std::strong_ordering expected;
};

TEST(CompareVersion, Orders) {
    const auto less = std::strong_ordering::less;
    const auto equal = std::strong_ordering::equal;
    const auto greater = std::strong_ordering::greater;
    const std::vector<VersionCase> cases = {
        {"1.2.0", "1.10.0", less},
        {"1.10.0", "1.2.0", greater},
        {"1.2", "1.2.0", equal},
        {"1.2", "1.2.1", less},
        {"2", "1.9.9", greater},
        {"01.2", "1.2", equal},
        {"1.0.0", "1.0.0", equal},
        {"0.0.1", "0", greater},
        {"18446744073709551615", "18446744073709551614", greater},
        // Not dotted numbers: equal, whatever the other string is.
        {"v1.2.0", "1.0.0", equal},
        {"1.0.0", "v1.2.0", equal},
        {"", "1.0", equal},
        {"1.0", "", equal},
        {"1..2", "0.1", equal},
        {"1.2.", "0.1", equal},
        {".1", "0.1", equal},
        {"1.2 ", "0.1", equal},
        {"1.2a", "0.1", equal},
        {"1,2", "0.1", equal},
        {"-1", "0.1", equal},
        {"+1", "0.1", equal},
        // Strings from the network: beyond 64 bits, or digits other than ASCII 0 to 9.
        {"18446744073709551616", "1", equal},
        {"1.99999999999999999999999", "1.0", equal},
        {"\xD9\xA1.2", "0.1", equal},      // ARABIC-INDIC DIGIT ONE
        {"1.\xEF\xBC\x92", "0.1", equal},  // FULLWIDTH DIGIT TWO
        {std::string(1, '\0'), "0.1", equal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_version(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

TEST(CompareVersion, PicksTheNewestByLinearScan) {
    // compare_version is no strict weak order once a text is no version (such a text equals
    // everything), so nothing sorts with it: the newest entry is found by one pass.
    const std::vector<std::string> versions = {"1.2.0", "1.10.0", "beta", "1.9", "2", "1.2.1"};
    const std::string* newest = nullptr;
    for (const auto& v : versions) {
        if (newest == nullptr || compare_version(v, *newest) > 0) newest = &v;
    }
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(*newest, "2");
}

}  // namespace
