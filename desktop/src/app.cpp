/*
 * Runs the desktop application on GTK and WebKit. `run` serves the app scheme from the asset
 * table, opens the configured windows and enters the GTK loop, and the process ends when the last
 * window's destroy handler quits that loop. Each window's bridge script posts JSON calls.
 * `on_call` checks their shape, page origin and depth, then sends "plugin:" names through the
 * access list to `plugin` and others to the command handler, answering through a `Reply` whose
 * sender hops to the GUI thread. Events return through `deliver`, and other threads reach the GUI
 * through `detail::post`.
 */
#include "desktop/app.hpp"

#include "bounded_json.hpp"
#include "desktop/dialog.hpp"
#include "desktop/opener.hpp"
#include "desktop/paths.hpp"
#include "internal.hpp"
#include "store.hpp"

#include <quillon/log.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace desktop {

using nlohmann::json;

namespace {

// Set by the App constructor and cleared by its destructor; static callbacks such as the close
// idle task, `window_widget` and `product_name` reach the application only through these.
App* g_app = nullptr;
App::Impl* g_impl = nullptr;
// `run` writes `g_gui_thread` before setting this flag, so `on_gui_thread` is false until then and
// `post` queues work for the loop.
std::atomic<bool> g_gui_known{false};
std::thread::id g_gui_thread;

// The windowing layer's own messages (refused navigation, windows that cannot be made) go to the
// event-loop target, which the application may filter on its own.
auto logger() {
    return quillon::log::get("desktop::event_loop");
}

// What the layer itself has to say about the pages' calls.
auto bridge_logger() {
    return quillon::log::get("desktop::bridge");
}

// Compact text with invalid UTF-8 in strings replaced instead of throwing, so any value can be
// turned into text for a page.
std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The page's bridge, added to every page of a window before its own scripts run.
constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.__desktopBridge) return;
  const port = window.webkit.messageHandlers.desktop;
  let sink = null;
  const queued = [];
  const invoke = (cmd, args) =>
    port.postMessage(JSON.stringify({ cmd, args: args === undefined ? null : args })).then((text) => {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  const bridge = Object.freeze({
    label: LABEL,
    invoke,
    onEvent(fn) { sink = fn; for (const m of queued.splice(0)) fn(m); },
  });
  Object.defineProperty(window, '__desktopBridge', { value: bridge });
  Object.defineProperty(window, '__desktopDeliver', {
    value: (messages) => { for (const m of messages) { if (sink) sink(m); else queued.push(m); } },
  });
  // Links that open in a new window go to the user's default program instead.
  document.addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || link.target !== '_blank') return;
    const href = link.getAttribute('href') ? link.href : '';
    if (!/^(https?:\/\/|mailto:|tel:)/i.test(href)) return;
    event.preventDefault();
    invoke('plugin:shell|open', { path: href }).catch(() => {});
  }, true);
})();)JS";

bool is_local_uri(std::string_view uri) {
    std::string prefix = std::string(kOrigin) + "/";
    return uri.substr(0, prefix.size()) == prefix || uri == kOrigin;
}

