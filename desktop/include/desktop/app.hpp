#pragma once
// The desktop application: its constant configuration, shared state looked up by type, the
// setup hook, the handler of the pages' application commands, windows by label, events to the
// pages, and the GUI loop.
//
// Threads: GTK and WebKit are touched only on the GUI thread (the thread that calls `run`).
// Every member function documented "any thread" hands its work to the GUI thread when called
// elsewhere. One `App` exists per process.

#include "desktop/access.hpp"
#include "desktop/assets.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace desktop {

class App;

/// A window icon: `width` x `height` pixels of 8-bit RGBA, rows top to bottom.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

/// How a window is made. Sizes are logical pixels.
struct WindowConfig {
    std::string label;
    /// A page of the application's own origin, relative ("index.html", "progress.html").
    std::string url = "index.html";
    std::string title;
    double width = 800;
    double height = 600;
    bool visible = true;
    /// Created by `run` at start (windows of `Config::windows` only).
    bool create = true;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    /// Label of the parent window; the window stays above it.
    std::optional<std::string> parent;
    /// Blocks input to the other windows of the application while shown.
    bool modal = false;
    /// Called on the GUI thread when the window is asked to close (by the page, by `close_window`
    /// or by the user), just before it closes.
    std::function<void(App&)> on_close_requested;
};

/// The application's constant configuration, built once at start.
struct Config {
    std::string product_name;
    std::string version;
    /// Reverse-domain identifier; names the per-user data and log directories.
    std::string identifier;
    /// Windows created at start, in this order, when their `create` is set.
    std::vector<WindowConfig> windows;
    /// Icon of every window that sets none of its own.
    std::optional<Icon> default_icon;
    /// The pages served under the application's origin.
    AssetTable assets;
    /// The hashes of the pages' scripts; carried with the pages, applied by no policy.
    ScriptHashes script_hashes;
    /// Which "plugin:" commands the pages may call.
    AccessList access;
};

/// Scheme and origin of the application's pages.
inline constexpr std::string_view kScheme = "app";
inline constexpr std::string_view kOrigin = "app://localhost";

/// One application command call from a page.
struct Call {
    std::string name;
    /// The call's arguments as sent (an object of named arguments; null when none were given).
    nlohmann::json args;
    /// Label of the calling window.
    std::string window;
};

/// The answer to one call. Copyable; every copy answers the same call. The first `resolve` or
/// `reject` answers it, from any thread; later ones are ignored and return false. When the last
/// copy is dropped unanswered, the call is rejected with "Command {name} not found".
class Reply {
  public:
    struct State;
    explicit Reply(std::shared_ptr<State> state);

    /// Resolves the page's promise with `value`.
    bool resolve(nlohmann::json value) const;
    /// Rejects the page's promise with exactly `error` (a JSON string, an error object, ...).
    bool reject(nlohmann::json error) const;
    /// The same with JSON text written elsewhere (object members keep their order, as the
    /// record writers put them). Text that is not valid JSON answers a rejection instead:
    /// "invalid JSON answer".
    bool resolve_text(std::string json_text) const;
    bool reject_text(std::string json_text) const;
    /// Whether the call has been answered.
    bool answered() const;

  private:
    std::shared_ptr<State> state_;
};

/// Handles every application command. Called on the GUI thread, one call at a time in arrival
/// order; it must not block: long work goes to another thread with the `Reply`.
using CommandHandler = std::function<void(Call call, Reply reply)>;

class App {
  public:
    explicit App(Config config);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// The running application; null before construction and after destruction.
    static App* current();

    const Config& config() const;

    /// Per-user directories named by the identifier (see paths.hpp).
    std::filesystem::path data_dir() const;
    std::filesystem::path log_dir() const;

    // --- shared state -------------------------------------------------------------------

    /// Registers `value` as the state of type T; false (and nothing changes) when a state of
    /// that type exists already. Register before `run`.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(state_mutex_);
        return state_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)))
            .second;
    }
    template <class T, class... A>
    bool manage_new(A&&... args) {
        return manage<T>(std::make_shared<T>(std::forward<A>(args)...));
    }
    /// The state of type T, or null when none is registered. Any thread.
    template <class T>
    std::shared_ptr<T> try_state() const {
        std::lock_guard lock(state_mutex_);
        auto it = state_.find(std::type_index(typeid(T)));
        return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }
    /// The state of type T; a missing state is a programming error and aborts.
    template <class T>
    T& state() const {
        auto p = try_state<T>();
        if (!p) missing_state(typeid(T).name());
        return *p;
    }

    // --- hooks (set before `run`) --------------------------------------------------------

    /// Runs once on the GUI thread when the loop is ready, after the start windows exist.
    void on_setup(std::function<void(App&)> hook);
    /// The handler of every application command; without one every call is rejected with
    /// "Command {name} not found".
    void on_command(CommandHandler handler);

    /// Starts GTK, creates the start windows, runs the setup hook and the GUI loop on the
    /// calling thread. When the last window has closed the process ends with status 0 (standard
    /// streams flushed), whatever other threads are doing: `run` does not return then. It
    /// returns 1 only when GTK cannot start (no display).
    int run();
    /// Whether the caller is the GUI thread.
    bool on_gui_thread() const;
    /// Runs `work` on the GUI thread: at once when called there, otherwise soon. Any thread.
    void post(std::function<void()> work);

    // --- events ----------------------------------------------------------------------------

    /// Sends an event to every window's listeners of `event`. Any thread.
    void emit(std::string event, nlohmann::json payload = nullptr);
    /// Sends an event to the listeners of one window. Any thread.
    void emit_to(std::string label, std::string event, nlohmann::json payload = nullptr);

    // --- windows -----------------------------------------------------------------------------

    /// Creates a window at run time. Any thread: off the GUI thread it waits until the window
    /// exists. Fails when the label is taken, the parent does not exist or the page is not
    /// one of the application's.
    std::expected<void, std::string> create_window(WindowConfig config);
    /// Window operations by label; an unknown label is ignored. Any thread.
    void set_size(std::string label, double width, double height);
    void show(std::string label);
    /// Asks the window to close: its close hook runs, then it is destroyed.
    void close_window(std::string label);
    /// Enables or disables input to the window.
    void set_enabled(std::string label, bool enabled);
    /// Whether a window with this label is open. Any thread.
    bool has_window(std::string_view label) const;
    /// Labels of the open windows. Any thread.
    std::vector<std::string> windows() const;

    struct Impl;

  private:
    [[noreturn]] static void missing_state(const char* type);

    mutable std::mutex state_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace desktop
