#pragma once
// Which framework ("plugin:") commands a page may call, from which window. Application commands
// (names without the "plugin:" prefix) are not checked here.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

/// One grant of a command key.
struct Grant {
    /// Glob patterns ("*", "?") matched against the whole label of the calling window.
    std::vector<std::string> windows;
    /// Glob patterns matched against the label of the calling web view.
    std::vector<std::string> webviews;
    /// true: only pages of the application's own origin; false: pages of `remote_origin`.
    bool local = true;
    /// Glob pattern over the calling page's origin for a remote grant.
    std::string remote_origin;
};

/// The decision for one call.
struct Caller {
    std::string_view window;   // label of the calling window
    std::string_view webview;  // label of the calling web view (the window's label here)
    std::string_view origin;   // origin of the calling page ("app://localhost")
    bool local = false;        // the origin is the application's own
};

/// A map from command key ("plugin:window|set_size") to its grants; fixed at start.
class AccessList {
  public:
    AccessList() = default;
    AccessList(const AccessList& other);
    AccessList& operator=(const AccessList& other);

    /// Adds a grant of `key` (a key may be granted more than once).
    void allow(std::string key, Grant grant);

    /// Allowed when some grant of the key matches the caller: its context (local or the remote
    /// origin pattern) and the window or the web view label. Unknown keys are refused.
    bool allowed(std::string_view key, const Caller& caller) const;

    std::size_t size() const;
    bool contains(std::string_view key) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Grant>, std::less<>> grants_;
};

/// Glob match of a whole text: "*" any run, "?" one character, everything else itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace desktop
