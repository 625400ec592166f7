// The preset file commands under a display with the real native dialogs, answered as a user
// would: save (the proposed name cleaned, the filter), save under a typed name, open, cancel
// both, and a save into a folder where nothing can be written. The process exits 0 only when
// all held.

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "desktop/app.hpp"
#include "file_dialog_answer.hpp"
#include "larkspire/cbor.hpp"
#include "quillon_configurator/cmdpreset.hpp"
#include "quillon_configurator/desktop_file_dialogs.hpp"

namespace {

namespace fs = std::filesystem;
namespace qc = quillon_configurator;
using quillon_test::FileDialogAnswer;

// _exit skips stdio flushing and atexit handlers, so every stream is flushed first. The process
// then ends with 1 from whichever thread failed, without unwinding the GUI loop.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "preset_gui_test: FAILED: %s\n", why.c_str());
    std::fflush(nullptr);
    ::_exit(1);
}

// Prints an ok or FAIL line for each check, and the first failure ends the whole process.
void check(bool ok, const std::string& what) {
    std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) fail(what);
}

// An answer that picks path, or that cancels the dialog when given nullopt.
FileDialogAnswer choosing(std::optional<fs::path> path) {
    FileDialogAnswer answer;
    answer.path = std::move(path);
    return answer;
}

// Runs `command` on a worker thread while the GUI thread answers its dialog with `answer`.
template <class Command>
auto with_dialog(desktop::App& app, FileDialogAnswer& answer, Command command) {
    // Runs on the GUI thread. The 50 ms timeout lets the dialog appear before answer_file_dialog
    // answers it and records what it saw in answer. answer is captured by reference, so it must
    // outlive the command.
    app.post([&answer] { g_timeout_add(50, quillon_test::answer_file_dialog, &answer); });
    auto result = command();
    check(answer.answered, "the dialog was shown and answered");
    check(answer.filter_name == "Nimbo Config File", "the dialog filters \"Nimbo Config File\"");
    return result;
}

}  // namespace

int main() {
    // Watchdog: if any dialog is never answered, the process fails after 90 seconds instead of
    // hanging.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(90));
        fail("timed out");
    }).detach();

    char base[] = "/tmp/quillon-preset-gui-XXXXXX";
    if (!mkdtemp(base)) fail("mkdtemp");
    // Points the toolkit's data folder at the temporary folder, so its recent-files list is
    // written there, not in the user's data folder.
    setenv("XDG_DATA_HOME", base, 1);
    const fs::path dir(base);

    desktop::Config config;
    config.product_name = "QuillonConfiguratorForV2";
    config.version = "1.2.0";
    config.identifier = "quillon.preset.test";
    desktop::WindowConfig main_window;
    main_window.label = "main";
    main_window.title = "Quillon Configurator v2";
    config.windows.push_back(main_window);

    desktop::App app(std::move(config));
    std::thread worker;
    // The dialogs are driven from a worker thread, because the GUI thread must keep running its
    // loop to show and answer them.
    app.on_setup([&](desktop::App& a) {
        worker = std::thread([&] {
            qc::DesktopFileDialogs dialogs;
            const auto keyboard = *larkspire::config::Device::try_from(larkspire::cbor::Device{});
            // A slash and a tab in the name exercise the cleaning of the proposed file name.
            const auto preset = qc::cmdpreset::gen_preset_kb("my/preset\tone", keyboard);
            const fs::path file = dir / "chosen.tcg";

            auto save = choosing(file);
            const auto saved = with_dialog(
                a, save, [&] { return qc::cmdpreset::save_preset_to_file(dialogs, preset); });
            check(save.action == GTK_FILE_CHOOSER_ACTION_SAVE, "a save dialog");
            check(save.proposed_name == "mypresetone.tcg",
                  "the proposed name without / and tab, with the filter's extension");
            // A successful save answers an empty value, which the command's caller sees as null.
            check(saved.has_value(), "the save answers null");
            std::ifstream in(file, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
            // The file must hold exactly the compact JSON from device_preset::write, with nothing
            // added.
            check(text == qc::device_preset::write(preset), "the file holds the preset's JSON");

            // A name the user types is kept as typed.
            const fs::path typed = dir / "typed name";
            auto save_typed = choosing(typed);
            const auto saved_typed = with_dialog(
                a, save_typed, [&] { return qc::cmdpreset::save_preset_to_file(dialogs, preset); });
            // The typed name has no extension, and none is added: the file exists under that exact
            // name and no .tcg twin appears.
            check(saved_typed.has_value() && fs::is_regular_file(typed) &&
                      !fs::exists(dir / "typed name.tcg"),
                  "a typed name without the extension is written as typed");

            auto open = choosing(file);
            const auto loaded =
                with_dialog(a, open, [&] { return qc::cmdpreset::load_preset_from_file(dialogs); });
            check(open.action == GTK_FILE_CHOOSER_ACTION_OPEN, "an open dialog");
            // The outer value is success, the inner one is the chosen file's preset, and it must
            // equal the saved one.
            check(loaded.has_value() && loaded->has_value() && **loaded == preset,
                  "the file loads as the same preset");

            auto cancel_open = choosing(std::nullopt);
            const auto none = with_dialog(
                a, cancel_open, [&] { return qc::cmdpreset::load_preset_from_file(dialogs); });
            check(none.has_value() && !none->has_value(), "a cancelled open answers null");

            auto cancel_save = choosing(std::nullopt);
            const auto cancelled = with_dialog(a, cancel_save, [&] {
                return qc::cmdpreset::save_preset_to_file(dialogs, preset);
            });
            check(cancelled.has_value(), "a cancelled save answers null");

            // /proc/self accepts no new files, so the save must come back as an io error.
            auto unwritable = choosing(fs::path("/proc/self/preset.tcg"));
            const auto refused = with_dialog(
                a, unwritable, [&] { return qc::cmdpreset::save_preset_to_file(dialogs, preset); });
            check(!refused.has_value() && refused.error().tag() == "io",
                  "a save into a folder that cannot be written answers an io error");

            std::printf("preset_gui_test: all checks passed\n");
            std::fflush(nullptr);
            // The toolkit may still be rewriting its recent-files list in there.
            std::error_code ec;
            // Removal errors are ignored. _exit(0) then ends the process from the worker, so
            // app.run never returns on success.
            fs::remove_all(dir, ec);
            ::_exit(0);
        });
        // Detached, because the process always ends from this thread through _exit.
        worker.detach();
    });
    return app.run();
}
