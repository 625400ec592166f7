// The configurator as its users see it at start: the real program over the preloaded device
// emulator, on the test's display and a session bus of the test's own, with the interface
// listing the emulated devices in its 800 x 600 main window.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/child.hpp"
#include "support/private_bus.hpp"
#include "support/x11.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillon_configurator::testing;

constexpr const char* kMainTitle = "Quillon Configurator v2";

class AppDeviceListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
        if (!QC_HAS_UI) GTEST_SKIP() << "built without the interface";
        char tmpl[] = "/tmp/quillon-devices-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "data");
        ASSERT_TRUE(x_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    ChildOptions options(const std::string& scenario) {
        ChildOptions o;
        o.argv = {QC_APP};
        o.env = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                 {"XDG_DATA_HOME", (dir_ / "data").string()},
                 {"NO_AT_BRIDGE", "1"},
                 {"LOG_LEVEL", "debug"},
                 {"LD_PRELOAD", QC_HIDEMU_PRELOAD},
                 {"HIDEMU_SCENARIO", scenario},
                 {"ASAN_OPTIONS", "detect_leaks=0"},
                 {"UBSAN_OPTIONS", std::string("print_stacktrace=1:halt_on_error=1:suppressions=") +
                                       QC_UBSAN_SUPPRESSIONS}};
        o.cwd = dir_;
        return o;
    }

    PrivateBus bus_;
    XDisplay x_;
    fs::path dir_;
};

TEST_F(AppDeviceListTest, MainWindowListsTheEmulatedDevices) {
    Child app(options(QC_SCENARIO_DIR "/two_devices.json"), dir_, "app");

    // The interface shows the main window once it has started.
    std::optional<TopLevel> main;
    ASSERT_TRUE(eventually([&] {
        main = x_.find(kMainTitle, app.pid());
        return main.has_value() || !app.running();
    })) << app.err();
    ASSERT_TRUE(main.has_value()) << app.out() << app.err();
    EXPECT_EQ(main->width, 800);
    EXPECT_EQ(main->height, 600);

    // The device page asked for the device list: every emulated device was probed by name.
    ASSERT_TRUE(eventually([&] {
        const std::string out = app.out();
        return (out.find("Addr: /dev/hidraw0") != std::string::npos &&
                out.find("Addr: /dev/hidraw1") != std::string::npos) ||
               !app.running();
    })) << app.out();
    ASSERT_TRUE(app.running()) << app.out() << app.err();
    EXPECT_EQ(app.err().find("panicked"), std::string::npos) << app.err();

    // A picture of the page for the record, once the answer has been drawn.
    if (const char* output = std::getenv("QUILLON_TEST_OUTPUT"); output != nullptr) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        fs::create_directories(output);
        const std::string shot = (fs::path(output) / "app-device-list.png").string();
        const std::string cmd =
            "import -window " + std::to_string(main->id) + " '" + shot + "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // Closing the last window ends the process normally.
    x_.request_close(main->id);
    const auto status = app.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "still running after its window was closed";
    EXPECT_EQ(*status, 0) << app.err();
}

}  // namespace
