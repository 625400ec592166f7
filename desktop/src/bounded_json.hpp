#pragma once
// JSON from outside the program (a page's calls, the store's files) parsed with a bound on how
// deep its values nest: deeper input is refused while it is parsed, before anything walks it
// (copying and writing a value recurse into it).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace desktop::detail {

/// How deep one value may nest: a call's argument (an event's payload), a store's value; as deep
/// as the record codec reads.
inline constexpr int kValueDepth = 128;

struct BoundedJson {
    /// Discarded when the text is no JSON; a value that nests too deep is left out of it.
    nlohmann::json value;
    /// Set when a value nested too deep: the key, `members` levels down, of the first such value
    /// (empty when it has none).
    std::optional<std::string> too_deep;
};

/// Parses `text`, in which each value `members` levels down (1: the members of the outermost
/// object or array) may nest kValueDepth levels.
BoundedJson parse_bounded(std::string_view text, int members);

}  // namespace desktop::detail
