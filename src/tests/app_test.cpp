// The configurator as a whole: started as its users start it, on the test's display and on a
// session bus of the test's own (with the device emulator preloaded where devices matter).

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "quillon_configurator/single_instance.hpp"
#include "support/child.hpp"
#include "support/private_bus.hpp"
#include "support/x11.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillon_configurator::testing;
using ::testing::HasSubstr;
using ::testing::Not;

// kMainTitle is the main window's title. kDialogTitle is the crash report dialog's title, which
// the panic tests wait for.
constexpr const char* kMainTitle = "Quillon Configurator v2";
constexpr const char* kDialogTitle = "Quillon Configurator";

// A file that cannot be opened, such as another user's /proc entry, yields an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class AppTest : public ::testing::Test {
  protected:
    // Each test gets its own temporary directory, used as the child's data home and working
    // directory, so logs and data never collide between tests.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
        char tmpl[] = "/tmp/quillon-app-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "data");
        ASSERT_TRUE(x_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // The child uses the test's private bus and data directory. LOG_LEVEL is removed so that the
    // program's default log level applies.
    ChildOptions options(const char* program = QC_APP) {
        ChildOptions o;
        o.argv = {program};
        o.env = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                 {"XDG_DATA_HOME", (dir_ / "data").string()},
                 {"NO_AT_BRIDGE", "1"},
                 {"ASAN_OPTIONS", "detect_leaks=0"},
                 {"UBSAN_OPTIONS", std::string("print_stacktrace=1:halt_on_error=1:suppressions=") +
                                       QC_UBSAN_SUPPRESSIONS}};
        o.unset = {"LOG_LEVEL"};
        o.cwd = dir_;
        return o;
    }
    std::unique_ptr<Child> start(const ChildOptions& o, const std::string& tag) {
        return std::make_unique<Child>(o, dir_, tag);
    }
    // The log location under XDG_DATA_HOME that the rotation and log checks inspect.
    fs::path log_dir() const { return dir_ / "data" / "quillon.configurator.v2" / "logs"; }

    // Asks the private bus whether the single-instance name has an owner, waiting at most 5000 ms.
    // Any failure counts as not owned, so callers simply poll again.
    bool owns_single_instance_name() {
        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
            bus_.address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (c == nullptr) return false;
        const std::string name =
            quillon_configurator::single_instance::bus_name("quillon.configurator.v2");
        GVariant* r = g_dbus_connection_call_sync(
            c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (r != nullptr) {
            g_variant_get(r, "(b)", &owned);
            g_variant_unref(r);
        }
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
        return owned;
    }

    // The main window of the running first instance is up; the windows of other tests on the
    // shared display are told apart by the process's own output.
    void wait_until_running(Child& app) {
        // Owning the name shows that start-up got through the single-instance claim. Polling also
        // stops if the child exits, and the next assertion then reports it.
        ASSERT_TRUE(eventually([&] { return owns_single_instance_name() || !app.running(); }))
            << app.err();
        ASSERT_TRUE(app.running()) << app.err();
    }

    PrivateBus bus_;
    XDisplay x_;
    fs::path dir_;
};

TEST_F(AppTest, StartsWithTheMainWindowAndTheRendererSwitchSet) {
    // An oversized log file from earlier runs is moved aside under a dated name.
    fs::create_directories(log_dir());
    // A log file of 50,001 bytes is expected to be renamed unchanged, with a fresh logs.log
    // created beside it.
    std::ofstream(log_dir() / "logs.log", std::ios::binary) << std::string(50'001, 'x');
    auto o = options();
    o.env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "0";
    auto app = start(o, "app");
    wait_until_running(*app);
    ASSERT_TRUE(eventually([&] { return x_.find(kMainTitle, app->pid()).has_value(); }))
        << app->err();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(log_dir()))
        names.push_back(e.path().filename());
    // "logs.log" sorts before "logs_..." because '.' comes before '_', so names[0] is the new file
    // and names[1] is the rotated one.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_THAT(
        names[1],
        ::testing::MatchesRegex(
            "logs_20[0-9][0-9]-[01][0-9]-[0-3][0-9]_[0-2][0-9]-[0-5][0-9]-[0-6][0-9]\\.log"));
    EXPECT_EQ(fs::file_size(log_dir() / names[1]), 50'001u);
    EXPECT_EQ(names[0], "logs.log");

    // The web view's processes inherit the process's environment as start-up left it.
    bool seen = false;
    ASSERT_TRUE(eventually([&] {
        // Scans every process for a web process on this test's own bus, so web processes started
        // by other tests are skipped.
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string environ = read_file(entry.path() / "environ");
            const std::string cmdline = read_file(entry.path() / "cmdline");
            if (cmdline.find("WebKitWebProcess") == std::string::npos) continue;
            if (environ.find(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus_.address()) ==
                std::string::npos)
                continue;
            seen = true;
            // The 33-character needle includes the NUL that ends each environ entry, so the value
            // must be exactly "1", even though the test started the app with "0".
            return environ.find(std::string("WEBKIT_DISABLE_DMABUF_RENDERER=1\0", 33)) !=
                   std::string::npos;
        }
        return false;
    })) << "web process seen: "
        << seen;
}

