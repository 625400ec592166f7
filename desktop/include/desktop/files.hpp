#pragma once
// Whole-file reading and writing for the files the program keeps for the user (the settings
// store, preset files): only regular files, never through a symbolic link as the last
// component, opened without blocking and bounded in size; writes are atomic (a temporary file
// beside the target, renamed over it). Nothing here throws.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop::files {

/// Far above any settings or preset file; a bigger file is refused rather than read.
inline constexpr std::uintmax_t kMaxFileSize = 64u * 1024 * 1024;

struct Error {
    int code = 0;      // the errno value that describes the failure (ENOENT: no such file)
    std::string text;  // what went wrong, without the path
};

/// The whole content of a regular file of at most `limit` bytes. A folder, FIFO, device,
/// socket or symbolic link fails without being read, and so does a bigger file.
std::expected<std::string, Error> read_file(const std::filesystem::path& path,
                                            std::uintmax_t limit = kMaxFileSize);

/// Replaces the whole content of `path` with `data` (at most `limit` bytes), creating the file
/// when there is none: written to a temporary file in the same folder, then renamed over the
/// target, which keeps its permissions. A target that exists and is not a regular file (a
/// folder, FIFO, symbolic link ...) is left as it is and the write fails; on any failure the
/// target is unchanged and no temporary file stays behind.
std::expected<void, Error> write_file(const std::filesystem::path& path, std::string_view data,
                                      std::uintmax_t limit = kMaxFileSize);

}  // namespace desktop::files
