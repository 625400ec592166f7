// The Tarn60 page of the real program over an emulated Tarn60: a binding on the Fn layer and a
// key's travel, synced and saved, end up in what the keyboard keeps; a preset made of them goes
// out and comes back in through the program's own file dialogs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "larkspire/cbor.hpp"
#include "larkspire/keymap.hpp"
#include "quillon/keycode.hpp"
#include "quillon_configurator/device_preset.hpp"
#include "support/driven_app.hpp"

namespace {

using namespace quillon_configurator::testing;
using quillon::keycode::KeyCode;
using quillon::keycode::KeyValue;
namespace preset_file = quillon_configurator::device_preset;

constexpr const char* kVersion = "0.1.3";
// The key bound on the Fn layer (its normal binding is the digit 2), and the key whose travel
// changes: press point 8 % becomes 20 %, which the keyboard stores in half percent.
constexpr std::size_t kBoundKey = 2;
constexpr std::size_t kTravelKey = 5;
constexpr int kPress = 20;
const KeyValue kBinding = KeyValue::keyboard(KeyCode::E);

class Tarn60PageTest : public DrivenApp {
  protected:
    void TearDown() override {
        if (session_ && HasFailure()) keep_picture("page-tarn60-failed");
        DrivenApp::TearDown();
    }

    void start_tarn60() {
        start(json::array(
            {emulated_device("tarn60", 0xFB01, "Tarn60", kVersion, "TK0000000001", 1)}));
    }

    static std::string key(std::size_t index) {
        return ".tarn-key[data-index=\"" + std::to_string(index) + "\"]";
    }
    /// The key's text on the page, blanks folded.
    std::string key_text(std::size_t index) {
        return page()
            .execute(
                "const k = document.querySelector(arguments[0]);"
                "return k ? k.innerText.replace(/\\s+/g, ' ').trim() : null",
                {key(index)})
            .dump();
    }
    void wait_key_text(std::size_t index, const std::string& text) {
        std::string last;
        ASSERT_TRUE(eventually([&] { return (last = key_text(index)) == json(text).dump(); },
                               std::chrono::seconds(20)))
            << "key " << index << " shows " << last << ", wanted " << text;
    }
    void mode(int m) { page().click(page().wait_for(".mode-" + std::to_string(m))); }

    /// The program's kept preset list, as text.
    std::string kept_presets() {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / "data", ec)) {
            if (e.path().filename() != ".device.presets.dat") continue;
            std::ifstream in(e.path());
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        return {};
    }

    /// The preset manager's entries: [name, device name] each.
    json presets_listed() {
        return page().execute(
            "return [...document.querySelectorAll('.preset-entry')].map((e) =>"
            " [e.querySelector('.preset-name').innerText.trim(),"
            "  e.querySelector('.preset-device').innerText.trim()])");
    }

    /// A click of the session's mouse at a point of the page's viewport.
    void click_at(int x, int y) {
        pointer(json::array({
            {{"type", "pointerMove"}, {"duration", 0}, {"origin", "viewport"}, {"x", x}, {"y", y}},
            {{"type", "pointerDown"}, {"button", 0}},
            {{"type", "pointerUp"}, {"button", 0}},
        }));
    }
    void pointer(const json& moves) {
        page().command("POST", "/actions",
                       {{"actions", json::array({{{"type", "pointer"},
                                                  {"id", "mouse"},
                                                  {"parameters", {{"pointerType", "mouse"}}},
                                                  {"actions", moves}}})}});
        page().command("DELETE", "/actions");
    }

    /// Drags the palette entry showing `label` onto the key, with the session's mouse.
    void drag_onto(const std::string& label, std::size_t index) {
        const auto found = page().command(
            "POST", "/elements",
            {{"using", "xpath"},
             {"value",
              "//div[contains(concat(' ', @class, ' '), ' key-option ')][normalize-space(.)=" +
                  json(label).dump() + "]"}});
        ASSERT_FALSE(found.empty()) << "no palette entry " << label;
        const std::string from = found[0].begin().value().get<std::string>();
        const std::string to = page().wait_for(key(index));
        const auto at = [](const std::string& element) {
            return json{{"element-6066-11e4-a52e-4f735466cecf", element}};
        };
        const json moves = json::array({
            {{"type", "pointerMove"}, {"duration", 0}, {"origin", at(from)}, {"x", 0}, {"y", 0}},
            {{"type", "pointerDown"}, {"button", 0}},
            {{"type", "pointerMove"},
             {"duration", 50},
             {"origin", "pointer"},
             {"x", 10},
             {"y", 10}},
            {{"type", "pointerMove"}, {"duration", 100}, {"origin", at(to)}, {"x", -5}, {"y", -5}},
            {{"type", "pointerMove"}, {"duration", 50}, {"origin", at(to)}, {"x", 0}, {"y", 0}},
            {{"type", "pointerUp"}, {"button", 0}},
        });
        pointer(moves);
    }

