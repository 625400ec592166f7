// What the keypad pages show and where the pointer lands, in the real program's window over
// emulated keypads: the 4-key lighting tab shows exactly the parameters of the viewed mode however
// often the view changes, and a slider changes only its own field on the keypad; on the V3 page
// neither the selected key's tooltip nor a message takes a click meant for what lies beneath.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "quillon4k/cbor.hpp"
#include "support/driven_app.hpp"

namespace {

using namespace quillon_configurator::testing;
using Light = quillon4k::cbor::Light;

const std::string kElement = "element-6066-11e4-a52e-4f735466cecf";

class KeypadViewsTest : public DrivenApp {
  protected:
    void TearDown() override {
        if (session_ && HasFailure()) keep_picture("keypad-views-failed");
        DrivenApp::TearDown();
    }

    void start_keypad(const char* responder, unsigned product_id, const char* name,
                      const char* version) {
        start(json::array({emulated_device(responder, product_id, name, version)}));
    }

    /// The labels of the lighting tab's form items, in the order the page shows them.
    json lighting_labels() {
        return page().execute(
            "return [...document.querySelectorAll('.color-setting .n-form-item')]"
            ".map((i) => i.querySelector('.n-form-item-label').innerText.trim())");
    }
    void wait_lighting_labels(const json& want) {
        json last;
        ASSERT_TRUE(eventually([&] { return (last = lighting_labels()) == want; },
                               std::chrono::seconds(10)))
            << "shown: " << last.dump() << "\nwanted: " << want.dump();
    }

    /// Moves the slider of the form item labelled `label` one step up with the keyboard.
    void step_slider(const std::string& label) {
        const json handle = page().execute(
            "for (const i of document.querySelectorAll('.color-setting .n-form-item'))"
            "  if (i.querySelector('.n-form-item-label').innerText.trim() === arguments[0])"
            "    return i.querySelector('.n-slider-handle-wrapper');"
            "return null",
            {label});
        ASSERT_TRUE(handle.is_object()) << "no slider " << label;
        page().type(handle[kElement].get<std::string>(), "\uE014");  // ArrowRight
    }