TEST_F(AppTest, SecondStartHandsOverAndLeavesWindowsAndLogAlone) {
    auto first = start(options(), "first");
    wait_until_running(*first);
    ASSERT_TRUE(eventually([&] { return x_.find(kMainTitle, first->pid()).has_value(); }))
        << first->err();
    // The window snapshot and the log marker below are used to show that the second start changes
    // neither.
    const auto windows_before = x_.windows();
    std::ofstream(log_dir() / "logs.log", std::ios::app) << "marker\n";
    const std::string log_before = read_file(log_dir() / "logs.log");

    auto o = options();
    // The second start has extra arguments and a different working directory, and it must exit 0
    // once it has handed over.
    o.argv = {QC_APP, "a", "b"};
    o.cwd = "/tmp";
    auto second = start(o, "second");
    EXPECT_EQ(second->wait(), 0) << second->err();

    // The line the first instance prints for the handover: the package, the argv debug list and
    // the caller's working directory.
    const std::string line =
        std::string("QuillonConfiguratorForV2, [\"") + QC_APP + "\", \"a\", \"b\"], /tmp\n";
    EXPECT_TRUE(eventually([&] { return first->out().find(line) != std::string::npos; }))
        << first->out();

    // From a directory that no longer exists: an empty working directory.
    fs::create_directories(dir_ / "gone");
    auto g = options();
    g.cwd = dir_ / "gone";
    // The child starts in a directory that is removed, so working_directory returns an empty
    // string and the line ends with ", ".
    g.remove_cwd = true;
    auto third = start(g, "third");
    EXPECT_EQ(third->wait(), 0) << third->err();
    const std::string empty_cwd = std::string("QuillonConfiguratorForV2, [\"") + QC_APP + "\"], \n";
    EXPECT_TRUE(eventually([&] { return first->out().find(empty_cwd) != std::string::npos; }))
        << first->out();

    EXPECT_TRUE(first->running());
    EXPECT_EQ(read_file(log_dir() / "logs.log"), log_before);
    // Exactly one log file remains, so neither later start rotated the log.
    EXPECT_EQ(std::distance(fs::directory_iterator(log_dir()), fs::directory_iterator()), 1);
    // Our windows are as they were (not shown, raised, moved or resized).
    const auto windows_after = x_.windows();
    for (const auto& w : windows_before) {
        // Only the first instance's windows are compared, because the display is shared with other
        // tests.
        if (w.pid != first->pid()) continue;
        EXPECT_THAT(windows_after, ::testing::Contains(w));
    }
}

TEST_F(AppTest, StartUpFailuresEndWith101BeforeAnyWindow) {
    struct Case {
        const char* name;
        std::function<void(ChildOptions&)> setup;
        const char* report;
    };
    // Each case must fail before the window system is used and exit with status 101, with its
    // message on stderr.
    const Case cases[] = {
        {"no HID subsystem", [](ChildOptions& o) { o.env["LD_PRELOAD"] = QC_NO_HID_PRELOAD; },
         "cannot initialise the HID library: no HID subsystem"},
        {"log directory cannot be created",
         [this](ChildOptions& o) {
             // A regular file used as XDG_DATA_HOME makes creating the log directory beneath it
             // fail.
             std::ofstream(dir_ / "file") << "x";
             o.env["XDG_DATA_HOME"] = (dir_ / "file").string();
         },
         "error while running the application: cannot create the log directory"},
        {"unparsable session bus address",
         [](ChildOptions& o) { o.env["DBUS_SESSION_BUS_ADDRESS"] = "no bus here"; },
         "error while running the application: cannot parse the session bus address"},
        {"empty session bus address",
         [](ChildOptions& o) { o.env["DBUS_SESSION_BUS_ADDRESS"] = ""; },
         "error while running the application: cannot parse the session bus address"},
    };
    for (const auto& c : cases) {
        auto o = options();
        c.setup(o);
        o.env["QUILLON_TEST_MARK"] = c.name;
        auto app = start(o, "failing");
        EXPECT_EQ(app->wait(), 101) << c.name << ": " << app->err();
        EXPECT_THAT(app->err(), HasSubstr(c.report)) << c.name;
        // It never reached the window system: the GUI toolkit starts after every failing step.
        EXPECT_THAT(app->err(), Not(HasSubstr("Gtk"))) << c.name;
    }
}