    /// Answers the program's file dialog titled `title` as a user would: the dialog gets the
    /// keyboard, the path is typed in its name field (save) or its location field (open), and
    /// Return accepts it. Tests sharing the display take turns at the keyboard; a window of
    /// another test that takes the focus meanwhile stops the typing, which starts again.
    void answer_file_dialog(const std::string& title, const std::filesystem::path& path) {
        const long pid = page().program_pid().value_or(0);
        ASSERT_NE(pid, 0);
        const KeySym field = title == "Open File" ? XK_l : XK_a;  // location field, select all
        std::optional<TopLevel> dialog;
        ASSERT_TRUE(eventually([&] { return (dialog = x_.find(title, pid)).has_value(); }))
            << "no dialog " << title;
        const auto turn = x_.input_turn();
        ASSERT_TRUE(*turn) << "no turn at the keyboard";
        for (int attempt = 0; attempt < 5; ++attempt) {
            x_.focus(dialog->id);
            if (!eventually([&] { return x_.has_focus(dialog->id); }, std::chrono::seconds(2)))
                continue;
            if (x_.chord({XK_Control_L, field}, dialog->id) && x_.type(path.string(), dialog->id) &&
                x_.chord({XK_Return}, dialog->id) &&
                eventually([&] { return !x_.find(title, pid); }, std::chrono::seconds(10))) {
                return;
            }
        }
        FAIL() << "the dialog " << title << " stayed open";
    }

    static std::optional<larkspire::cbor::Device> saved_config(const json& flash) {
        const auto blob = bytes(flash["key_config"]);
        auto device = larkspire::cbor::device_from_cbor(blob);
        if (!device) return std::nullopt;
        return *device;
    }
};