    /// Moves the session's mouse to a point of the page's viewport.
    void move_to(double x, double y) {
        page().command(
            "POST", "/actions",
            {{"actions",
              json::array({{{"type", "pointer"},
                            {"id", "mouse"},
                            {"parameters", {{"pointerType", "mouse"}}},
                            {"actions", json::array({{{"type", "pointerMove"},
                                                      {"duration", 50},
                                                      {"origin", "viewport"},
                                                      {"x", static_cast<int>(x)},
                                                      {"y", static_cast<int>(y)}}})}}})}});
        page().command("DELETE", "/actions");
    }
    /// A click of the session's mouse at a point of the page's viewport, as a user makes it.
    void click_at(double x, double y) {
        page().command(
            "POST", "/actions",
            {{"actions",
              json::array(
                  {{{"type", "pointer"},
                    {"id", "mouse"},
                    {"parameters", {{"pointerType", "mouse"}}},
                    {"actions", json::array({{{"type", "pointerMove"},
                                              {"duration", 0},
                                              {"origin", "viewport"},
                                              {"x", static_cast<int>(x)},
                                              {"y", static_cast<int>(y)}},
                                             {{"type", "pointerDown"}, {"button", 0}},
                                             {{"type", "pointerUp"}, {"button", 0}}})}}})}});
        page().command("DELETE", "/actions");
    }
    /// The centre of the element matching `css`, in viewport pixels.
    std::pair<double, double> centre(const std::string& css) {
        const json r = page().execute(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [r.left + r.width / 2, r.top + r.height / 2]",
            {css});
        return {r[0].get<double>(), r[1].get<double>()};
    }
};

// The lighting tab's menu, in its order, and what each viewed mode shows.
struct Viewed {
    const char* entry;
    std::vector<std::string> labels;
};
const std::vector<std::string> kColours = {"Color (K1)", "Color (K2)", "Color (K3)", "Color (K4)"};
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<Viewed> kMenu = {
    {"Solid", kColours + std::vector<std::string>{"Maximum Brightness"}},
    {"Rainbow Gradient", {"Maximum Brightness", "Rainbow Gradient Speed"}},
    {"Rainbow Flow",
     {"Maximum Brightness", "Rainbow Switching Step", "Color Change Rate", "Delay Processing"}},
    {"Rainbow Breathing",
     {"Maximum Brightness", "Breathing Light Maximum Duration (Brightest Point)",
      "Breathing Light Minimum Duration (Dimmest Point)", "Breathing Light Speed"}},
    {"Raindrop Mode", {"Maximum Brightness", "Speed", "Raindrop Chance"}},
    {"Trigger Mode",
     kColours + std::vector<std::string>{"Maximum Brightness", "Brightness Fade Duration",
                                         "Random Color", "Change Color on Press"}},
    {"Speedometer",
     kColours + std::vector<std::string>{"Maximum Brightness", "High-Speed Color",
                                         "Low-Speed Color", "Speedometer Difficulty"}},
};

TEST_F(KeypadViewsTest, LightingTabShowsTheViewedModeAndMovesOnlyItsOwnField) {
    start_keypad("keypad_4k", 0xFE07, "Quillon", "0.1.1");
    ASSERT_FALSE(HasFatalFailure());
    connect(0, "0.1.1");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(eventually([&] { return flash()["light_config"].is_string(); }));
    const Light defaults = quillon4k::cbor::light_from_cbor(bytes(flash()["light_config"])).value();

    page().click(page().wait_for(".tab-switch"));  // "Lighting Configuration"
    wait_lighting_labels(kMenu[0].labels);
    ASSERT_FALSE(HasFatalFailure());
    const auto items = [&] {
        return page()
            .execute("return document.querySelectorAll('.color-setting .n-form-item').length")
            .get<std::size_t>();
    };
    const std::size_t solid_items = items();

    // Every mode viewed right after every other one.
    std::size_t current = 0;
    std::size_t switches = 0;
    const auto view = [&](std::size_t m) {
        if (m == current) return;
        page().click(page().wait_for(".mode-menu-item:nth-child(" + std::to_string(m + 1) + ")"));
        current = m;
        ++switches;
        SCOPED_TRACE(kMenu[m].entry);
        wait_lighting_labels(kMenu[m].labels);
    };
    for (std::size_t from = 0; from < kMenu.size(); ++from) {
        for (std::size_t to = 0; to < kMenu.size(); ++to) {
            if (to == from) continue;
            view(from);
            ASSERT_FALSE(HasFatalFailure());
            view(to);
            ASSERT_FALSE(HasFatalFailure());
        }
    }
    view(0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(switches, 40u);
    EXPECT_EQ(items(), solid_items);

    // Solid, raindrop, speedometer: the difficulty slider is the difficulty.
    view(4);
    view(6);
    ASSERT_FALSE(HasFatalFailure());
    step_slider("Speedometer Difficulty");
    ASSERT_FALSE(HasFatalFailure());
    click_button("Sync Config");
    wait_status("Configuration synchronized successfully");
    ASSERT_FALSE(HasFatalFailure());
    const auto light_changed = [&] {
        return flash()["light_config"].is_string() &&
               quillon4k::cbor::light_from_cbor(bytes(flash()["light_config"])).value() != defaults;
    };
    ASSERT_TRUE(eventually(light_changed, std::chrono::seconds(10)));
    Light want = defaults;
    want.increase_difficulty = static_cast<std::uint8_t>(defaults.increase_difficulty + 1);
    EXPECT_EQ(quillon4k::cbor::debug(
                  quillon4k::cbor::light_from_cbor(bytes(flash()["light_config"])).value()),
              quillon4k::cbor::debug(want));
}

TEST_F(KeypadViewsTest, TooltipAndMessagesLetClicksThrough) {
    start_keypad("keypad_v3", 0xFB02, "QuillonV3", "0.1.3");
    ASSERT_FALSE(HasFatalFailure());
    connect(0, "0.1.3");
    ASSERT_FALSE(HasFatalFailure());
    const auto key = [](const char* id) {
        return std::string(".key[data-key-num=\"") + id + "\"]";
    };
    const auto selected = [&](const char* id) {
        return page().find(key(id) + ".selected").has_value();
    };

    // A second-row key selected with the pointer resting on it: its tooltip shows over the
    // first row, and a click on "X" (hall key 1) still selects that key.
    page().click(page().wait_for(key("h3")));
    ASSERT_TRUE(eventually([&] { return selected("h3"); }, std::chrono::seconds(10)));
    const auto [x3, y3] = centre(key("h3"));
    move_to(x3 + 3, y3 + 3);
    const auto tip_shown = [&] {
        return page()
            .execute(
                "return [...document.querySelectorAll('.n-tooltip')]"
                ".some((t) => t.innerText.includes('Click to bind key'))")
            .get<bool>();
    };
    ASSERT_TRUE(eventually(tip_shown, std::chrono::seconds(10)));
    const auto [x, y] = centre(key("h1"));
    click_at(x, y);
    EXPECT_TRUE(eventually([&] { return selected("h1"); }, std::chrono::seconds(20)))
        << "the click on X did not select it";
    // Away from the key, the tooltip goes.
    click_at(5, 300);
    EXPECT_TRUE(eventually([&] { return !tip_shown(); }, std::chrono::seconds(20)));

    // A message over a header button: the button still takes the click.
    page().click(page().wait_for(key("o0")));
    ASSERT_TRUE(eventually(
        [&] {
            return page()
                .execute(
                    "return [...document.querySelectorAll('.n-message')]"
                    ".some((m) => m.innerText.includes('Click again to bind the key'))")
                .get<bool>();
        },
        std::chrono::seconds(10)));
    const json under = page().execute(
        "const m = [...document.querySelectorAll('.n-message')].at(-1).getBoundingClientRect();"
        "for (const b of document.querySelectorAll('.header button:not(#msgbox)')) {"
        "  const r = b.getBoundingClientRect();"
        "  const left = Math.max(r.left, m.left), right = Math.min(r.right, m.right);"
        "  const top = Math.max(r.top, m.top), bottom = Math.min(r.bottom, m.bottom);"
        "  if (left < right && top < bottom)"
        "    return [b.innerText.trim(), (left + right) / 2, (top + bottom) / 2];"
        "}"
        "return null");
    ASSERT_TRUE(under.is_array()) << "no header button under the message";
    SCOPED_TRACE(under.dump());
    // What each header button shows when it takes the click.
    const std::map<std::string, std::string> shows = {
        {"Calibrate Device", "Please press all the keys until the lights"},
        {"Default Values", "Default values retrieved, sync to apply changes"},
        {"Sync Config", "Configuration synchronized successfully"},
    };
    ASSERT_TRUE(shows.contains(under[0].get<std::string>()));
    const std::string want = shows.at(under[0].get<std::string>());
    click_at(under[1].get<double>(), under[2].get<double>());
    EXPECT_TRUE(eventually(
        [&] {
            return page()
                .execute("return document.body.innerText.includes(arguments[0])", {want})
                .get<bool>();
        },
        std::chrono::seconds(20)))
        << "the click on " << under[0] << " did not reach it";
}

}  // namespace