std::string origin_of(std::string_view uri) {
    auto scheme = uri.find("://");
    if (scheme == std::string_view::npos) return std::string(uri.substr(0, uri.find(':')));
    auto end = uri.find('/', scheme + 3);
    return std::string(uri.substr(0, end));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Replies

struct Reply::State {
    // Command name used by the destructor's "not found" rejection; empty for a malformed call.
    std::string name;
    // Flipped by the first answer; `exchange` lets exactly one of several concurrent answers win.
    std::atomic<bool> answered{false};
    // Hands the answer (JSON text) to the page; called at most once.
    std::function<void(bool ok, std::string text)> send;

    // Runs when the last Reply copy is dropped. A call nobody answered, for example one the
    // handler ignored, is still rejected, so the page's promise never stays pending. The `send`
    // check covers a State whose sender was never set.
    ~State() {
        if (!answered.exchange(true) && send)
            send(false, dump(json("Command " + name + " not found")));
    }
};

Reply::Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Each answering member marks the call answered before sending, so a later answer from any thread
// returns false without calling `send`.
bool Reply::resolve(json value) const {
    if (state_->answered.exchange(true)) return false;
    state_->send(true, dump(value));
    return true;
}

bool Reply::reject(json error) const {
    if (state_->answered.exchange(true)) return false;
    state_->send(false, dump(error));
    return true;
}

// Accepted text is sent unchanged, keeping its member order. The call counts as answered even when
// the text is invalid and a rejection goes out instead.
bool Reply::resolve_text(std::string json_text) const {
    if (state_->answered.exchange(true)) return false;
    if (!json::accept(json_text))
        state_->send(false, dump(json("invalid JSON answer")));
    else
        state_->send(true, std::move(json_text));
    return true;
}

bool Reply::reject_text(std::string json_text) const {
    if (state_->answered.exchange(true)) return false;
    // Invalid text is swapped for the JSON string "invalid JSON answer", so the page always
    // receives parseable text.
    if (!json::accept(json_text)) json_text = dump(json("invalid JSON answer"));
    state_->send(false, std::move(json_text));
    return true;
}

bool Reply::answered() const {
    return state_->answered.load();
}

// ---------------------------------------------------------------------------------------------
// Windows

struct Window {
    // Back pointer that lets the GTK callbacks, which receive only the Window, reach the
    // application.
    App::Impl* impl = nullptr;
    WindowConfig config;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
    // Created in `open` and unreferenced in `on_destroy`.
    WebKitUserContentManager* content = nullptr;
    // Maps an event name to the handler ids the page registered with "plugin:event|listen". The
    // map is cleared when a new document commits, because the old page's handlers are gone by
    // then.
    std::map<std::string, std::set<std::int64_t>, std::less<>> listeners;
};

// `windows` is used only on the GUI thread. `labels` mirrors its keys under `labels_mutex`, so
// `has_window` and `windows()` can read it from any thread.
struct App::Impl {
    App& app;
    Config config;
    std::function<void(App&)> setup;
    CommandHandler handler;
    detail::StoreFiles stores;
    WebKitWebContext* web = nullptr;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;  // GUI thread
    mutable std::mutex labels_mutex;
    std::set<std::string, std::less<>> labels;  // mirror of `windows` for other threads
    bool running = false;
    // Driven by a WebDriver session (test builds only): every view is made controllable.
    bool automation = false;

    // `stores` is built from `config.identifier`. This relies on `config` being declared, and
    // therefore initialised, before `stores`.
    Impl(App& a, Config c)
        : app(a), config(std::move(c)), stores(app_data_dir(config.identifier)) {}

    Window* find(std::string_view label) {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    std::expected<void, std::string> open(WindowConfig wc);
    void request_close(Window& w);
    void deliver(Window& w, std::string_view event, const json& payload);
    void on_call(Window& w, JSCValue* value, WebKitScriptMessageReply* reply);
    void plugin(Window& w, const std::string& key, const json& args, const Reply& reply);
    void theme_changed();
    void start_automation();
};

namespace {

// Answers a page's call on the GUI thread, whatever thread `send` runs on.
std::function<void(bool, std::string)> make_sender(WebKitScriptMessageReply* reply,
                                                   JSCContext* context) {
    // Both references are taken now, on the GUI thread, so the reply and context outlive the call
    // even when the handler answers later from another thread. The posted task releases them after
    // answering.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    return [reply, context](bool ok, std::string value) {
        // Wraps the answer for the bridge's `invoke`. Example: ok with value text "5" gives
        // {"ok":true,"value":5}, which resolves the page's promise; an error is thrown there
        // instead.
        std::string answer =
            (ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":") + value + "}";
        // Runs at once on the GUI thread and otherwise queues the answer to the loop, since the
        // WebKit objects are used only there.
        detail::post([reply, context, text = std::move(answer)] {
            JSCValue* result = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    };
}

// Example: "invalid args `width` for command `plugin:window|set_size`: expected a number, found
// string".
std::string invalid_args(std::string_view cmd, std::string_view key, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
           "`: " + std::string(detail);
}

// Reads a required argument of the given JSON kind.
template <class Check>
const json* arg(const json& args, std::string_view cmd, const char* key, Check check,
                const char* kind, const Reply& reply) {
    // Rejects and returns null when args is not an object or lacks the key. Callers chain on the
    // null result, so only the first bad argument of a call is reported.
    if (!args.is_object() || !args.contains(key)) {
        reply.reject(
            invalid_args(cmd, key, "command " + std::string(cmd) + " missing required key " + key));
        return nullptr;
    }
    const json& value = args.at(key);
    if (!check(value)) {
        reply.reject(invalid_args(
            cmd, key, std::string("expected ") + kind + ", found " + value.type_name()));
        return nullptr;
    }
    return &value;
}

const auto is_string = [](const json& v) { return v.is_string(); };
const auto is_number = [](const json& v) { return v.is_number(); };
// Accepts only integer JSON numbers, signed or unsigned, so 1.5 is refused as an id.
const auto is_id = [](const json& v) { return v.is_number_integer() || v.is_number_unsigned(); };
const auto is_any = [](const json&) { return true; };

// Responses are left to WebKit, and requests for a new window are always ignored. A navigation
// goes ahead only to a local URI; any other target is logged and ignored. TRUE tells WebKit the
// decision was made here.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_local_uri(uri)) return FALSE;
    logger()->warn("navigation to {} refused", uri ? uri : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Returning no view refuses every page request for a new web view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document starts without listeners.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->listeners.clear();
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->impl->on_call(*w, value, reply);
    return TRUE;
}

// TRUE stops the close, so a window configured as not closable ignores the user's close. Otherwise
// the close hook runs and FALSE lets GTK destroy the window.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->config.closable) return TRUE;
    if (w->config.on_close_requested) w->config.on_close_requested(w->impl->app);
    return FALSE;
}

// Sets which window-manager functions the frame offers once the GDK window exists. Move is always
// offered, and maximize also requires the window to be resizable.
void on_realize(GtkWidget* widget, gpointer data) {
    auto* w = static_cast<Window*>(data);
    int functions = GDK_FUNC_MOVE;
    if (w->config.resizable) functions |= GDK_FUNC_RESIZE;
    if (w->config.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (w->config.maximizable && w->config.resizable) functions |= GDK_FUNC_MAXIMIZE;
    if (w->config.closable) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

// Runs for every destroyed window, however it closed. The handlers tied to this Window are
// disconnected and the label copied before the erase, because the erase frees `w`. When the last
// window is gone the loop quits, and `run` then ends the process.
void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto* impl = w->impl;
    std::string label = w->config.label;
    g_signal_handlers_disconnect_by_data(w->content, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_object_unref(w->content);
    {
        std::lock_guard lock(impl->labels_mutex);
        impl->labels.erase(label);
    }
    impl->windows.erase(label);
    if (impl->windows.empty()) gtk_main_quit();
}

// Only URIs under the application's origin are resolved against the asset table. An unknown path,
// a foreign URI or a damaged asset is answered 404 "not found".
void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<App::Impl*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    auto found =
        is_local_uri(uri) ? resolve(impl->config.assets, raw_path ? raw_path : "") : std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes;
    if (found) bytes = decompress(*found->asset);
    if (!bytes) {
        static constexpr char text[] = "not found";
        GInputStream* stream = g_memory_input_stream_new_from_data(text, sizeof text - 1, nullptr);
        auto* response = webkit_uri_scheme_response_new(stream, sizeof text - 1);
        webkit_uri_scheme_response_set_status(response, 404, "Not Found");
        webkit_uri_scheme_response_set_content_type(response, "text/plain");
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        logger()->debug("asset {} not found", uri);
        return;
    }
    auto size = static_cast<gint64>(bytes->size());
    // The decompressed bytes move to the heap without a copy. GBytes frees them through its free
    // function when its last reference is released.
    auto* heap = new std::vector<std::uint8_t>(std::move(*bytes));
    GBytes* gbytes = g_bytes_new_with_free_func(
        heap->data(), heap->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    auto* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    std::string type(content_type(found->asset->path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(gbytes);
}

}  // namespace

std::expected<void, std::string> App::Impl::open(WindowConfig wc) {
    if (wc.label.empty() || find(wc.label))
        return std::unexpected("a window labelled \"" + wc.label + "\" exists already");
    GtkWindow* parent = nullptr;
    if (wc.parent) {
        auto* p = find(*wc.parent);
        if (!p) return std::unexpected("no parent window \"" + *wc.parent + "\"");
        parent = GTK_WINDOW(p->widget);
    }
    std::string url =
        std::string(kOrigin) + "/" + (wc.url.starts_with('/') ? wc.url.substr(1) : wc.url);
    // The check looks at the configured url: any url containing "://" is refused, even though it
    // would be composed under the origin above.
    if (wc.url.find("://") != std::string::npos)
        return std::unexpected("window pages must be the application's own: " + wc.url);

    auto w = std::make_unique<Window>();
    w->impl = this;
    w->config = std::move(wc);
    auto& c = w->config;

    w->content = webkit_user_content_manager_new();
    std::string script(kBridgeScript);
    // The label goes in as a JSON string literal, so any label text yields a valid script string;
    // only the first "LABEL" in the script is replaced.
    script.replace(script.find("LABEL"), 5, dump(json(c.label)));
    auto* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, user_script);
    webkit_user_script_unref(user_script);
    // The name "desktop" matches `window.webkit.messageHandlers.desktop` in the bridge script.
    // Each message arrives with a reply object that `on_call` answers.
    g_signal_connect(w->content, "script-message-with-reply-received::desktop",
                     G_CALLBACK(on_script_message), w.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content, "desktop",
                                                                           nullptr);

    // Views are marked as driven by automation only when `start_automation` found an inspector
    // server.
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                           "user-content-manager", w->content,
                                           "is-controlled-by-automation", automation, nullptr));
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
    g_signal_connect(w->view, "create", G_CALLBACK(on_create), w.get());
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());

    w->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(w->widget);
    gtk_window_set_title(window, c.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(c.width), static_cast<int>(c.height));
    // A window that is not resizable pins its view's size request to the configured size;
    // `set_size` later updates that request too.
    if (!c.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(w->view), static_cast<int>(c.width),
                                    static_cast<int>(c.height));
    gtk_window_set_resizable(window, c.resizable);
    gtk_window_set_deletable(window, c.closable);
    // A child stays above its parent and is destroyed with it; that destruction runs `on_destroy`
    // like any other close.
    if (parent) {
        gtk_window_set_transient_for(window, parent);
        gtk_window_set_destroy_with_parent(window, TRUE);
    }
    gtk_window_set_modal(window, c.modal);
    if (c.center)
        gtk_window_set_position(window, parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
    g_signal_connect(w->widget, "realize", G_CALLBACK(on_realize), w.get());
    g_signal_connect(w->widget, "delete-event", G_CALLBACK(on_delete), w.get());
    g_signal_connect(w->widget, "destroy", G_CALLBACK(on_destroy), w.get());
    // The view is shown even in a hidden window, so a later show of the toplevel displays the page
    // directly.
    gtk_widget_show(GTK_WIDGET(w->view));
    if (c.visible) gtk_widget_show(w->widget);

    webkit_web_view_load_uri(w->view, url.c_str());
    {
        // The label joins both maps here and leaves both in `on_destroy`, keeping the mirror equal
        // to `windows`.
        std::lock_guard lock(labels_mutex);
        labels.insert(c.label);
    }
    windows.emplace(c.label, std::move(w));
    return {};
}

// `closable` is not checked on this path, so the program or a page can close a window the user
// cannot. The close hook runs first; `gtk_widget_destroy` then fires `on_destroy`.
void App::Impl::request_close(Window& w) {
    if (w.config.on_close_requested) w.config.on_close_requested(app);
    gtk_widget_destroy(w.widget);
}

// Sends all listener ids of the event in one array in a single script call; nothing is evaluated
// when there are none. Example: ids {3, 7} for "x" give
// [{"event":"x","id":3,...},{"event":"x","id":7,...}]. The bridge queues these until the page sets
// its sink.
void App::Impl::deliver(Window& w, std::string_view event, const json& payload) {
    auto it = w.listeners.find(event);
    if (it == w.listeners.end() || it->second.empty()) return;
    json messages = json::array();
    for (auto id : it->second)
        messages.push_back({{"event", event}, {"id", id}, {"payload", payload}});
    std::string script = "window.__desktopDeliver(" + dump(messages) + ")";
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

// The Reply exists before any check, so every early return below still answers the page, either
// directly or through the State destructor.
void App::Impl::on_call(Window& w, JSCValue* value, WebKitScriptMessageReply* raw) {
    auto state = std::make_shared<Reply::State>();
    state->send = make_sender(raw, jsc_value_get_context(value));
    Reply reply(state);

    // Each argument, below the call and its arguments object, nests at most kValueDepth levels:
    // the parser keeps no part that nests deeper, and the argument that does is named.
    json message;
    std::optional<std::string> too_deep;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        auto parsed = detail::parse_bounded(text, 2);
        g_free(text);
        message = std::move(parsed.value);
        // An empty name from the parser means the args value itself nested too deep; it is
        // reported as "args".
        if (parsed.too_deep) too_deep = parsed.too_deep->empty() ? "args" : *parsed.too_deep;
    }
    // A message that is not an object, or has no string "cmd", is rejected as "malformed call";
    // the empty name keeps the rejection from naming a command.
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        state->name = "";
        reply.reject("malformed call");
        return;
    }
    std::string name = message["cmd"].get<std::string>();
    state->name = name;
    // The view's current URI decides whether the call is local, not anything in the message. A
    // page shown under any other origin gets no commands at all.
    const char* uri = webkit_web_view_get_uri(w.view);
    std::string page = uri ? uri : "";
    bool local = is_local_uri(page);
    if (!local) {
        reply.reject("calls are accepted only from the application's own pages");
        return;
    }
    // An over-deep emit is also logged with its event name, because its listeners never see it and
    // the page only gets a rejected promise.
    if (too_deep) {
        if (name == "plugin:event|emit") {
            const json& args = message["args"];
            std::string event =
                args.is_object() && args.contains("event") && args["event"].is_string()
                    ? args["event"].get<std::string>()
                    : std::string();
            bridge_logger()->warn(
                "event \"{}\" from window \"{}\" dropped: nested deeper than {} levels", event,
                w.config.label, detail::kValueDepth);
        }
        reply.reject(invalid_args(name, *too_deep, "recursion limit exceeded"));
        return;
    }
    // A missing "args" member becomes null, as the bridge sends when no arguments are given.
    json args = message.value("args", json(nullptr));

    if (name.starts_with("plugin:")) {
        std::string origin = origin_of(page);
        // The window label stands for both the window and the web view, since each window holds
        // exactly one view.
        Caller caller{w.config.label, w.config.label, origin, local};
        if (!config.access.allowed(name, caller)) {
            reply.reject(name + " not allowed on window \"" + w.config.label + "\"");
            return;
        }
        plugin(w, name, args, reply);
        return;
    }
    // Without a handler the reply is dropped here, and its destructor rejects with "Command {name}
    // not found".
    if (handler) handler(Call{name, std::move(args), w.config.label}, std::move(reply));
}

void App::Impl::plugin(Window& w, const std::string& key, const json& args, const Reply& reply) {
    // Resolves the optional "label" argument. Absent or null means the calling window; a
    // non-string or unknown label rejects and yields null, so the caller just returns.
    auto target = [&]() -> Window* {
        const json* label = args.is_object() && args.contains("label") ? &args["label"] : nullptr;
        if (!label || label->is_null()) return &w;
        if (!label->is_string()) {
            reply.reject(invalid_args(
                key, "label", std::string("expected a string, found ") + label->type_name()));
            return nullptr;
        }
        auto* found = find(label->get<std::string>());
        if (!found) reply.reject("window not found: " + label->get<std::string>());
        return found;
    };

    if (key == "plugin:event|listen") {
        auto* event = arg(args, key, "event", is_string, "a string", reply);
        // The id is read only after the event name checked out. It is kept per window and event
        // and echoed back as the result that "plugin:event|unlisten" later passes as "eventId".
        auto* id = event ? arg(args, key, "handler", is_id, "an integer", reply) : nullptr;
        if (!id) return;
        w.listeners[event->get<std::string>()].insert(id->get<std::int64_t>());
        reply.resolve(*id);
    } else if (key == "plugin:event|unlisten") {
        auto* event = arg(args, key, "event", is_string, "a string", reply);
        auto* id = event ? arg(args, key, "eventId", is_id, "an integer", reply) : nullptr;
        if (!id) return;
        // Unlistening an unknown event or id still resolves with null.
        if (auto it = w.listeners.find(event->get<std::string>()); it != w.listeners.end())
            it->second.erase(id->get<std::int64_t>());
        reply.resolve(nullptr);
    } else if (key == "plugin:event|emit") {
        auto* event = arg(args, key, "event", is_string, "a string", reply);
        if (!event) return;
        json payload = args.value("payload", json(nullptr));
        // Reaches every open window, the caller included, but only the listeners each window
        // registered.
        for (auto& [label, other] : windows)
            deliver(*other, event->get<std::string>(), payload);
        reply.resolve(nullptr);
    } else if (key == "plugin:window|set_size") {
        auto* width = arg(args, key, "width", is_number, "a number", reply);
        auto* height = width ? arg(args, key, "height", is_number, "a number", reply) : nullptr;
        Window* t = height ? target() : nullptr;
        if (!t) return;
        // Called on the GUI thread, so the work `set_size` posts runs at once, before the reply
        // resolves.
        app.set_size(t->config.label, width->get<double>(), height->get<double>());
        reply.resolve(nullptr);
    } else if (key == "plugin:window|show") {
        if (auto* t = target()) {
            gtk_widget_show(t->widget);
            gtk_window_present(GTK_WINDOW(t->widget));
            reply.resolve(nullptr);
        }
    } else if (key == "plugin:window|close") {
        if (auto* t = target()) {
            reply.resolve(nullptr);
            // Closed from the loop, not while its page's call is being handled.
            std::string label = t->config.label;
            // The idle task looks the label up again when it runs, so a window destroyed in
            // between is skipped; its destroy function frees the copied label.
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer p) -> gboolean {
                    auto* l = static_cast<std::string*>(p);
                    // `g_impl` is null once the App is destroyed, and the task then does nothing.
                    if (g_impl)
                        if (auto* found = g_impl->find(*l)) g_impl->request_close(*found);
                    return G_SOURCE_REMOVE;
                },
                new std::string(label), [](gpointer p) { delete static_cast<std::string*>(p); });
        }
    } else if (key == "plugin:store|load") {
        auto* path = arg(args, key, "path", is_string, "a string", reply);
        if (!path) return;
        auto rid = stores.load(path->get<std::string>());
        // Errors from `stores` reach the page as the rejection text.
        rid ? reply.resolve(*rid) : reply.reject(rid.error());
    } else if (key == "plugin:store|get") {
        auto* rid = arg(args, key, "rid", is_id, "an integer", reply);
        auto* k = rid ? arg(args, key, "key", is_string, "a string", reply) : nullptr;
        if (!k) return;
        auto value = stores.get(rid->get<std::uint64_t>(), k->get<std::string>());
        // A successful get answers a two-element array holding the pair that `stores.get` returns.
        value ? reply.resolve(json::array({value->first, value->second}))
              : reply.reject(value.error());
    } else if (key == "plugin:store|set") {
        auto* rid = arg(args, key, "rid", is_id, "an integer", reply);
        auto* k = rid ? arg(args, key, "key", is_string, "a string", reply) : nullptr;
        auto* v = k ? arg(args, key, "value", is_any, "a value", reply) : nullptr;
        if (!v) return;
        auto done = stores.set(rid->get<std::uint64_t>(), k->get<std::string>(), *v);
        done ? reply.resolve(nullptr) : reply.reject(done.error());
    } else if (key == "plugin:store|save") {
        auto* rid = arg(args, key, "rid", is_id, "an integer", reply);
        if (!rid) return;
        auto done = stores.save(rid->get<std::uint64_t>());
        done ? reply.resolve(nullptr) : reply.reject(done.error());
    } else if (key == "plugin:dialog|message") {
        auto* text = arg(args, key, "message", is_string, "a string", reply);
        if (!text) return;
        MessageOptions options;
        options.text = text->get<std::string>();
        // The dialog belongs to the calling window. A missing kind, or any kind other than
        // "warning" or "error", gives an info dialog.
        options.parent = w.config.label;
        if (args.contains("title") && args["title"].is_string()) options.title = args["title"];
        if (args.contains("okLabel") && args["okLabel"].is_string())
            options.ok_label = args["okLabel"];
        std::string kind =
            args.contains("kind") && args["kind"].is_string() ? args["kind"] : "info";
        options.kind = kind == "warning" ? MessageKind::Warning
                       : kind == "error" ? MessageKind::Error
                                         : MessageKind::Info;
        // The reply is copied into the callback, so the page's promise stays open until the user
        // dismisses the dialog.
        message_async(std::move(options), [reply] { reply.resolve(nullptr); });
    } else if (key == "plugin:shell|open") {
        auto* path = arg(args, key, "path", is_string, "a string", reply);
        if (!path) return;
        // Runs on the GUI thread; `open_url` applies the scheme and length rules of `link_to_open`
        // before launching.
        auto opened = open_url(path->get<std::string>());
        opened ? reply.resolve(nullptr) : reply.reject(opened.error());
    } else {
        // The access list may grant keys this chain does not handle; they are rejected here.
        reply.reject(key + " is not available");
    }
}

