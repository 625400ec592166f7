#include "quillon/log.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <string>

namespace quillon::log {
namespace {

std::atomic<Level> g_level{Level::info};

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
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, sinks());
    logger->set_level(g_level.load());
    logger->flush_on(Level::trace);
    spdlog::register_logger(logger);
    return logger;
}

void set_level(Level level) {
    std::lock_guard lock(registry_mutex());
    g_level.store(level);
    spdlog::apply_all([level](const std::shared_ptr<spdlog::logger>& l) { l->set_level(level); });
}

Level level() {
    return g_level.load();
}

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
