#pragma once
// A session bus of the test's own, with no service files (so nothing is activated on it), ended
// with the fixture. Tests run in parallel and never share a bus.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quillon_configurator::testing {

class PrivateBus {
  public:
    PrivateBus() {
        char tmpl[] = "/tmp/quillon-bus-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        const auto config = dir_ / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << dir_.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        // The bus ends with the test process, however that ends.
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        const std::string config_arg = "--config-file=" + config.string();
        const std::string print_arg = "--print-address=" + std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execlp("dbus-daemon", "dbus-daemon", "--nofork", config_arg.c_str(), print_arg.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string text;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            text += c;
        close(fds[0]);
        address_ = text;
        if (address_.empty() || pid_ <= 0) throw std::runtime_error("dbus-daemon gave no address");
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    /// Makes the bus the session bus of this process and of the processes it starts.
    void make_session_bus() const { setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1); }

  private:
    static std::string trim(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }

    std::filesystem::path dir_;
    std::string address_;
    pid_t pid_ = -1;
};

}  // namespace quillon_configurator::testing
