/*
 * Keeps the grants of framework commands and decides each call against them. `allow` appends a
 * grant under its key. `allowed` looks the key up and accepts the first grant whose context and
 * window or web view pattern match, using `glob_match` for the patterns. Every member locks the
 * list's mutex; assignment locks both lists together.
 */
#include "desktop/access.hpp"

namespace desktop {

AccessList::AccessList(const AccessList& other) {
    std::lock_guard lock(other.mutex_);
    grants_ = other.grants_;
}

AccessList& AccessList::operator=(const AccessList& other) {
    if (this != &other) {
        std::scoped_lock lock(mutex_, other.mutex_);
        grants_ = other.grants_;
    }
    return *this;
}

void AccessList::allow(std::string key, Grant grant) {
    std::lock_guard lock(mutex_);
    grants_[std::move(key)].push_back(std::move(grant));
}

bool AccessList::allowed(std::string_view key, const Caller& caller) const {
    std::lock_guard lock(mutex_);
    auto it = grants_.find(key);
    if (it == grants_.end()) return false;
    for (const auto& grant : it->second) {
        // A local grant needs a local caller. A remote grant needs a caller that is not local and
        // whose origin matches its pattern, so local pages never pass through a remote grant.
        bool context = grant.local
                           ? caller.local
                           : !caller.local && glob_match(grant.remote_origin, caller.origin);
        if (!context) continue;
        for (const auto& pattern : grant.windows)
            if (glob_match(pattern, caller.window)) return true;
        for (const auto& pattern : grant.webviews)
            if (glob_match(pattern, caller.webview)) return true;
    }
    return false;
}

std::size_t AccessList::size() const {
    std::lock_guard lock(mutex_);
    return grants_.size();
}

bool AccessList::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return grants_.find(key) != grants_.end();
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one backtrack point for the last "*".
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace desktop
