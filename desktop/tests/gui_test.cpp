// The desktop layer as a whole, under a display: a main page and a second page in a child window,
// three commands (echo answered on the calling thread, one answered later from a worker, one
// failing), events both ways, window operations, the shared store, refused links and navigation,
// calls nested too deep, a message taller than the screen, dialogs answered from the keyboard, a
// screenshot, and the exit status when the last window closes. The pages run the checks and
// report them through the "harness" command; the process exits 0 only when every check passed.

#include <desktop/app.hpp>
#include <desktop/dialog.hpp>

#include <quillon/log.hpp>

#include <gtk/gtk.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <webkit2/webkit2.h>

#include "child.hpp"
#include "snapshot.hpp"
#include "x11.hpp"

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace desktop_test {
desktop::AssetTable test_pages();
}

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string kCorrupt = "{\"language\": \"en\", broken";
fs::path g_data;
bool g_answering = false;
std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> g_lines;
std::vector<std::string> g_native_failures;  // GUI thread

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

// Answers every dialog that shows up, as a user would: OK or Yes; a save dialog with a file name
// in the data directory.
gboolean answer_dialogs(gpointer) {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        auto* widget = GTK_WIDGET(l->data);
        if (!GTK_IS_DIALOG(widget) || !gtk_widget_get_visible(widget)) continue;
        // Give a dialog a moment, as a user would: the file chooser loads its folder first.
        auto ticks = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "ticks")) + 1;
        g_object_set_data(G_OBJECT(widget), "ticks", GINT_TO_POINTER(ticks));
        if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && ticks == 2) {
            auto* chooser = GTK_FILE_CHOOSER(widget);
            gtk_file_chooser_set_current_folder(chooser, g_data.c_str());
            gtk_file_chooser_set_current_name(chooser, "preset.tcg");
        } else if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && ticks == 8) {
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
        } else if (GTK_IS_MESSAGE_DIALOG(widget) && ticks == 2) {
            auto* dialog = GTK_DIALOG(widget);
            bool question = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_YES) != nullptr;
            gtk_dialog_response(dialog, question ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
        }
    }
    g_list_free(all);
    return G_SOURCE_CONTINUE;
}

// The first label inside a widget, depth first.
GtkLabel* find_label(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return GTK_LABEL(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkLabel* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l && !found; l = l->next)
        found = find_label(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
}

// A message far taller than the screen (a long backtrace): once the dialog has been on the screen
// a moment, where its OK button ends up on the screen, the dialog's height and whether the text
// was kept as given and can be selected; then OK.
void long_message(const desktop::Reply& reply) {
    std::string text = "Unexcepted Error\xEF\xBC\x9A\npanicked at src/a.cpp:1:2:\nboom\n";
    for (int i = 0; i < 150; ++i)
        text += "  " + std::to_string(i) + ": frame_" + std::to_string(i) +
                "\n             at /src/file.cpp:" + std::to_string(i) + "\n";
    desktop::MessageOptions options;
    options.title = "Long message";
    options.text = text;
    desktop::message_async(options, [] {});
    struct Watch {
        desktop::Reply reply;
        std::string text;
        int ticks = 0;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
            auto& watch = *static_cast<Watch*>(data);
            auto* dialog = toplevel("Long message");
            if (++watch.ticks > 200) {
                watch.reply.reject("the long message did not show");
                return G_SOURCE_REMOVE;
            }
            // Shown, then a moment for its size to settle.
            if (!dialog || !gtk_widget_get_mapped(GTK_WIDGET(dialog))) return G_SOURCE_CONTINUE;
            auto shown = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), "shown")) + 1;
            g_object_set_data(G_OBJECT(dialog), "shown", GINT_TO_POINTER(shown));
            if (shown < 6) return G_SOURCE_CONTINUE;

            GdkRectangle screen;
            gdk_monitor_get_geometry(
                gdk_display_get_monitor(gtk_widget_get_display(GTK_WIDGET(dialog)), 0), &screen);
            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(dialog)), &x, &y);
            auto* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            int bx = 0, by = 0;
            gtk_widget_translate_coordinates(ok, GTK_WIDGET(dialog), 0,
                                             gtk_widget_get_allocated_height(ok), &bx, &by);
            auto* label =
                find_label(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)));
            watch.reply.resolve({{"screen", screen.y + screen.height},
                                 {"top", y},
                                 {"height", gtk_widget_get_allocated_height(GTK_WIDGET(dialog))},
                                 {"okBottom", y + by},
                                 {"textKept", label && gtk_label_get_text(label) == watch.text},
                                 {"selectable", label && gtk_label_get_selectable(label)}});
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            return G_SOURCE_REMOVE;
        },
        new Watch{reply, text}, [](gpointer data) { delete static_cast<Watch*>(data); });
}

