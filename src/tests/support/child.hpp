#pragma once
// A program started by a test, with its own environment and working directory, its standard
// output and error kept in files; ended by the test or waited for within a bound.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quillon_configurator::testing {

struct ChildOptions {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;  // added to (or replacing in) the test's own
    std::vector<std::string> unset;
    std::filesystem::path cwd;
    bool remove_cwd = false;  // the child removes its working directory before it starts
};

class Child {
  public:
    Child(const ChildOptions& o, const std::filesystem::path& output_dir, const std::string& tag)
        : out_(output_dir / (tag + ".out")), err_(output_dir / (tag + ".err")) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [k, v] : o.env)
            env[k] = v;
        for (const auto& k : o.unset)
            env.erase(k);
        std::vector<std::string> env_text;
        for (const auto& [k, v] : env)
            env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : env_text)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = o.argv;
        std::vector<char*> argp;
        for (auto& s : args)
            argp.push_back(s.data());
        argp.push_back(nullptr);

        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            setpgid(0, 0);
            if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
            if (o.remove_cwd && rmdir(o.cwd.c_str()) != 0) _exit(126);
            execve(argp[0], argp.data(), envp.data());
            _exit(127);
        }
    }
    ~Child() {
        if (!status_) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    /// The exit status once the child has ended within `bound`; -signal for a signal.
    std::optional<int> wait(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!status_) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
                kill(-pid_, SIGKILL);  // helpers the child left behind
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }
    bool running() { return !wait(std::chrono::milliseconds(0)); }

    std::string out() const { return read(out_); }
    std::string err() const { return read(err_); }

  private:
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

/// Polls `ready` until it holds or `bound` has passed.
template <class F>
bool eventually(F&& ready, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
}

}  // namespace quillon_configurator::testing
