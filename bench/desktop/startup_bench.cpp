// Start-up benchmark of the desktop layer against a bare WebKitGTK host serving the same page from
// memory, measured in the same run, rounds alternating between the two:
// - time from exec to the page's DOMContentLoaded message arriving in the host;
// - proportional set size (PSS) of the host and all its descendants (the web and network
//   processes) once the page has loaded and its round trips are done;
// - round trip of a no-op call from the page (p50, p99), as the page measured it.
// Run under a display: xvfb-run -a build/release/bench/desktop/desktop_startup_bench [rounds]

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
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
                kb += std::atof(line.c_str() + 4);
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
            std::sscanf(line.c_str(), "rtt %lf %lf", &sample.rtt_p50_us, &sample.rtt_p99_us);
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
    std::printf("rounds: %d (medians)\n", rounds);
    std::printf(
        "exec -> DOMContentLoaded: bare %.1f ms, layer %.1f ms, ratio %.3f (target <= 1.15)\n", bs,
        ls, ls / bs);
    std::printf(
        "PSS (host + web + network): bare %.1f MB, layer %.1f MB, ratio %.3f (target <= 1.15)\n",
        bm, lm, lm / bm);
    std::printf(
        "no-op round trip from the page: layer p50 %.1f us, p99 %.1f us; bare p50 %.1f us, "
        "p99 %.1f us\n",
        field(l, &Sample::rtt_p50_us), field(l, &Sample::rtt_p99_us), field(b, &Sample::rtt_p50_us),
        field(b, &Sample::rtt_p99_us));
    return 0;
}
