#include <desktop/opener.hpp>

#include <gtest/gtest.h>

namespace {

TEST(LinkOpening, OnlyWebMailAndPhoneSchemes) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/#device", true},
        {"HTTP://example.com", true},
        {"mailto:someone@example.com", true},
        {"tel:+4912345", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"app://localhost/index.html", false},
        {"/usr/bin/xterm", false},
        {"https:", false},
        {" https://example.com", false},
        {"", false},
        {"smb://host/share", false},
        {"data:text/html,x", false},
    };
    for (auto [url, allowed] : cases)
        EXPECT_EQ(desktop::link_allowed(url), allowed) << url;
}

TEST(LinkOpening, RefusedBeforeAnythingStarts) {
    auto opened = desktop::open_url("file:///etc/passwd");
    ASSERT_FALSE(opened);
    EXPECT_EQ(
        opened.error(),
        "refused to open file:///etc/passwd: only https, http, mailto and tel links are opened");
}

}  // namespace
