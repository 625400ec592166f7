#include "desktop/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <utility>

namespace desktop::files {

namespace {

namespace fs = std::filesystem;

Error failure(int code) {
    return {code, std::error_code(code, std::generic_category()).message()};
}

bool holds_nul(const fs::path& path) {
    return path.native().find('\0') != std::string::npos;
}

Error not_regular(mode_t mode) {
    if (S_ISDIR(mode)) return {EISDIR, "a folder, not a regular file"};
    if (S_ISLNK(mode)) return {ELOOP, "a symbolic link, not a regular file"};
    if (S_ISFIFO(mode)) return {EINVAL, "a FIFO, not a regular file"};
    return {EINVAL, "not a regular file"};
}

Error too_big(std::uintmax_t limit) {
    return {EFBIG, "larger than " + std::to_string(limit) + " bytes"};
}

/// Closes the descriptor when it goes.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// The process's file mode mask, read without changing it (umask() would, for every thread).
mode_t process_umask() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return 022;
    char line[256];
    mode_t mask = 022;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        std::string_view l(line);
        if (!l.starts_with("Umask:")) continue;
        l.remove_prefix(6);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t'))
            l.remove_prefix(1);
        unsigned value = 0;
        if (std::from_chars(l.data(), l.data() + l.size(), value, 8).ec == std::errc())
            mask = static_cast<mode_t>(value & 0777);
        break;
    }
    std::fclose(status);
    return mask;
}

// Writes all of `data` to `fd`; the errno of the failure, else 0.
int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

std::expected<std::string, Error> read_file(const fs::path& path, std::uintmax_t limit) {
    if (holds_nul(path)) return std::unexpected(Error{EINVAL, "the path holds a NUL byte"});
    // Without blocking: opening a FIFO waits for a writer otherwise.
    Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        const int code = errno;
        struct stat link {};
        if (code == ELOOP && ::lstat(path.c_str(), &link) == 0) {
            return std::unexpected(not_regular(link.st_mode));
        }
        return std::unexpected(failure(code));
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return std::unexpected(failure(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(st.st_mode));
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit)
        return std::unexpected(too_big(limit));

    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failure(errno));
        }
        if (n == 0) break;
        // The file may have grown since it was measured.
        if (out.size() + static_cast<std::size_t>(n) > limit)
            return std::unexpected(too_big(limit));
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::expected<void, Error> write_file(const fs::path& path, std::string_view data,
                                      std::uintmax_t limit) {
    if (holds_nul(path)) return std::unexpected(Error{EINVAL, "the path holds a NUL byte"});
    if (data.size() > limit) return std::unexpected(too_big(limit));
    struct stat target {};
    const bool exists = ::lstat(path.c_str(), &target) == 0;
    if (!exists && errno != ENOENT) return std::unexpected(failure(errno));
    if (exists && !S_ISREG(target.st_mode)) return std::unexpected(not_regular(target.st_mode));

    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // A short name: one made from the target's would pass the folder's name length limit when
    // the target's name is near it.
    std::string temp = (folder / ".write-XXXXXX").string();
    Fd file{::mkostemp(temp.data(), O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(failure(errno));
    int code = write_all(file.fd, data);
    if (code == 0 && ::fsync(file.fd) != 0) code = errno;
    // mkostemp makes the file 0600: take the mode of the file it replaces, else what a new file
    // would get.
    if (code == 0 && ::fchmod(file.fd, exists ? target.st_mode & 07777
                                              : static_cast<mode_t>(0666 & ~process_umask())) != 0)
        code = errno;
    if (::close(file.release()) != 0 && code == 0) code = errno;
    // rename() replaces neither a folder nor what a link points to.
    if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(temp.c_str());
        return std::unexpected(failure(code));
    }
    return {};
}

}  // namespace desktop::files