// Dark when the application prefers a dark theme or the theme name contains "dark" in any letter
// case. "Adwaita-Dark" is lowered to "adwaita-dark" and gives "dark". The result goes to every
// window as "window:theme-changed".
void App::Impl::theme_changed() {
    auto* settings = gtk_settings_get_default();
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme, nullptr);
    std::string name = theme ? theme : "";
    g_free(theme);
    for (auto& c : name)
        c = static_cast<char>(g_ascii_tolower(c));
    json payload = prefer_dark || name.find("dark") != std::string::npos ? "dark" : "light";
    for (auto& [label, w] : windows)
        deliver(*w, "window:theme-changed", payload);
}

// ---------------------------------------------------------------------------------------------
// App

App::App(Config config) : impl_(std::make_unique<Impl>(*this, std::move(config))) {
    // Makes this App the one `current`, the idle tasks and the detail helpers see.
    g_app = this;
    g_impl = impl_.get();
}

// Clears the globals only while they still point to this App.
App::~App() {
    if (g_app == this) {
        g_app = nullptr;
        g_impl = nullptr;
    }
}

App* App::current() {
    return g_app;
}

const Config& App::config() const {
    return impl_->config;
}

std::filesystem::path App::data_dir() const {
    return app_data_dir(impl_->config.identifier);
}
std::filesystem::path App::log_dir() const {
    return app_log_dir(impl_->config.identifier);
}