// The test parameter names where the panic happens: "gui" or "worker".
class PanicTest : public AppTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PanicTest, ReportDialogAndStatus1) {
    // Runs the panic check program instead of the app, with the same environment.
    auto o = options(QC_PANIC_CHECK);
    o.env["QUILLON_TEST_PANIC"] = GetParam();
    auto app = start(o, "panicking");
    wait_until_running(*app);

    // The dialog is up and the process waits for the user.
    std::optional<TopLevel> dialog;
    ASSERT_TRUE(eventually([&] {
        dialog = x_.find(kDialogTitle, app->pid());
        return dialog.has_value() || !app->running();
    })) << app->err();
    ASSERT_TRUE(dialog.has_value()) << app->err();
    EXPECT_TRUE(app->running());
    // A panic requested as "gui" is reported on the main thread, and any other value on a worker
    // thread.
    const std::string thread = std::string(GetParam()) == "gui" ? "main" : "worker";
    EXPECT_THAT(app->err(), HasSubstr("The application panicked (crashed).\nMessage:  "));
    EXPECT_THAT(app->err(), HasSubstr("Thread:   " + thread + "\n"));
    EXPECT_THAT(app->err(), HasSubstr("Backtrace (most recent call last):\n"));

    x_.request_close(dialog->id);
    // Closing the report dialog ends the process with status 1.
    EXPECT_EQ(app->wait(), 1) << app->err();
}

INSTANTIATE_TEST_SUITE_P(Threads, PanicTest, ::testing::Values("worker", "gui"));

// The real program over the preloaded device emulator: the interface lists the emulated devices
// in its 800 x 600 main window.
TEST_F(AppTest, MainWindowListsTheEmulatedDevices) {
    // Needs the interface build, and it swaps in the device emulator with a two-device scenario.
    if (!QC_HAS_UI) GTEST_SKIP() << "built without the interface";
    auto o = options();
    o.env["LOG_LEVEL"] = "debug";
    o.env["LD_PRELOAD"] = QC_HIDEMU_PRELOAD;
    o.env["HIDEMU_SCENARIO"] = QC_SCENARIO_DIR "/two_devices.json";
    // Cleared so that the LOG_LEVEL set above reaches the child instead of being removed.
    o.unset.clear();
    Child app(o, dir_, "app");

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
        // The two-device scenario should produce one probe line for hidraw0 and one for hidraw1.
        return (out.find("Addr: /dev/hidraw0") != std::string::npos &&
                out.find("Addr: /dev/hidraw1") != std::string::npos) ||
               !app.running();
    })) << app.out();
    ASSERT_TRUE(app.running()) << app.out() << app.err();
    EXPECT_EQ(app.err().find("panicked"), std::string::npos) << app.err();

    // A picture of the page for the record, once the answer has been drawn.
    if (const char* output = std::getenv("QUILLON_TEST_OUTPUT"); output != nullptr) {
        // Waits two seconds so the list is drawn before ImageMagick's import captures the window.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        fs::create_directories(output);
        const std::string shot = (fs::path(output) / "app-device-list.png").string();
        const std::string cmd =
            "import -window " + std::to_string(main->id) + " '" + shot + "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // Closing the last window ends the process normally.
    x_.request_close(main->id);
    // Waits at most 30 seconds. An empty result means the process was still running.
    const auto status = app.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "still running after its window was closed";
    EXPECT_EQ(*status, 0) << app.err();
}

}  // namespace
