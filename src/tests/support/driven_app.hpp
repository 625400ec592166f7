#pragma once
// The real program over the preloaded device emulator, driven through its own main window by a
// WebDriver session: a private session bus, a data folder of the test's own, and emulated devices
// whose saved blobs show in flash files (one per device) the test reads back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/private_bus.hpp"
#include "support/webdriver.hpp"
#include "support/x11.hpp"

namespace quillon_configurator::testing {

class DrivenApp : public ::testing::Test {
  protected:
    using json = nlohmann::json;
    static constexpr const char* kMainTitle = "Quillon Configurator v2";

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
        if (!QC_HAS_UI) GTEST_SKIP() << "built without the interface";
        char tmpl[] = "/tmp/quillon-driven-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::create_directories(dir_ / "data");
        ASSERT_TRUE(x_);
    }
    void TearDown() override {
        if (session_ && HasFailure()) {
            std::cerr << "--- program output ---\n"
                      << session_->out() << "--- program errors ---\n"
                      << session_->err();
        }
        session_.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    /// The scenario entry of one emulated device at /dev/hidraw0 that reports `name` and
    /// `version`, answered by `responder`, on the maker's vendor id.
    static json emulated_device(const char* responder, unsigned product_id, const char* name,
                                const std::string& version, const char* serial = "QK0000000001",
                                int interface_number = 0) {
        return {{"path", "/dev/hidraw0"},     {"vendor_id", 0x5D3Eu},
                {"product_id", product_id},   {"interface_number", interface_number},
                {"serial", serial},           {"product", name},
                {"responder", responder},     {"device_name", name},
                {"firmware_version", version}};
    }

    /// Starts the program over these emulated devices (scenario entries; each gets a flash file,
    /// see flash()) and waits until the device list shows them all.
    void start(json devices) {
        for (std::size_t i = 0; i < devices.size(); ++i)
            devices[i]["flash_file"] = flash_path(i).string();
        const auto scenario = dir_ / "scenario.json";
        std::ofstream(scenario) << json{{"devices", devices}}.dump(2);

        ChildOptions o;
        o.env = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                 {"XDG_DATA_HOME", (dir_ / "data").string()},
                 {"HOME", dir_.string()},
                 {"NO_AT_BRIDGE", "1"},
                 {"LOG_LEVEL", "debug"},
                 {"HIDEMU_SCENARIO", scenario.string()},
                 {"ASAN_OPTIONS", "detect_leaks=0"},
                 {"UBSAN_OPTIONS", std::string("print_stacktrace=1:halt_on_error=1:suppressions=") +
                                       QC_UBSAN_SUPPRESSIONS}};
        o.cwd = dir_;
        session_ = std::make_unique<WebDriverSession>(
            o, dir_, QC_APP, std::map<std::string, std::string>{{"LD_PRELOAD", QC_HIDEMU_PRELOAD}});
        const std::size_t count = devices.size();
        ASSERT_TRUE(eventually([&] {
            return session_->execute("return document.querySelectorAll('.device-list-item').length")
                       .get<std::size_t>() >= count;
        })) << session_->out();
    }

    WebDriverSession& page() { return *session_; }

    std::filesystem::path flash_path(std::size_t device) const {
        return dir_ / ("flash-" + std::to_string(device) + ".json");
    }
    /// What the emulated device keeps: {"key_config": hex or null, "light_config": …}.
    json flash(std::size_t device = 0) const {
        std::ifstream in(flash_path(device));
        return in ? json::parse(in, nullptr, false) : json();
    }
    static std::vector<std::uint8_t> bytes(const json& hex) {
        std::vector<std::uint8_t> out;
        if (!hex.is_string()) return out;
        const std::string text = hex.get<std::string>();
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
            out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        return out;
    }

    /// The status line (the message box of the page's header).
    std::string status() {
        return session_
            ->execute(
                "const m = document.querySelector('#msgbox');"
                "return m ? m.innerText : ''")
            .get<std::string>();
    }
    /// Waits until the status line shows `text`.
    void wait_status(const std::string& text,
                     std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::string last;
        ASSERT_TRUE(eventually(
            [&] {
                last = status();
                return last.find(text) != std::string::npos;
            },
            bound))
            << "status: " << last << "\nwanted: " << text;
    }

    /// Clicks the button whose text is exactly `text`.
    void click_button(const std::string& text) {
        const std::string script =
            "const want = arguments[0];"
            "for (const b of document.querySelectorAll('button'))"
            "  if (b.innerText.trim() === want && b.offsetParent !== null) return true;"
            "return false";
        ASSERT_TRUE(eventually([&] { return page().execute(script, {text}).get<bool>(); }))
            << "no button " << text;
        // A button fading in (a pop-up's) is not displayed yet.
        const std::string xpath_text = json(text).dump();
        std::optional<std::string> shown;
        ASSERT_TRUE(eventually(
            [&] {
                const auto found =
                    page().command("POST", "/elements",
                                   {{"using", "xpath"},
                                    {"value", "//button[normalize-space(.)=" + xpath_text + "]"}});
                for (const auto& e : found) {
                    const std::string id = e.begin().value().get<std::string>();
                    if (page().command("GET", "/element/" + id + "/displayed").get<bool>()) {
                        shown = id;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(20)))
            << "no displayed button " << text;
        page().click(*shown);
    }

    /// Replaces the text of the input inside `css` and leaves it, as a user does: to the end,
    /// erase, type, Tab.
    void set_field(const std::string& css, const std::string& text) {
        const std::string input = page().wait_for(css + " input");
        page().click(input);
        std::string keys = "\uE010";  // End
        for (std::size_t n = page().property(input, "value").size(); n > 0; --n)
            keys += "\uE003";                        // Backspace
        page().type(input, keys + text + "\uE004");  // Tab
        EXPECT_EQ(page().property(input, "value"), text) << css;
    }

    /// Connects to the listed device `index` with its connect button.
    void connect(std::size_t index, const std::string& version) {
        const std::string button = page().wait_for(".device-list-item:nth-child(" +
                                                   std::to_string(index + 1) + ") .connect-button");
        page().click(button);
        wait_status("Device connected, firmware version: " + version);
    }

    /// Keeps a picture of the main window (as the window system draws it, at its real size)
    /// in the test output, when there is one; the window's size.
    std::pair<int, int> keep_picture(const std::string& name) {
        const auto pid = session_->program_pid();
        std::optional<TopLevel> main;
        EXPECT_TRUE(
            eventually([&] { return (main = x_.find(kMainTitle, pid.value_or(0))).has_value(); }));
        if (!main) return {0, 0};
        // Tests share the display: our window is raised first, and tests take turns at it.
        if (const char* output = std::getenv("QUILLON_TEST_OUTPUT"); output != nullptr) {
            const auto turn = x_.input_turn();
            x_.raise(main->id);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last frame
            std::filesystem::create_directories(output);
            const std::string shot = (std::filesystem::path(output) / (name + ".png")).string();
            const std::string cmd =
                "import -window " + std::to_string(main->id) + " '" + shot + "' 2>/dev/null";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        return {main->width, main->height};
    }

    PrivateBus bus_;
    XDisplay x_;
    std::filesystem::path dir_;
    std::unique_ptr<WebDriverSession> session_;
};

}  // namespace quillon_configurator::testing
