/*
 * These tests check access decisions. The configurator's built-in list is checked per command key,
 * window label and local or foreign origin. Hand-made lists check window patterns, webview
 * patterns and a grant for remote origins, and glob_match is checked against whole labels with "*"
 * and "?".
 */
#include <desktop/access.hpp>
#include <desktop/configurator.hpp>

#include <gtest/gtest.h>

namespace {

using desktop::Caller;

TEST(AccessList, ConfiguratorDecisions) {
    const auto list = desktop::configurator_access_list();
    // The count is pinned, so any grant added to or dropped from the configurator list shows up
    // here.
    EXPECT_EQ(list.size(), 174u);
    struct Case {
        const char* key;
        const char* window;
        bool local;
        bool allowed;
    };
    const Case cases[] = {
        {"plugin:window|set_size", "main", true, true},
        {"plugin:window|set_size", "progress", true, true},
        {"plugin:window|set_size", "other", true, false},
        {"plugin:window|set_size", "main", false, false},  // a foreign page
        {"plugin:window|set_title_bar_style", "main", true, false},
        {"plugin:window|set_title_bar_style", "progress", true, false},
        {"plugin:log|log", "main", true, false},
        {"plugin:log|log", "progress", true, false},
        {"plugin:event|listen", "progress", true, true},
        {"plugin:store|load", "main", true, true},
        {"plugin:dialog|message", "main", true, true},
        {"plugin:shell|open", "main", true, true},
        {"plugin:shell|execute", "progress", true, true},
        {"plugin:opener|open_url", "main", true, true},
        {"plugin:http|fetch", "main", true, true},  // granted twice
        {"plugin:process|exit", "progress", true, true},
        {"plugin:process|exit", "Main", true, false},  // labels match exactly
        {"plugin:fs|remove", "mainx", true, false},
        {"plugin:window|set_siz", "main", true, false},
        {"device_list", "main", true, false},  // application commands are not in the list
    };
    for (const auto& c : cases) {
        // The window label also serves as the webview label, and the origin is the app's local
        // address or a foreign https site.
        Caller caller{c.window, c.window, c.local ? "app://localhost" : "https://example.com",
                      c.local};
        EXPECT_EQ(list.allowed(c.key, caller), c.allowed) << c.key << " from " << c.window;
    }
}

TEST(AccessList, PatternsWebviewsAndRemoteGrants) {
    desktop::AccessList list;
    // Judging by the checks below, a grant holds window patterns, webview patterns, whether local
    // pages qualify, and a pattern for remote origins.
    list.allow("plugin:a|x", {{"child-*"}, {}, true, {}});
    list.allow("plugin:a|y", {{}, {"view?"}, true, {}});
    list.allow("plugin:a|z", {{"main"}, {}, false, "https://*.example.com"});
    auto local = [](const char* window, const char* webview) {
        return Caller{window, webview, "app://localhost", true};
    };
    EXPECT_TRUE(list.allowed("plugin:a|x", local("child-1", "")));
    EXPECT_FALSE(list.allowed("plugin:a|x", local("child", "")));
    EXPECT_TRUE(list.allowed("plugin:a|y", local("w", "view1")));
    // Only the webview pattern counts for this grant: "view?" takes exactly one character, so
    // "view12" fails even though the window label "view1" would fit.
    EXPECT_FALSE(list.allowed("plugin:a|y", local("view1", "view12")));
    // This grant does not cover local pages, so a local caller is refused even from "main".
    EXPECT_FALSE(list.allowed("plugin:a|z", local("main", "main")));
    EXPECT_TRUE(list.allowed("plugin:a|z", {"main", "main", "https://docs.example.com", false}));
    // The host "example.org" does not fit "*.example.com", so the remote caller is refused.
    EXPECT_FALSE(list.allowed("plugin:a|z", {"main", "main", "https://example.org", false}));
}

TEST(Glob, WholeLabelMatch) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"main", "main", true},    {"main", "mainx", false}, {"*", "", true},
        {"m*n", "main", true},     {"m*n", "mains", false},  {"?ain", "main", true},
        {"a*b*c", "aXbYbc", true}, {"", "x", false},         {"*x", "abc", false},
    };
    for (auto [pattern, text, match] : cases)
        EXPECT_EQ(desktop::glob_match(pattern, text), match) << pattern << " " << text;
}

}  // namespace
