#pragma once
// A decimal-comma number locale for the length of a test, as GTK sets one from the environment
// of a German or French session. The machine's own is used when it has one; otherwise one is
// compiled with localedef into a temporary folder.

#include <unistd.h>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_locale {

class DecimalComma {
  public:
    DecimalComma() {
        if (const char* now = std::setlocale(LC_NUMERIC, nullptr)) previous_ = now;
        if (use("de_DE.UTF-8")) return;
        dir_ = std::filesystem::temp_directory_path() /
               ("quillon-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        ::setenv("LOCPATH", dir_.c_str(), 1);
        use("de_DE.UTF-8");
    }
    ~DecimalComma() {
        std::setlocale(LC_NUMERIC, previous_.c_str());
        if (!dir_.empty()) {
            ::unsetenv("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    DecimalComma(const DecimalComma&) = delete;
    DecimalComma& operator=(const DecimalComma&) = delete;

    /// Whether the C library now writes and reads numbers with a decimal comma.
    bool active() const { return active_; }

  private:
    bool use(const char* name) {
        active_ = std::setlocale(LC_NUMERIC, name) != nullptr &&
                  std::string(std::localeconv()->decimal_point) == ",";
        return active_;
    }

    std::string previous_ = "C";
    std::filesystem::path dir_;
    bool active_ = false;
};

}  // namespace test_locale