// Dialogs answered from the keyboard through the window system, as a user does: a message at
// Return, keypad Enter or Space, a question at Return; then a key typed on the main window. Each
// dialog gets the keyboard (tests sharing the display take turns at it); a dialog the key leaves
// open is closed by hand after a while and answers "stayed open". Answered from a worker thread,
// which waits on the window system while the GUI thread runs the dialogs.
void dialog_keys(desktop::App& app, const desktop::Reply& reply) {
    std::thread([&app, reply] {
        using quillon_configurator::testing::eventually;
        using quillon_configurator::testing::XDisplay;
        struct Row {
            const char* name;
            bool question;
            KeySym key;
        };
        const Row rows[] = {
            {"message, Return", false, XK_Return},
            {"message, keypad Enter", false, XK_KP_Enter},
            {"message, Space", false, XK_space},
            {"question, Return", true, XK_Return},
        };
        XDisplay x;
        const auto turn = x.input_turn();
        if (!x || !*turn) return void(reply.reject("no turn at the display's keyboard"));
        const long pid = ::getpid();
        json answers = json::object();
        for (const auto& row : rows) {
            const std::string title = std::string("Keys: ") + row.name;
            auto answer = std::make_shared<std::promise<std::string>>();
            auto answered = answer->get_future();
            if (row.question) {
                desktop::AskOptions o;
                o.title = title;
                o.text = "Answer with a key";
                desktop::ask_async(o,
                                   [answer](bool yes) { answer->set_value(yes ? "yes" : "no"); });
            } else {
                desktop::MessageOptions o;
                o.title = title;
                o.text = "Close with a key";
                desktop::message_async(o, [answer] { answer->set_value("closed"); });
            }
            std::optional<quillon_configurator::testing::TopLevel> dialog;
            if (!eventually([&] { return (dialog = x.find(title, pid)).has_value(); },
                            std::chrono::seconds(10)))
                return void(reply.reject(title + " did not show"));
            // Another window may take the focus before the key comes: then it goes again. A
            // dialog that had the key and stayed open still has the focus: no second try then.
            bool pressed = false;
            for (int attempt = 0; attempt < 5; ++attempt) {
                x.focus(dialog->id);
                if (!eventually([&] { return x.has_focus(dialog->id); }, std::chrono::seconds(2)) ||
                    !x.chord({row.key}, dialog->id))
                    continue;
                pressed = true;
                if (answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready ||
                    x.has_focus(dialog->id))
                    break;
            }
            if (!pressed) return void(reply.reject(title + " never had the keyboard"));
            if (answered.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                answers[row.name] = "stayed open";
                app.post([title] {
                    if (auto* open = toplevel(title.c_str()))
                        gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_DELETE_EVENT);
                });
                if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
                    return void(reply.reject(title + " did not close"));
            } else {
                answers[row.name] = answered.get();
            }
            // Gone from the screen before the next one comes.
            eventually([&] { return !x.find(title, pid); }, std::chrono::seconds(10));
        }
        const auto main = x.find("Desktop layer test window", pid);
        bool typed = false;
        for (int attempt = 0; main && attempt < 5 && !typed; ++attempt) {
            x.focus(main->id);
            typed = eventually([&] { return x.has_focus(main->id); }, std::chrono::seconds(2)) &&
                    x.chord({XK_x}, main->id);
        }
        reply.resolve({{"answers", answers}, {"typed", typed}});
    }).detach();
}

void screenshot(std::function<void()> then) {
    auto* window = toplevel("Desktop layer test window");
    if (!window) fail("main window not found for the screenshot");
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
    desktop_test::snapshot(view, "desktop_gui_test.png",
                           [then = std::move(then)](const desktop_test::SnapshotResult& file) {
                               if (!file) fail(file.error());
                               std::printf("desktop_gui_test: screenshot %s\n", file->c_str());
                               then();
                           });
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
    // Each event refused for its nesting left a warning.
    std::size_t dropped = 0;
    for (const auto& line : g_lines->last_formatted())
        if (line.find("event \"deep\" from window \"main\" dropped: nested deeper than 128 "
                      "levels") != std::string::npos)
            ++dropped;
    if (dropped != 3)
        g_native_failures.push_back(std::to_string(dropped) + " warnings of dropped events");
    if (read_file(g_data / "corrupt.dat") != kCorrupt) fail("the corrupt store file was changed");
    auto shared = json::parse(read_file(g_data / "shared.dat"), nullptr, false);
    if (shared.value("written-by", "") != "second" || shared.value("answered-by", "") != "main")
        fail("shared.dat holds " + shared.dump());
    for (const auto& f : g_native_failures)
        std::printf("  FAIL %s\n", f.c_str());
    if (!passed || !g_native_failures.empty()) fail("a check failed");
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
    } else if (action == "long-message") {
        long_message(reply);
    } else if (action == "dialog-keys") {
        dialog_keys(app, reply);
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
    } else if (action == "ask-on-gui") {
        // Blocking on the GUI thread itself: the dialog runs in a nested loop.
        desktop::AskOptions question;
        question.text = "Continue here?";
        reply.resolve(desktop::ask(question));
    } else if (action == "save-from-worker") {
        std::thread([reply] {
            desktop::FileDialogOptions options;
            options.filters = {{"Nimbo Config File", {"tcg"}}};
            auto path = desktop::save_file(options);
            reply.resolve(path ? json(path->string()) : json());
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

    g_lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    quillon::log::sinks()->add_sink(g_lines);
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
                if (reply.reject("late") || !reply.answered())
                    app.post([] { g_native_failures.push_back("a second answer was taken"); });
            }).detach();
        } else if (call.name == "race") {
            // Many threads answer at once: exactly one answer is taken.
            auto wins = std::make_shared<std::atomic<int>>(0);
            auto left = std::make_shared<std::atomic<int>>(8);
            for (int i = 0; i < 8; ++i)
                std::thread([&app, reply, wins, left, i] {
                    if (reply.resolve(i)) ++*wins;
                    if (--*left == 0 && *wins != 1)
                        app.post([] { g_native_failures.push_back("racing answers"); });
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