// Reached only from `state<T>()`; printing the type name before aborting tells which state was
// never registered.
void App::missing_state(const char* type) {
    std::fprintf(stderr, "state of type %s is not managed\n", type);
    std::abort();
}

void App::on_setup(std::function<void(App&)> hook) {
    impl_->setup = std::move(hook);
}
void App::on_command(CommandHandler handler) {
    impl_->handler = std::move(handler);
}

bool App::on_gui_thread() const {
    return detail::on_gui_thread();
}
void App::post(std::function<void()> work) {
    detail::post(std::move(work));
}

#ifdef DESKTOP_AUTOMATION
// A WebDriver session (WebKitWebDriver starts the program with WEBKIT_INSPECTOR_SERVER set) drives
// the windows the application made itself: its browsing context is the first window of the
// configuration, page and bridge as a user has them.
void App::Impl::start_automation() {
    // Without a non-empty WEBKIT_INSPECTOR_SERVER nothing changes, and views stay ordinary.
    if (const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER"); server == nullptr || !*server)
        return;
    automation = true;
    webkit_web_context_set_automation_allowed(web, TRUE);
    // The unary plus turns the capture-less lambda into a plain function pointer that G_CALLBACK
    // accepts.
    auto on_started = +[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto& impl = *static_cast<App::Impl*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, impl.config.product_name.c_str());
        unsigned major = 0, minor = 0, micro = 0;
        // Unparsed parts stay 0: "1.4" gives 1, 4, 0.
        std::sscanf(impl.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
        webkit_application_info_set_version(info, static_cast<guint64>(major),
                                            static_cast<guint64>(minor),
                                            static_cast<guint64>(micro));
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // The session is given the first window of `config.windows` that is open instead of a new
        // view; it gets null when none is open.
        auto on_create = +[](WebKitAutomationSession*, gpointer owner_data) -> WebKitWebView* {
            auto& owner = *static_cast<App::Impl*>(owner_data);
            for (const auto& wc : owner.config.windows)
                if (auto* w = owner.find(wc.label)) return w->view;
            return nullptr;
        };
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_create), &impl);
    };
    g_signal_connect(web, "automation-started", G_CALLBACK(on_started), this);
}
#endif

