/*
 * Tests the configurator's logging. It checks the text of one log line, the parsing of a level
 * name, and the choice of log file in a directory: a file up to the size limit is kept, a larger
 * one is moved aside under a UTC-dated name, and a second move in the same second keeps the first
 * one as .bak. It also checks that the installed logger writes the same bytes to standard output
 * and to the end of the file. The Installed helper captures standard output around install and the
 * logging calls, then reads the file back. The test that varies the level runs each level in a
 * child process through EXPECT_EXIT. File tests work inside a TempDir that is removed with its
 * contents.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quillon/log.hpp"
#include "quillon_configurator/logging.hpp"

namespace {

namespace fs = std::filesystem;
using quillon::log::Level;
using namespace quillon_configurator::logging;

// 2025-03-07 14:05:09 UTC
const std::chrono::system_clock::time_point kMarch7 =
    std::chrono::sys_days{std::chrono::year{2025} / 3 / 7} + std::chrono::hours{14} +
    std::chrono::minutes{5} + std::chrono::seconds{9};

// Owns a unique directory under /tmp for one test and removes it, with everything in it, when
// destroyed.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the six X in place, so the template must be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/quillon-log-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports a failed removal in ec instead of throwing from the
        // destructor.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Reads the whole file in binary mode, so comparisons see every byte, including escape codes and
// newlines, exactly as written.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates any earlier content and writes exactly n copies of fill, which lets a test place a
// file just at or just over the size limit.
void write_bytes(const fs::path& p, std::size_t n, char fill = 'x') {
    std::ofstream(p, std::ios::binary) << std::string(n, fill);
}

// Each level becomes its word in brackets, wrapped in an ANSI colour escape and a reset. Error and
// warn get their own colours, and info, debug and trace share one.
TEST(LogLine, EachLevelHasItsWordAndColour) {
    struct Case {
        Level level;
        const char* expected;
    };
    const Case cases[] = {
        {Level::err, "[\x1b[31mERROR\x1b[0m] m"},   {Level::warn, "[\x1b[33mWARN\x1b[0m] m"},
        {Level::info, "[\x1b[37mINFO\x1b[0m] m"},   {Level::debug, "[\x1b[37mDEBUG\x1b[0m] m"},
        {Level::trace, "[\x1b[37mTRACE\x1b[0m] m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_line(c.level, "m"), c.expected);
    // The message passes through as given: non-ASCII text is kept and braces are not read as a
    // format string.
    EXPECT_EQ(format_line(Level::info, "连接成功 {x}"), "[\x1b[37mINFO\x1b[0m] 连接成功 {x}");
}

// Whole names match in any letter case. Anything else falls back to info: a leading space, a
// digit, an unknown word, an empty string, invalid UTF-8 bytes or a null pointer.
TEST(LogLevel, NamesInAnyCaseElseInfo) {
    struct Case {
        const char* value;
        Level level;
    };
    const Case cases[] = {
        {"off", Level::off},      {"ERROR", Level::err},   {"Warn", Level::warn},
        {"info", Level::info},    {"DEBUG", Level::debug}, {"Debug", Level::debug},
        {"tRaCe", Level::trace},  {" info", Level::info},  {"3", Level::info},
        {"verbose", Level::info}, {"", Level::info},       {"\xff\xfe", Level::info},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quillon::log::parse_level(c.value), c.level) << c.value;
    EXPECT_EQ(quillon::log::parse_level(nullptr), Level::info);
}

TEST(LogFile, DatedNameUsesUtcWithTwoDigitFields) {
    // The instant is formatted in UTC, with each field padded to two digits, so month 3 becomes
    // 03.
    EXPECT_EQ(dated_name(kMarch7), "logs_2025-03-07_14-05-09.log");
}

// The limit is 50 000 bytes and is inclusive. A logs.log of exactly 50 000 bytes stays as the
// current file. One of 50 001 bytes is renamed to the dated name, and prepare_file leaves no
// logs.log behind.
TEST(LogFile, FileOfExactlyTheLimitStaysAndOneByteMoreMovesAside) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "a" / "b" / "logs";
    fs::create_directories(dir);
    write_bytes(dir / "logs.log", 50'000);
    // prepare_file answers either the path of the current file or an error text.
    auto current = prepare_file(dir, kMarch7);
    ASSERT_TRUE(current) << current.error();
    EXPECT_EQ(*current, dir / "logs.log");
    EXPECT_EQ(fs::file_size(dir / "logs.log"), 50'000u);
    EXPECT_FALSE(fs::exists(dir / "logs_2025-03-07_14-05-09.log"));

    write_bytes(dir / "logs.log", 50'001);
    ASSERT_TRUE(prepare_file(dir, kMarch7));
    EXPECT_FALSE(fs::exists(dir / "logs.log"));
    EXPECT_EQ(fs::file_size(dir / "logs_2025-03-07_14-05-09.log"), 50'001u);
}

// Both calls fall in the same second, 400 ms apart, so they want the same dated name. The first
// moved file becomes .bak and replaces the stale .bak that was already there. The second takes the
// dated name.
TEST(LogFile, TwoMovesInOneSecondKeepTheFirstAsBak) {
    TempDir tmp;
    const fs::path dir = tmp.path();
    write_bytes(dir / "logs_2025-03-07_14-05-09.log.bak", 3, 'o');  // replaced
    write_bytes(dir / "logs.log", 60'000, '1');
    ASSERT_TRUE(prepare_file(dir, kMarch7));
    write_bytes(dir / "logs.log", 70'000, '2');
    ASSERT_TRUE(prepare_file(dir, kMarch7 + std::chrono::milliseconds(400)));
    EXPECT_EQ(read_file(dir / "logs_2025-03-07_14-05-09.log.bak"), std::string(60'000, '1'));
    EXPECT_EQ(read_file(dir / "logs_2025-03-07_14-05-09.log"), std::string(70'000, '2'));
    EXPECT_FALSE(fs::exists(dir / "logs.log"));
}

TEST(LogFile, DirectoryThatCannotBeCreatedFails) {
    TempDir tmp;
    // A plain file sits where a directory is needed, so creating the directories below it must
    // fail.
    write_bytes(tmp.path() / "plain", 1);
    auto current = prepare_file(tmp.path() / "plain" / "logs", kMarch7);
    ASSERT_FALSE(current);
    EXPECT_NE(current.error().find("cannot create the log directory"), std::string::npos);
}

// Each case runs as its own process (the logger is installed once per process).
struct Installed {
    TempDir tmp;
    std::string out;
    std::string file;

    template <class F>
    void run(Level level, F&& log) {
        ::testing::internal::CaptureStdout();
        // Output is captured before install, so anything install itself prints is caught too.
        auto ok = install({level, tmp.path() / "logs", kMarch7});
        log();
        // The capture is ended before the assertion, so it is released even when install fails.
        out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << ok.error();
        file = read_file(tmp.path() / "logs" / "logs.log");
    }
};

// The file already holds "earlier\n", so this shows the logger appends rather than truncates. The
// debug line is dropped at info. Both outputs hold identical bytes, and the logger's target names
// do not appear in the line.
TEST(LogOutputs, SameBytesOnStandardOutputAndAtTheEndOfTheFile) {
    Installed t;
    fs::create_directories(t.tmp.path() / "logs");
    std::ofstream(t.tmp.path() / "logs" / "logs.log", std::ios::binary) << "earlier\n";
    t.run(Level::info, [] {
        quillon::log::get("quillon_configurator::cmd4k")->error("写入失败: {}", 3);
        quillon::log::get("quillon4k::quillon")->info("ok");
        quillon::log::get("quillon4k::quillon")->debug("hidden");
    });
    const std::string lines = "[\x1b[31mERROR\x1b[0m] 写入失败: 3\n[\x1b[37mINFO\x1b[0m] ok\n";
    EXPECT_EQ(t.out, lines);
    EXPECT_EQ(t.file, "earlier\n" + lines);
}

// At warn, trace, debug and info are dropped, and the file matches standard output exactly.
TEST(LogOutputs, WarnLetsOnlyWarnAndErrorThrough) {
    Installed t;
    t.run(Level::warn, [] {
        auto l = quillon::log::get("quillon_configurator::cmdkbd");
        l->trace("t");
        l->debug("d");
        l->info("i");
        l->warn("w");
        l->error("e");
    });
    EXPECT_EQ(t.out, "[\x1b[33mWARN\x1b[0m] w\n[\x1b[31mERROR\x1b[0m] e\n");
    EXPECT_EQ(t.file, t.out);
}

// The loop's target and GLib messages from the Gtk domain pass only at error level, whatever level
// is installed. At trace their warnings still vanish, and at off their errors still pass. The
// child exits 0 only when standard output and the file both equal the expected text. The empty
// regex accepts any output.
TEST(LogOutputs, EventLoopAndToolkitPassOnlyErrorsWhateverTheLevel) {
    for (const Level level : {Level::trace, Level::off}) {
        // A fresh process per level: the logger is installed once.
        EXPECT_EXIT(
            {
                Installed t;
                t.run(level, [] {
                    auto loop = quillon::log::get("desktop::event_loop::gtk");
                    loop->warn("loop warn");
                    loop->error("loop error");
                    // A GLib warning is dropped even at trace. The critical on the next line comes
                    // out as ERROR, prefixed with its domain and a colon.
                    g_log("Gtk", G_LOG_LEVEL_WARNING, "toolkit warning");
                    g_log("Gtk", G_LOG_LEVEL_CRITICAL, "toolkit critical");
                    quillon::log::get("quillon_configurator::app")->trace("app trace");
                });
                std::string expected =
                    "[\x1b[31mERROR\x1b[0m] loop error\n[\x1b[31mERROR\x1b[0m] Gtk: toolkit "
                    "critical\n";
                if (level == Level::trace) expected += "[\x1b[37mTRACE\x1b[0m] app trace\n";
                std::exit(t.out == expected && t.file == expected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// logs.log is a symlink to /dev/full, where every write fails for lack of space. Install still
// succeeds, nothing about the failed writes reaches standard error, and both lines still reach
// standard output.
TEST(LogOutputs, FailedFileWritesAreNotReportedAndLoggingGoesOn) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "logs";
    fs::create_directories(dir);
    fs::create_symlink("/dev/full", dir / "logs.log");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto ok = install({Level::info, dir, kMarch7});
    quillon::log::get("quillon_configurator::cmd4k")->error("first");
    quillon::log::get("quillon_configurator::cmd4k")->info("second");
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "[\x1b[31mERROR\x1b[0m] first\n[\x1b[37mINFO\x1b[0m] second\n");
}

// The same uncreatable directory as in the LogFile test, here through install. Install fails
// instead of falling back to standard output alone.
TEST(LogOutputs, LogDirectoryThatCannotBeCreatedFailsInstall) {
    TempDir tmp;
    write_bytes(tmp.path() / "plain", 1);
    auto ok = install({Level::info, tmp.path() / "plain" / "logs", kMarch7});
    ASSERT_FALSE(ok);
    EXPECT_NE(ok.error().find("cannot create the log directory"), std::string::npos);
}

}  // namespace
