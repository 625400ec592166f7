// The studio firmware update under a display: the native file dialog (answered as a user would),
// the progress window over the main window (title, 440 x 65, a child of "main", "main" disabled
// while it is open and enabled again when it closes), its screenshot, the "progress-update"
// events and the flash of the emulated bootloader. The process exits 0 only when all held.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "../../sorrel_studio_iap/tests/hex_text.hpp"
#include "file_dialog_answer.hpp"
#include "hidemu/bootloaders.hpp"
#include "hidemu/hidemu.hpp"
#include "quillon_configurator/desktop_firmware_ui.hpp"
#include "slot_double.hpp"
#include "snapshot.hpp"

namespace quillon_test {
// The web pages the test app serves for its windows.
desktop::AssetTable firmware_pages();
}

namespace {

namespace fs = std::filesystem;
namespace qc = quillon_configurator;
using nlohmann::json;

// The application address the emulated bootloader is built with, and where the hex image is
// placed.
constexpr std::uint32_t kApp = 0x0800'4000;
constexpr const char* kMainTitle = "Quillon Configurator v2";
// Global so that the GLib timeout holding a pointer to g_dialog, and the posted callbacks that
// read it, never outlive it.
fs::path g_file;
quillon_test::FileDialogAnswer g_dialog;

// Prints the reason and ends at once with status 1 through _exit, skipping destructors and exit
// handlers. It works from the watchdog thread and from inside GTK callbacks.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "firmware_gui_test: FAILED: %s\n", why.c_str());
    std::fflush(nullptr);
    ::_exit(1);
}

// Logs each check as "ok" or "FAIL"; the first failure ends the process.
void check(bool ok, const std::string& what) {
    std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) fail(what);
}

// The byte written at image offset i, modulo 256. fill(1) = 29, and fill(512) = (14848 + 1) mod
// 256 = 1, so later pages differ from the first.
std::uint8_t fill(std::size_t i) {
    return static_cast<std::uint8_t>(i * 29 + (i >> 9));
}

// The last visible top-level window with exactly this title, or null. Hidden windows with the same
// title are skipped.
GtkWindow* toplevel(const std::string& title) {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WINDOW(l->data);
    }
    g_list_free(all);
    return found;
}

/// Records the events it sends.
struct RecordingUi : qc::DesktopFirmwareUi {
    using DesktopFirmwareUi::DesktopFirmwareUi;
    std::mutex m;
    std::vector<json> progress;
    // Keeps each "progress-update" payload before passing the event on, so the checks can compare
    // the sequence. The update runs on the worker thread, so the push happens under the mutex.
    qc::error::Result<void> emit(std::string_view event, const json& payload) override {
        {
            std::lock_guard lock(m);
            if (event == "progress-update") progress.push_back(payload);
        }
        return DesktopFirmwareUi::emit(event, payload);
    }
};

// Saves a PNG of the web view that fills the window, then calls `then`. Any snapshot error ends
// the test; errors prefixed "snapshot: " end it without the "FAIL" line.
void screenshot(GtkWindow* window, std::function<void()> then) {
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
    if (!WEBKIT_IS_WEB_VIEW(view)) fail("the progress window holds no web view");
    desktop_test::snapshot(view, "firmware_progress_window.png",
                           [then = std::move(then)](const desktop_test::SnapshotResult& file) {
                               if (!file && file.error().starts_with("snapshot: "))
                                   fail(file.error());
                               check(file.has_value(), "screenshot written to " +
                                                           (file ? file->string() : file.error()));
                               then();
                           });
}

/// Waits until the window's page has loaded, then calls `then`.
void when_loaded(GtkWindow* window, std::function<void()> then) {
    // Heap-allocated because GLib only carries a pointer. The timeout frees it once the page has
    // loaded.
    struct Wait {
        GtkWindow* window;
        std::function<void()> then;
    };
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Wait*>(data);
            auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w->window)));
            // Polls every 20 ms while the view is still loading.
            if (webkit_web_view_is_loading(view)) return G_SOURCE_CONTINUE;
            std::unique_ptr<Wait> done(w);
            done->then();
            return G_SOURCE_REMOVE;
        },
        new Wait{window, std::move(then)});
}

}  // namespace

