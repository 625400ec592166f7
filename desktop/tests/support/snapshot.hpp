#pragma once
// Screenshots of a web view for display tests: the visible part of the page, written as a PNG
// into $QUILLON_TEST_OUTPUT (the current directory when unset), then handed to the caller on
// the GUI thread.

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace desktop_test {

/// The written file, or why there is none.
using SnapshotResult = std::expected<std::filesystem::path, std::string>;

/// Takes the visible part of `view` and writes it as `file_name` into the test output folder;
/// `then` gets the file written or the failure.
inline void snapshot(WebKitWebView* view, std::string file_name,
                     std::function<void(const SnapshotResult&)> then) {
    struct Pending {
        std::string file_name;
        std::function<void(const SnapshotResult&)> then;
    };
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!surface) {
                const std::string why =
                    std::string("snapshot: ") + (error ? error->message : "none");
                g_clear_error(&error);
                pending->then(std::unexpected(why));
                return;
            }
            namespace fs = std::filesystem;
            const char* out = std::getenv("QUILLON_TEST_OUTPUT");
            const fs::path dir = out && *out ? fs::path(out) : fs::current_path();
            std::error_code ec;
            fs::create_directories(dir, ec);
            const fs::path file = dir / pending->file_name;
            const bool written =
                cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy(surface);
            if (written)
                pending->then(file);
            else
                pending->then(std::unexpected("cannot write " + file.string()));
        },
        new Pending{std::move(file_name), std::move(then)});
}

}  // namespace desktop_test
