// Start-up benchmark of the desktop layer against a bare WebKitGTK host serving the same page from
// memory, measured in the same run, rounds alternating between the two:
// - time from exec to the page's DOMContentLoaded message arriving in the host;
// - proportional set size (PSS) of the host and all its descendants (the web and network
//   processes) once the page has loaded and its round trips are done;
// - round trip of a no-op call from the page (p50, p99), as the page measured it.
// Run under a display: xvfb-run -a build/release/bench/desktop/desktop_startup_bench [rounds]

#include <fmt/format.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
    double startup_ms = 0;
    double pss_mb = 0;
    double rtt_p50_us = 0;
    double rtt_p99_us = 0;
};

// The decimal number at the start of `text` after blanks (0 when there is none), in any locale.
double number(std::string_view text) {
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return 0;
    double value = 0;
    std::from_chars(text.data() + begin, text.data() + text.size(), value);
    return value;
}

std::set<int> with_descendants(int root) {
    std::map<int, std::vector<int>> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        children[ppid].push_back(std::stoi(name));
    }
    std::set<int> all{root};
    std::vector<int> todo{root};
    while (!todo.empty()) {
        int pid = todo.back();
        todo.pop_back();
        for (int child : children[pid])
            if (all.insert(child).second) todo.push_back(child);
    }
    return all;
}

double pss_mb(int root) {
    double kb = 0;
    for (int pid : with_descendants(root)) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(rollup, line))
            if (line.starts_with("Pss:")) {
                kb += number(std::string_view(line).substr(4));
                break;
            }
    }
    return kb / 1024.0;
}

Sample run(const std::string& host) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(host.c_str(), host.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    Sample sample;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, lines)) {
        std::string line = buffer;
        if (line.starts_with("loaded")) {
            sample.startup_ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        } else if (line.starts_with("rtt ")) {
            // "rtt P50 P99"
            std::string_view rest = std::string_view(line).substr(4);
            sample.rtt_p50_us = number(rest);
            rest.remove_prefix(std::min(rest.size(), rest.find(' ')));
            sample.rtt_p99_us = number(rest);
            break;
        }
    }
    usleep(300 * 1000);  // let the processes settle before reading their memory
    sample.pss_mb = pss_mb(pid);
    kill(-pid, SIGTERM);
    for (int other : with_descendants(pid))
        kill(other, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::fclose(lines);
    usleep(200 * 1000);
    return sample;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    fs::path here = fs::canonical("/proc/self/exe").parent_path();
    std::string bare = (here / "desktop_bare_host").string();
    std::string layer = (here / "desktop_layer_host").string();
    run(bare);  // warm the caches of both once
    run(layer);
    std::vector<Sample> b, l;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2) {
            l.push_back(run(layer));
            b.push_back(run(bare));
        } else {
            b.push_back(run(bare));
            l.push_back(run(layer));
        }
    }
    auto field = [](const std::vector<Sample>& s, double Sample::*f) {
        std::vector<double> v;
        for (const auto& x : s)
            v.push_back(x.*f);
        return median(v);
    };
    double bs = field(b, &Sample::startup_ms), ls = field(l, &Sample::startup_ms);
    double bm = field(b, &Sample::pss_mb), lm = field(l, &Sample::pss_mb);
    fmt::print("rounds: {} (medians)\n", rounds);
    fmt::print(
        "exec -> DOMContentLoaded: bare {:.1f} ms, layer {:.1f} ms, ratio {:.3f} (target <= "
        "1.15)\n",
        bs, ls, ls / bs);
    fmt::print(
        "PSS (host + web + network): bare {:.1f} MB, layer {:.1f} MB, ratio {:.3f} (target <= "
        "1.15)\n",
        bm, lm, lm / bm);
    fmt::print(
        "no-op round trip from the page: layer p50 {:.1f} us, p99 {:.1f} us; bare p50 {:.1f} us, "
        "p99 {:.1f} us\n",
        field(l, &Sample::rtt_p50_us), field(l, &Sample::rtt_p99_us), field(b, &Sample::rtt_p50_us),
        field(b, &Sample::rtt_p99_us));
    return 0;
}