int App::run() {
    // Recorded before anything else, so later calls from this thread run posted work directly.
    g_gui_thread = std::this_thread::get_id();
    g_gui_known = true;
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open a display\n");
        return 1;
    }
    auto& impl = *impl_;
    impl.running = true;
    // The icon is used only when its bytes fill exactly width × height × 4; for example 32 × 32
    // needs 4096 bytes. `gdk_pixbuf_new_from_data` wraps the config's vector without copying, and
    // the constant config keeps it alive.
    if (const auto& icon = impl.config.default_icon;
        icon && icon->width > 0 && icon->height > 0 &&
        icon->rgba.size() ==
            static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height) * 4) {
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                     icon->height, icon->width * 4, nullptr, nullptr);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }

    impl.web = webkit_web_context_new();
    webkit_web_context_set_cache_model(impl.web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(impl.web, scheme.c_str(), serve, &impl, nullptr);
    auto* security = webkit_web_context_get_security_manager(impl.web);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

#ifdef DESKTOP_AUTOMATION
    impl.start_automation();
#endif

    auto* settings = gtk_settings_get_default();
    auto on_theme =
        +[](GObject*, GParamSpec*, gpointer data) { static_cast<Impl*>(data)->theme_changed(); };
    // Both the dark-theme preference and the theme name trigger `theme_changed`.
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme),
                     &impl);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme), &impl);

    // A window that fails to open is logged, and the rest still open.
    for (const auto& wc : impl.config.windows) {
        if (!wc.create) continue;
        if (auto made = impl.open(wc); !made)
            logger()->error("window {}: {}", wc.label, made.error());
    }
    if (impl.setup) impl.setup(*this);
    // With no window open the loop is skipped, and the process ends right away.
    if (!impl.windows.empty()) gtk_main();

    // The last window has closed: end the process, whatever other threads are doing.
    std::cout.flush();
    // `_exit` skips static destructors and atexit handlers, so the streams and the log sinks are
    // flushed by hand first.
    std::cerr.flush();
    std::fflush(nullptr);
    quillon::log::sinks()->flush();
    ::_exit(0);
}

