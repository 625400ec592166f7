/*
 * Checks which links desktop::link_to_open passes on, and in what form, and that desktop::open_url
 * refuses the others with a readable reason. Only https and http links with "//" and a host, and
 * mailto and tel links, pass, and only up to kMaxLinkLength bytes. Mailto links keep only their
 * to, cc, bcc, subject and body fields, and a semicolon in them is written as %3B.
 */
#include <desktop/opener.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(LinkOpening, WebMailAndPhoneLinksOnly) {
    // The prefix is 20 bytes, so adding kMaxLinkLength - 20 letters makes a link of exactly the
    // maximum length, which passes; one more letter makes it too long, and it is refused.
    const std::string longest =
        "https://example.com/" + std::string(desktop::kMaxLinkLength - 20, 'a');
    // The address handed to the system, or nothing when refused.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://example.com/#device", "https://example.com/#device"},
        {"HTTP://example.com", "HTTP://example.com"},
        {"https://user:pw@example.com:8443/x?y#z", "https://user:pw@example.com:8443/x?y#z"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"tel:+4912345", "tel:+4912345"},
        {longest, longest},
        // Web links need "//" and a host.
        {"https:/etc/passwd", std::nullopt},
        {"https:etc/passwd", std::nullopt},
        {"https:///etc/passwd", std::nullopt},
        {"http://user@/x", std::nullopt},
        {"https://:443/", std::nullopt},
        {"https://[::1/", std::nullopt},
        // Mail fields: to, cc, bcc, subject and body (as a mail program reads their names:
        // decoded, in any letter case) are kept in order; every other field is dropped, however
        // its name is written.
        {"mailto:a@example.com?attach=/etc/passwd", "mailto:a@example.com"},
        {"mailto:a@example.com?subject=hi&Attachment=%2Fetc%2Fpasswd&body=x&ATTACH=~/.ssh/id",
         "mailto:a@example.com?subject=hi&body=x"},
        {"mailto:a@example.com?%61ttach=/etc/passwd&cc=b@example.com",
         "mailto:a@example.com?cc=b@example.com"},
        {"mailto:a@example.com?attachments=1&attach", "mailto:a@example.com"},
        {"mailto:a@example.com?attach%00=/etc/passwd", "mailto:a@example.com"},
        {"mailto:a@example.com?attach%20=/etc/passwd&body=x", "mailto:a@example.com?body=x"},
        {"mailto:a@example.com?%20attach=/etc/passwd", "mailto:a@example.com"},
        {"mailto:a@example.com?;attach=/etc/passwd", "mailto:a@example.com"},
        {"mailto:a@example.com&attach=/etc/passwd", "mailto:a@example.com"},
        {"mailto:a@example.com&subject=hi&attach=/etc/passwd", "mailto:a@example.com?subject=hi"},
        {"mailto:a@example.com?in-reply-to=%3Cid%3E&X-Mailer=x&&=", "mailto:a@example.com"},
        {"mailto:?To=a@example.com&CC=b@example.com&Bcc=c@example.com&SUBJECT=S%20s&bOdY=B&%74o=d",
         "mailto:?To=a@example.com&CC=b@example.com&Bcc=c@example.com&SUBJECT=S%20s&bOdY=B&%74o=d"},
        // A semicolon that a mail program might take for a field's end stands for itself.
        {"mailto:a@example.com?subject=hi;attach=/etc/passwd",
         "mailto:a@example.com?subject=hi%3Battach=/etc/passwd"},
        {"mailto:a@example.com;attach=/etc/passwd", "mailto:a@example.com%3Battach=/etc/passwd"},
        // Other schemes, nothing after the colon, too long.
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"ftp://example.com", std::nullopt},
        {"app://localhost/index.html", std::nullopt},
        {"/usr/bin/xterm", std::nullopt},
        {"https:", std::nullopt},
        {" https://example.com", std::nullopt},
        {"", std::nullopt},
        {"smb://host/share", std::nullopt},
        {"data:text/html,x", std::nullopt},
        {longest + "a", std::nullopt},
        {"https://example.com/" + std::string(1 << 20, 'a'), std::nullopt},
    };
    // Cuts a result to 80 characters for failure messages, so the megabyte-long case does not
    // flood the log.
    const auto shown = [](const std::optional<std::string>& link) {
        return link ? link->substr(0, 80) : "(refused)";
    };
    for (const auto& [url, expected] : cases) {
        auto link = desktop::link_to_open(url);
        // Turns whatever link_to_open answers into an optional string, so a refusal compares equal
        // to std::nullopt and a kept link compares with its expected text.
        auto got = link ? std::optional(*link) : std::nullopt;
        // EXPECT_TRUE on the comparison, rather than EXPECT_EQ, keeps gtest from printing both
        // values whole; the message prints them cut to 80 characters instead.
        EXPECT_TRUE(got == expected) << url.substr(0, 80) << " gave " << shown(got);
    }
}

// Each refusal names the link and why, except an overlong one, which is named only by its length:
// the last case is 20 + (1 << 20) = 1048596 bytes, against the 8192-byte limit.
TEST(LinkOpening, RefusedBeforeAnythingStarts) {
    const std::pair<std::string, std::string> cases[] = {
        {"file:///etc/passwd",
         "refused to open file:///etc/passwd: only https, http, mailto and tel links are opened"},
        {"https:/etc/passwd", "refused to open https:/etc/passwd: a web link needs a host"},
        {"https://example.com/" + std::string(1 << 20, 'a'),
         "refused to open a link of 1048596 bytes: links are at most 8192 bytes long"},
    };
    for (const auto& [url, refusal] : cases) {
        auto opened = desktop::open_url(url);
        // ASSERT stops the case before error() is called on a result that holds a value.
        ASSERT_FALSE(opened) << url.substr(0, 80);
        EXPECT_EQ(opened.error(), refusal);
    }
}

}  // namespace