// Runs a real application window, answers the file dialog, flashes the emulated bootloader from a
// worker thread, then checks the windows, the events and the flash on the GUI thread.
int main() {
    // A watchdog: if the test has not ended within 90 s, it fails and exits.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(90));
        fail("timed out");
    }).detach();

    // A fresh directory, used as the data home so the app writes no files outside it, and holding
    // the hex file.
    char base[] = "/tmp/quillon-fw-gui-XXXXXX";
    if (!mkdtemp(base)) fail("mkdtemp");
    setenv("XDG_DATA_HOME", base, 1);
    g_file = fs::path(base) / "firmware.hex";
    // 3 × 2048 + 700 = 6844 bytes: three full 2048-byte pages and a fourth holding 700 bytes.
    const std::size_t size = 3 * 2048 + 700;
    std::ofstream(g_file, std::ios::binary) << hex_text::image(kApp, size, fill) + hex_text::kEnd;

    // Serves the studio bootloader protocol on the emulated /dev/hidraw0. The client opens that
    // path through the real HID transport.
    auto bootloader = std::make_shared<hidemu::StudioBootloader>(kApp);
    auto device = hidemu::add_device(hidemu::studio_bootloader_spec("/dev/hidraw0", "GUI0001"));
    device.set_responder(bootloader);
    TestSlot<qc::StudioClient> slot;
    auto opened = qc::device::HidDevice::open_path("/dev/hidraw0");
    if (!opened) fail("cannot open the emulated bootloader");
    slot.client.emplace(std::move(*opened));

    desktop::Config config;
    config.product_name = "QuillonConfiguratorForV2";
    config.version = "1.2.0";
    config.identifier = "quillon.firmware.test";
    config.assets = quillon_test::firmware_pages();
    desktop::WindowConfig main_window;
    main_window.label = "main";
    main_window.url = "index.html";
    main_window.title = kMainTitle;
    config.windows.push_back(main_window);

    desktop::App app(std::move(config));
    RecordingUi ui(app);
    std::thread worker;
    // Setup runs on the GUI thread. The dialog answer is polled every 50 ms from there, while the
    // update blocks on the worker until the dialog is answered.
    app.on_setup([&](desktop::App& a) {
        g_dialog.path = g_file;
        g_timeout_add(50, quillon_test::answer_file_dialog, &g_dialog);
        worker = std::thread([&] {
            auto result = qc::update_firmware_call(slot, ui);
            // The result is copied into the posted callback, so every check below runs on the GUI
            // thread, after the update has returned.
            a.post([&, result] {
                check(g_dialog.answered && g_dialog.action == GTK_FILE_CHOOSER_ACTION_OPEN,
                      "the file was chosen in an open dialog");
                check(g_dialog.filter_name == "Firmware File",
                      "the dialog filters \"Firmware File\"");
                check(result.has_value() && *result, "the update answers true");
                std::vector<json> want;
                // Four parts give four write steps of 22.5 up to 90, then four check steps of 2.5
                // up to 100.
                for (const double p : {22.5, 45.0, 67.5, 90.0, 92.5, 95.0, 97.5, 100.0})
                    want.emplace_back(p);
                check(ui.progress == want, "progress-update 22.5 ... 100");
                // Flash past the file's 6844 bytes stays erased (0xFF) up to the end of the fourth
                // page.
                std::vector<std::uint8_t> expected(4 * 2048, 0xFF);
                for (std::size_t i = 0; i < size; ++i)
                    expected[i] = fill(i);
                check(bootloader->read(kApp, 4 * 2048) == expected, "the flash holds the file");

                GtkWindow* main = toplevel(kMainTitle);
                GtkWindow* progress = toplevel(std::string(qc::ProgressWindow::kTitle));
                check(main != nullptr, "the main window is open");
                check(progress != nullptr, "the progress window is open, with its title");
                check(gtk_window_get_transient_for(progress) == main, "it is a child of main");
                int w = 0, h = 0;
                gtk_window_get_size(progress, &w, &h);
                check(w == 440 && h == 65,
                      "it is 440 x 65 (" + std::to_string(w) + " x " + std::to_string(h) + ")");
                check(!gtk_window_get_resizable(progress) && !gtk_window_get_deletable(progress),
                      "it is neither resizable nor closable");
                // The main window must still be disabled while the progress window is shown.
                check(!gtk_widget_get_sensitive(GTK_WIDGET(main)), "main is disabled");
                // The screenshot waits for the progress page to finish loading, so it shows the
                // page and not a blank view.
                when_loaded(progress, [&, progress] {
                    screenshot(progress, [&] {
                        a.close_window("progress");
                        // Posted, so the checks see the state after the close has been handled.
                        a.post([&] {
                            check(toplevel(std::string(qc::ProgressWindow::kTitle)) == nullptr,
                                  "the progress window closed");
                            GtkWindow* m = toplevel(kMainTitle);
                            check(m && gtk_widget_get_sensitive(GTK_WIDGET(m)),
                                  "main is enabled again");
                            // The worker thread has already posted its result and has nothing left
                            // to do. Detaching keeps the joinable std::thread from calling
                            // std::terminate when main's locals are destroyed.
                            worker.detach();
                            std::printf("firmware_gui_test: passed\n");
                            std::fflush(nullptr);
                            a.close_window("main");  // the last window: the process ends with 0
                        });
                    });
                });
            });
        });
    });
    // Returns when the last window closes; any failure has already exited with 1.
    return app.run();
}