// Each argument is moved into the posted task, so callers need not keep their values alive.
void App::emit(std::string event, json payload) {
    post([this, event = std::move(event), payload = std::move(payload)] {
        for (auto& [label, w] : impl_->windows)
            impl_->deliver(*w, event, payload);
    });
}

void App::emit_to(std::string label, std::string event, json payload) {
    post([this, label = std::move(label), event = std::move(event), payload = std::move(payload)] {
        if (auto* w = impl_->find(label)) impl_->deliver(*w, event, payload);
    });
}

// Off the GUI thread the caller blocks on the future until the loop opens the window. It therefore
// needs a running loop whose thread is not waiting on the caller.
std::expected<void, std::string> App::create_window(WindowConfig config) {
    if (on_gui_thread()) return impl_->open(std::move(config));
    auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto result = done->get_future();
    post([this, done, config = std::move(config)]() mutable {
        done->set_value(impl_->open(std::move(config)));
    });
    return result.get();
}

void App::set_size(std::string label, double width, double height) {
    post([this, label = std::move(label), width, height] {
        auto* w = impl_->find(label);
        if (!w) return;
        // Sizes round to the nearest pixel: 440.4 gives 440 and 440.5 gives 441. A window that is
        // not resizable also gets a new view size request, or the request set in `open` would keep
        // it at its old size.
        int wi = static_cast<int>(width + 0.5), he = static_cast<int>(height + 0.5);
        if (!w->config.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), wi, he);
        gtk_window_resize(GTK_WINDOW(w->widget), wi, he);
    });
}

