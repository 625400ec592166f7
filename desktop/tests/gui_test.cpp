// The desktop layer as a whole, under a display: a main page and a second page in a child window,
// three commands (echo answered on the calling thread, one answered later from a worker, one
// failing), events both ways, window operations, the shared store, refused links and navigation,
// a screenshot, and the exit status when the last window closes. The pages run the checks and
// report them through the "harness" command; the process exits 0 only when every check passed.

#include <desktop/app.hpp>
#include <desktop/dialog.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace desktop_test {
desktop::AssetTable test_pages();
}

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string kCorrupt = "{\"language\": \"en\", broken";
fs::path g_data;
bool g_answering = false;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "desktop_gui_test: FAILED: %s\n", why.c_str());
    std::fflush(nullptr);
    ::_exit(1);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

GtkWindow* toplevel(const char* title) {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && std::string(t) == title) found = GTK_WINDOW(l->data);
    }
    g_list_free(all);
    return found;
}

// Answers every message dialog that shows up (OK or Yes), as a user would.
gboolean answer_dialogs(gpointer) {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            auto* dialog = GTK_DIALOG(l->data);
            bool question = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_YES) != nullptr;
            gtk_dialog_response(dialog, question ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
        }
    g_list_free(all);
    return G_SOURCE_CONTINUE;
}

void screenshot(std::function<void()> then) {
    auto* window = toplevel("Desktop layer test window");
    if (!window) fail("main window not found for the screenshot");
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
    auto* pending = new std::function<void()>(std::move(then));
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void()>> next(static_cast<std::function<void()>*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!surface) fail(std::string("snapshot: ") + (error ? error->message : "none"));
            const char* out = std::getenv("QUILLON_TEST_OUTPUT");
            fs::path dir = out && *out ? fs::path(out) : fs::current_path();
            fs::create_directories(dir);
            auto file = dir / "desktop_gui_test.png";
            if (cairo_surface_write_to_png(surface, file.c_str()) != CAIRO_STATUS_SUCCESS)
                fail("cannot write " + file.string());
            cairo_surface_destroy(surface);
            std::printf("desktop_gui_test: screenshot %s\n", file.c_str());
            (*next)();
        },
        pending);
}

void finish(desktop::App& app, const json& args, const desktop::Reply& reply) {
    bool passed = !args.contains("error");
    for (const auto& r : args.value("results", json::array())) {
        std::printf("  %s %s\n", r.value("ok", false) ? "ok  " : "FAIL",
                    r.value("name", "").c_str());
        if (!r.value("ok", false)) {
            passed = false;
            std::printf("       %s\n", r["detail"].dump().c_str());
        }
    }
    if (args.contains("error")) std::printf("  page error: %s\n", args["error"].dump().c_str());
    if (args.value("results", json::array()).size() < 25) passed = false;
    if (read_file(g_data / "corrupt.dat") != kCorrupt) fail("the corrupt store file was changed");
    auto shared = json::parse(read_file(g_data / "shared.dat"), nullptr, false);
    if (shared.value("written-by", "") != "second" || shared.value("answered-by", "") != "main")
        fail("shared.dat holds " + shared.dump());
    if (!passed) fail("a page check failed");
    reply.resolve(nullptr);
    screenshot([&app] {
        // A worker still running must not keep the process alive once the last window is closed.
        std::thread([] {
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }).detach();
        app.close_window("main");
    });
}

void harness(desktop::App& app, const json& args, const desktop::Reply& reply) {
    std::string action = args.value("action", "");
    if (action == "hello") {
        reply.resolve(true);
    } else if (action == "window-state") {
        auto* w = toplevel(args.value("label", "") == "main" ? "Desktop layer test window"
                                                             : "Second window");
        if (!w) return void(reply.reject("no such window"));
        int width = 0, height = 0;
        gtk_window_get_size(w, &width, &height);
        reply.resolve({{"visible", gtk_widget_get_visible(GTK_WIDGET(w)) != 0},
                       {"enabled", gtk_widget_get_sensitive(GTK_WIDGET(w)) != 0},
                       {"width", width},
                       {"height", height},
                       {"windows", app.windows()}});
    } else if (action == "set-dark") {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     args.value("dark", false) ? TRUE : FALSE, nullptr);
        reply.resolve(nullptr);
    } else if (action == "answer-dialogs") {
        if (!g_answering) g_timeout_add(50, answer_dialogs, nullptr);
        g_answering = true;
        reply.resolve(nullptr);
    } else if (action == "ask-from-worker") {
        std::thread([reply] {
            desktop::AskOptions question;
            question.text = "Continue?";
            reply.resolve(desktop::ask(question));
        }).detach();
    } else if (action == "open-child") {
        std::thread([&app, reply] {
            desktop::WindowConfig child;
            child.label = "second";
            child.url = "second.html";
            child.title = "Second window";
            child.width = 320;
            child.height = 120;
            child.parent = "main";
            child.modal = true;
            child.center = true;
            child.resizable = child.minimizable = child.maximizable = child.closable = false;
            child.on_close_requested = [](desktop::App& a) { a.set_enabled("main", true); };
            auto made = app.create_window(child);
            if (!made) return void(reply.reject(made.error()));
            app.set_enabled("main", false);
            app.post([reply] {
                auto* main = toplevel("Desktop layer test window");
                reply.resolve({{"enabled", gtk_widget_get_sensitive(GTK_WIDGET(main)) != 0}});
            });
        }).detach();
    } else if (action == "done") {
        finish(app, args, reply);
    } else {
        reply.reject("unknown harness action " + action);
    }
}

}  // namespace

int main() {
    char base[] = "/tmp/desktop-gui-XXXXXX";
    if (!mkdtemp(base)) fail("mkdtemp");
    setenv("XDG_DATA_HOME", base, 1);
    g_data = fs::path(base) / "desktop.test";
    fs::create_directories(g_data);
    std::ofstream(g_data / "corrupt.dat", std::ios::binary) << kCorrupt;

    desktop::Config config;
    config.product_name = "DesktopTest";
    config.version = "0.0.1";
    config.identifier = "desktop.test";
    config.assets = desktop_test::test_pages();
    desktop::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Desktop layer test window";
    main.visible = false;
    config.windows.push_back(main);
    desktop::Grant grant{{"main", "second"}, {}, true, {}};
    for (const char* key :
         {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
          "plugin:window|set_size", "plugin:window|show", "plugin:window|close",
          "plugin:store|load", "plugin:store|get", "plugin:store|set", "plugin:store|save",
          "plugin:dialog|message", "plugin:shell|open", "plugin:fs|read_file"})
        config.access.allow(key, grant);

    desktop::App app(std::move(config));
    app.on_command([&app](desktop::Call call, desktop::Reply reply) {
        if (call.name == "echo") {
            reply.resolve(call.args);
        } else if (call.name == "later") {
            std::thread([&app, args = call.args, reply] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                app.emit("tick", {{"n", args.value("value", 0)}});
                // Written as text: the members keep this order.
                reply.resolve_text("{\"value\":" + std::to_string(args.value("value", 0)) +
                                   ",\"thread\":\"worker\"}");
            }).detach();
        } else if (call.name == "fail") {
            reply.reject(call.args.value("error", json()));
        } else if (call.name == "harness") {
            harness(app, call.args, reply);
        }
    });
    g_timeout_add_seconds(
        90, [](gpointer) -> gboolean { fail("timed out"); }, nullptr);
    return app.run();
}