TEST_F(Tarn60PageTest, FnBindingAndTravelReachTheKeyboardAndAPresetMakesTheRoundTrip) {
    start_tarn60();
    ASSERT_FALSE(HasFatalFailure());
    connect(0, kVersion);
    ASSERT_FALSE(HasFatalFailure());
    page().wait_for(".page-keyboard " + key(63));
    wait_key_text(0, "15 8 ↓ 8 ↑");
    ASSERT_FALSE(HasFatalFailure());
    const auto [width, height] = keep_picture("page-tarn60");
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, 750);
    const json before = flash()["key_config"];

    // The Fn layer: the palette entry dragged onto the key binds it there only.
    mode(1);
    page().click(page().wait_for(".switch-layer"));
    wait_key_text(kBoundKey, "F2");
    drag_onto("E", kBoundKey);
    wait_key_text(kBoundKey, "E");
    ASSERT_FALSE(HasFatalFailure());
    page().click(page().wait_for(".switch-layer"));
    wait_key_text(kBoundKey, "2");

    // The travel of one key.
    mode(0);
    page().click(page().wait_for(key(kTravelKey)));
    page().wait_for(".press-field");
    set_field(".press-field", std::to_string(kPress));
    wait_key_text(kTravelKey, "15 " + std::to_string(kPress) + " ↓ 8 ↑");
    ASSERT_FALSE(HasFatalFailure());

    // Values at the safe side of every threshold are saved right after the sync.
    click_button("Sync Config");
    wait_status("Configuration synchronized successfully");
    ASSERT_FALSE(HasFatalFailure());
    std::optional<larkspire::cbor::Device> saved;
    ASSERT_TRUE(eventually([&] {
        const json now = flash();
        return now["key_config"] != before && (saved = saved_config(now)).has_value();
    })) << flash().dump();
    const auto layers = larkspire::keymap::unpack(saved->key_map);
    const auto defaults = larkspire::keymap::default_layers();
    auto expected_fn = defaults.fn;
    expected_fn[kBoundKey] = kBinding;
    EXPECT_EQ(layers.fn, expected_fn);
    EXPECT_EQ(layers.normal, defaults.normal);
    EXPECT_EQ(layers.normal[kBoundKey], KeyValue::keyboard(KeyCode::Kb2));
    EXPECT_EQ(saved->key_configs[kTravelKey].press_percentage, 2 * kPress);
    EXPECT_EQ(saved->key_configs[kTravelKey].release_percentage, 16);
    EXPECT_EQ(saved->key_configs[kTravelKey].dead_zone, 30);
    EXPECT_EQ(saved->key_configs[0].press_percentage, 16);

    // A preset of the page's configuration, exported through the save dialog.
    page().click(page().wait_for(".preset-card"));
    click_button("Save current preset");
    json listed;
    ASSERT_TRUE(eventually([&] { return (listed = presets_listed()).size() == 1; }));
    const std::string name = listed[0][0].get<std::string>();
    ASSERT_EQ(name.rfind("preset-", 0), 0u) << name;
    EXPECT_EQ(listed[0][1], "Tarn60");
    click_button("Export");
    const auto file = dir_ / "exported.tcg";
    answer_file_dialog("Save File", file);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(file); }));
    std::optional<preset_file::DevicePreset> exported;
    ASSERT_TRUE(eventually([&] {
        std::ifstream in(file);
        auto read = preset_file::read(std::string(std::istreambuf_iterator<char>(in), {}));
        if (read) exported = *read;
        return exported.has_value();
    }));
    EXPECT_EQ(exported->name, name);
    EXPECT_EQ(exported->device.device_name, "Tarn60");
    ASSERT_TRUE(exported->config.key_layers && exported->config.key_layers->size() == 2);
    EXPECT_EQ((*exported->config.key_layers)[1].keys.at(kBoundKey), kBinding);
    EXPECT_EQ((*exported->config.key_layers)[0].keys.at(kBoundKey),
              KeyValue::keyboard(KeyCode::Kb2));
    ASSERT_TRUE(exported->config.key_configs && exported->config.key_configs->size() == 64);
    EXPECT_EQ((*exported->config.key_configs)[kTravelKey].press_percentage, 2 * kPress);

    // Gone from the kept list; on the page the Fn binding cleared and the travel changed.
    EXPECT_TRUE(kept_presets().find(exported->id) != std::string::npos);
    click_button("Delete");
    page().wait_for(".preset-manager .no-presets");
    EXPECT_TRUE(eventually([&] { return kept_presets().find(exported->id) == std::string::npos; }));
    click_at(15, 400);  // beside the manager, which closes it
    ASSERT_TRUE(eventually([&] { return !page().find(".preset-manager").has_value(); }));
    mode(1);
    page().click(page().wait_for(".switch-layer"));
    wait_key_text(kBoundKey, "E");
    page().click(page().wait_for(key(kBoundKey)));
    click_button("确定");
    wait_key_text(kBoundKey, "");
    mode(0);
    page().click(page().wait_for(key(kTravelKey)));
    set_field(".press-field", "30");
    wait_key_text(kTravelKey, "15 30 ↓ 8 ↑");
    ASSERT_FALSE(HasFatalFailure());

    // Imported through the open dialog: listed and kept as it was exported; applying it brings
    // back its binding and its travel.
    page().click(page().wait_for(".preset-card"));
    click_button("Import preset");
    answer_file_dialog("Open File", file);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(eventually([&] { return !(listed = presets_listed()).empty(); }));
    EXPECT_EQ(listed, json::array({json::array({name, "Tarn60"})}));
    EXPECT_TRUE(eventually([&] { return kept_presets().find(exported->id) != std::string::npos; }));
    page().click(page().wait_for(".preset-entry"));
    ASSERT_TRUE(eventually([&] { return !page().find(".preset-manager").has_value(); }));
    wait_key_text(kTravelKey, "15 " + std::to_string(kPress) + " ↓ 8 ↑");
    mode(1);
    wait_key_text(kBoundKey, "E");
    EXPECT_EQ(session_->err().find("panicked"), std::string::npos) << session_->err();
}

}  // namespace