void App::show(std::string label) {
    post([this, label = std::move(label)] {
        if (auto* w = impl_->find(label)) {
            gtk_widget_show(w->widget);
            gtk_window_present(GTK_WINDOW(w->widget));
        }
    });
}

void App::close_window(std::string label) {
    post([this, label = std::move(label)] {
        if (auto* w = impl_->find(label)) impl_->request_close(*w);
    });
}

void App::set_enabled(std::string label, bool enabled) {
    post([this, label = std::move(label), enabled] {
        // An insensitive toplevel ignores input to the whole window until enabled again.
        if (auto* w = impl_->find(label)) gtk_widget_set_sensitive(w->widget, enabled);
    });
}

bool App::has_window(std::string_view label) const {
    std::lock_guard lock(impl_->labels_mutex);
    // Reads the mirror, not `windows`, so it is valid from any thread.
    return impl_->labels.contains(label);
}

std::vector<std::string> App::windows() const {
    std::lock_guard lock(impl_->labels_mutex);
    return {impl_->labels.begin(), impl_->labels.end()};
}

// ---------------------------------------------------------------------------------------------

namespace detail {

bool on_gui_thread() {
    return g_gui_known && std::this_thread::get_id() == g_gui_thread;
}

// On the GUI thread the work runs at once. Elsewhere it is boxed on the heap and queued as a
// one-shot idle source, whose destroy function frees it. Before `run` records the GUI thread, all
// work is queued.
void post(std::function<void()> work) {
    if (on_gui_thread()) {
        work();
        return;
    }
    auto* heap = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

GtkWindow* window_widget(std::string_view label) {
    // Null before construction, after destruction or for an unknown label; it reads the window
    // map, which belongs to the GUI thread.
    auto* w = g_impl ? g_impl->find(label) : nullptr;
    return w ? GTK_WINDOW(w->widget) : nullptr;
}

std::string product_name() {
    // Empty when no App exists, which callers treat as no product name.
    return g_app ? g_app->config().product_name : std::string();
}

}  // namespace detail

}  // namespace desktop
