#pragma once
// Process-wide logging. Every library logs through a logger named after the module path of
// the code that logs (`quillon4k::quillon`, `quillon_configurator::cmd4k`, ...). All loggers
// share one set of sinks and one level filter; the application shell adds its outputs and
// line format, tests add a capturing sink.

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

#include <memory>
#include <string_view>

namespace quillon::log {

using Level = spdlog::level::level_enum;

/// The logger of one target, created on first use with the shared sinks and the current level.
std::shared_ptr<spdlog::logger> get(std::string_view target);

/// The sinks every logger writes to.
std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks();

/// Sets the level filter of every logger, present and future.
void set_level(Level level);
Level level();

/// Reads a level name (off, error, warn, info, debug, trace; any letter case); anything else,
/// or nothing, gives info.
Level parse_level(const char* name);

}  // namespace quillon::log
