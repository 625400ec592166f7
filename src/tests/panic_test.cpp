/*
 * Tests the panic handler: the text it builds and the way a panicking process ends. The text
 * covers the one-line information, the dialog text, a backtrace with source lines and the detailed
 * report, whose frames run oldest first. A panic exits 101 when only the default handler is
 * installed, and 1 after install with a dialog callback. A panic inside that callback also ends
 * the process with 1, and a panic on another thread waits until the first report is done. Death
 * tests check the exit code and a regex over standard error. print_dialog writes the dialog
 * between markers, so the regexes can find it after the report.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "quillon_configurator/panic.hpp"

namespace {

namespace panic = quillon_configurator::panic;
using ::testing::AllOf;
using ::testing::HasSubstr;

// Stands in for the dialog: writes what it was asked to show.
void print_dialog(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "DIALOG[%s]\n%s\nDIALOG-END\n", title.c_str(), text.c_str());
}

// noinline keeps this as a frame of its own, so its name appears in the captured backtraces that
// the regexes search for.
[[noreturn]] __attribute__((noinline)) void broken_invariant() {
    panic::panic("slot held twice");
}

// A separate frame for the throw, whose site is reported as this file with column 0.
__attribute__((noinline)) void throw_from_here() {
    throw std::runtime_error("config poisoned");
}

class PanicDeath : public ::testing::Test {
  protected:
    // The threadsafe style runs each death test in a freshly started copy of the binary rather
    // than a plain fork, which matters because these bodies start threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(PanicText, InformationAndDialogText) {
    // The information reads "panicked at file:line:column:", then the message on the next line.
    EXPECT_EQ(panic::panic_information({"src/a.cpp", 12, 5}, "boom"),
              "panicked at src/a.cpp:12:5:\nboom");
    // The dialog text is a heading line, then the information, then the backtrace, ending in a
    // newline.
    EXPECT_EQ(panic::dialog_text("panicked at a:1:2:\nboom", "   0: f\n"),
              "Unexcepted Error\xEF\xBC\x9A\npanicked at a:1:2:\nboom\n   0: f\n");
}

// The backtrace must resolve both this test's function name and a file:line in this source, so
// symbols and line numbers are available at run time.
TEST(PanicText, BacktraceHasTheCallersWithSourceLines) {
    const auto frames = panic::capture_backtrace();
    ASSERT_FALSE(frames.empty());
    const std::string text = panic::format_backtrace(frames);
    EXPECT_THAT(text, HasSubstr("PanicText_BacktraceHasTheCallersWithSourceLines"));
    EXPECT_THAT(text, HasSubstr("panic_test.cpp:"));
    const std::string report = panic::detailed_report("m", {"f.cpp", 1, 2}, "main", frames);
    EXPECT_THAT(report, AllOf(HasSubstr("The application panicked (crashed).\n"),
                              HasSubstr("Backtrace (most recent call last):\n"),
                              HasSubstr("Thread:   main"), HasSubstr("Location: f.cpp:1:2")));
    // Oldest first: the test body comes after main in the report.
    EXPECT_LT(report.find(" main"), report.find("PanicText_BacktraceHasTheCallersWithSourceLines"));
}

TEST_F(PanicDeath, BeforeTheHookAPanicEndsWith101) {
    EXPECT_EXIT(
        {
            panic::install_default();
            broken_invariant();
        },
        ::testing::ExitedWithCode(101),
        "thread 'main' panicked at .*panic_test.cpp:[0-9]+:[0-9]+:\nslot held twice");
    // An exception escaping a std::thread is also treated as a panic and exits with 101.
    EXPECT_EXIT(
        {
            panic::install_default();
            std::thread([] { throw_from_here(); }).join();
        },
        ::testing::ExitedWithCode(101), "config poisoned");
}

// After install, the report goes to standard error in a fixed order: message, location, thread
// name, then the backtrace. Then the dialog shows under the fixed title, repeating the information
// and the backtrace, and the process exits with 1.
TEST_F(PanicDeath, PanicOnAWorkerReportsShowsTheDialogAndEndsWith1) {
    EXPECT_EXIT(
        {
            panic::install(print_dialog);
            std::thread worker([] {
                // The handler reads this name back for the Thread line. It is 15 characters, the
                // longest Linux accepts for a thread name.
                pthread_setname_np(pthread_self(), "tokio-runtime-w");
                broken_invariant();
            });
            worker.join();
        },
        ::testing::ExitedWithCode(1),
        "The application panicked \\(crashed\\)\\.\nMessage:  slot held twice\nLocation: "
        ".*panic_test.cpp:[0-9]+:[0-9]+\nThread:   tokio-runtime-w\n(.|\n)*Backtrace \\(most "
        "recent call last\\):\n(.|\n)*broken_invariant(.|\n)*DIALOG\\[Quillon "
        "Configurator\\]\nUnexcepted Error：\npanicked at .*panic_test.cpp:[0-9]+:[0-9]+:\nslot "
        "held twice\n(.|\n)*broken_invariant(.|\n)*DIALOG-END");
}

// The message is "uncaught exception: " followed by what(). The location is the throw site, with
// column 0.
TEST_F(PanicDeath, UncaughtExceptionIsAPanicAtItsThrowSite) {
    EXPECT_EXIT(
        {
            panic::install(print_dialog);
            std::thread([] { throw_from_here(); }).join();
        },
        ::testing::ExitedWithCode(1),
        "Message:  uncaught exception: config poisoned\nLocation: .*panic_test.cpp:[0-9]+:0\n"
        "(.|\n)*DIALOG\\[Quillon Configurator\\]");
}

TEST_F(PanicDeath, PanicInsideThePanicEndsWith1) {
    EXPECT_EXIT(
        {
            panic::install([](const std::string&, const std::string&) {
                // in_progress is true while the dialog callback runs, so a panic raised there is
                // recognised as nested.
                EXPECT_TRUE(panic::in_progress());
                // A nested panic writes no second report. It prints "thread panicked while
                // processing panic" and the process exits with 1.
                panic::panic("the dialog failed");
            });
            broken_invariant();
        },
        ::testing::ExitedWithCode(1),
        "slot held twice(.|\n)*thread panicked while processing panic");
}

TEST_F(PanicDeath, SecondPanicOnAnotherThreadWaitsForTheFirstReport) {
    EXPECT_EXIT(
        {
            panic::install([](const std::string&, const std::string&) {
                // Another thread panics while the first dialog is up: it must not report.
                std::thread([] { panic::panic("second"); }).detach();
                // The pause gives the second thread time to panic while the first dialog is still
                // up. The $ anchor then proves the second thread printed nothing after
                // FIRST-DIALOG-DONE.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::fputs("FIRST-DIALOG-DONE\n", stderr);
            });
            broken_invariant();
        },
        ::testing::ExitedWithCode(1), "Message:  slot held twice(.|\n)*FIRST-DIALOG-DONE\n$");
}

}  // namespace
