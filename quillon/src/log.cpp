/*
 * Gives every named target a logger that writes into one shared distributing sink, so outputs
 * added to sinks() reach every logger. Levels come from a global default plus per-target
 * overrides, and a target picks up the override of any prefix it sits under through "::". get
 * creates and registers loggers lazily. set_level and set_target_level recompute the level of
 * every registered logger, and all of this runs under registry_mutex().
 */
#include "quillon/log.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quillon::log {
namespace {

// Kept atomic so that level() can read it without taking the registry mutex.
std::atomic<Level> g_level{Level::info};

// Targets with a filter of their own; guarded by registry_mutex().
std::vector<std::pair<std::string, Level>>& target_levels() {
    static std::vector<std::pair<std::string, Level>> levels;
    return levels;
}

// A target is under a prefix when it equals the prefix or continues with "::" and at least one
// more character. For example, "a::b" is under "a", but "ab" and "a::" are not.
bool under(std::string_view name, std::string_view target) {
    return name == target || (name.size() > target.size() + 1 && name.starts_with(target) &&
                              name.substr(target.size(), 2) == "::");
}

// Needs registry_mutex().
Level level_of_locked(std::string_view target) {
    // The first matching entry wins, in the order the entries were set. If "a" is set before
    // "a::b", the logger "a::b::c" gets the level of "a".
    for (const auto& [prefix, level] : target_levels()) {
        if (under(target, prefix)) return level;
    }
    return g_level.load();
}

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks() {
    static auto s = std::make_shared<spdlog::sinks::dist_sink_mt>();
    return s;
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    std::lock_guard lock(registry_mutex());
    std::string name(target);
    // A logger already registered under this name is returned as it is, without resetting its
    // level or sinks.
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, sinks());
    logger->set_level(level_of_locked(name));
    // Trace is the lowest level, so the logger flushes after every record it writes.
    logger->flush_on(Level::trace);
    // A failed write to an output is not reported: the record is lost there and logging goes on.
    logger->set_error_handler([](const std::string&) {});
    spdlog::register_logger(logger);
    return logger;
}

void set_level(Level level) {
    std::lock_guard lock(registry_mutex());
    g_level.store(level);
    spdlog::apply_all(
        [](const std::shared_ptr<spdlog::logger>& l) { l->set_level(level_of_locked(l->name())); });
}

void set_target_level(std::string_view target, Level level) {
    std::lock_guard lock(registry_mutex());
    auto& levels = target_levels();
    // Setting a target again replaces its entry and moves it to the end of the search order.
    std::erase_if(levels, [&](const auto& entry) { return entry.first == target; });
    levels.emplace_back(std::string(target), level);
    spdlog::apply_all(
        [](const std::shared_ptr<spdlog::logger>& l) { l->set_level(level_of_locked(l->name())); });
}

Level level_of(std::string_view target) {
    std::lock_guard lock(registry_mutex());
    return level_of_locked(target);
}

Level level() {
    return g_level.load();
}

// Matching ignores case. A null pointer, or any name not listed here (such as "warning" or "err"),
// falls back to info.
Level parse_level(const char* name) {
    if (name == nullptr) return Level::info;
    std::string s(name);
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
    if (s == "off") return Level::off;
    if (s == "error") return Level::err;
    if (s == "warn") return Level::warn;
    if (s == "info") return Level::info;
    if (s == "debug") return Level::debug;
    if (s == "trace") return Level::trace;
    return Level::info;
}

}  // namespace quillon::log
