#pragma once
// Things a user's file may turn out to be instead of a regular file, made at a path for tests of
// the code that reads and writes such files: a folder, a FIFO, a symbolic link out, a huge
// (sparse) file, an unreadable file. Each also tells whether it is still as it was made.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace odd_files {

namespace fs = std::filesystem;

inline std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// While it lives, the calling thread checks file permissions as an ordinary user does, root
/// included (CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH leave its effective set), so a file of
/// mode 000 cannot be read and a folder of mode 555 cannot be written.
class OwnPermissions {
  public:
    OwnPermissions() {
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        if (!ok_) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ok_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~OwnPermissions() {
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }
    OwnPermissions(const OwnPermissions&) = delete;
    OwnPermissions& operator=(const OwnPermissions&) = delete;

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

/// Runs `op` and answers its result; when it has not answered within ten seconds (blocked on a
/// FIFO), the test fails and a writer opens and closes `fifo` to let it go on.
template <class Op>
auto unblocked(Op op, const fs::path& fifo) {
    auto answer = std::async(std::launch::async, op);
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on " << fifo;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    return answer.get();
}

/// One kind of odd file: made at a path (its folder exists), then checked to be unchanged.
struct Kind {
    std::string name;
    std::function<void(const fs::path& at)> make;
    std::function<bool(const fs::path& at)> intact;
    bool unreadable = false;   // hold OwnPermissions around the operation
    bool fifo = false;         // run the operation through unblocked()
    bool replaceable = false;  // a regular file: a whole-file write may replace it
};

inline const std::string kOutsideText = "{\"outside\":true}";

/// The kinds, `outside` a folder beyond the one the files are made in.
inline std::vector<Kind> kinds(const fs::path& outside) {
    fs::create_directories(outside);
    std::ofstream(outside / "target.dat", std::ios::binary) << kOutsideText;
    const auto outside_intact = [outside](const fs::path&) {
        return read(outside / "target.dat") == kOutsideText &&
               std::distance(fs::directory_iterator(outside), fs::directory_iterator()) == 1;
    };
    return {
        {"a folder", [](const fs::path& at) { fs::create_directories(at / "inner"); },
         [](const fs::path& at) { return fs::is_directory(at) && fs::is_directory(at / "inner"); }},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         [](const fs::path& at) { return fs::is_fifo(fs::symlink_status(at)); }, false, true},
        {"a symbolic link out",
         [outside](const fs::path& at) { fs::create_symlink(outside / "target.dat", at); },
         [outside_intact](const fs::path& at) {
             return fs::is_symlink(fs::symlink_status(at)) && outside_intact(at);
         }},
        {"a huge file",
         [](const fs::path& at) {
             std::ofstream(at, std::ios::binary) << "{}";
             fs::resize_file(at, 300u * 1024 * 1024);  // sparse: nothing is written
         },
         [](const fs::path& at) { return fs::file_size(at) == 300u * 1024 * 1024; }, false, false,
         true},
        {"an unreadable file",
         [](const fs::path& at) {
             std::ofstream(at, std::ios::binary) << "{\"kept\":1}";
             fs::permissions(at, fs::perms::none);
             // Nothing may be created beside it either.
             fs::permissions(at.parent_path(), fs::perms::owner_read | fs::perms::owner_exec |
                                                   fs::perms::group_read | fs::perms::group_exec);
         },
         [](const fs::path& at) {
             fs::permissions(at.parent_path(), fs::perms::owner_all);
             fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write);
             return read(at) == "{\"kept\":1}";
         },
         true},
    };
}

}  // namespace odd_files
