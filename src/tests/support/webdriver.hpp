#pragma once
// A WebDriver session over WebKitWebDriver that starts the real program (built with automation
// allowed) and drives its own main window: the page, the bridge and the native side are the
// ones a user has. The driver passes its environment on to the program; what only the program
// gets (preloaded libraries, which the driver itself does not bear) is set by a small launcher
// that replaces itself with the program. The program's standard output and error are the
// driver's.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"

namespace quillon_configurator::testing {

/// A failed WebDriver command: the W3C error code and message.
struct WebDriverError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class WebDriverSession {
  public:
    using json = nlohmann::json;

    /// Starts the driver with `options` (argv is set here) and a session that runs `program`
    /// with `program_env` added to the driver's environment.
    WebDriverSession(ChildOptions options, const std::filesystem::path& dir,
                     const std::string& program,
                     const std::map<std::string, std::string>& program_env = {})
        : program_(program) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        const auto launcher = dir / "launch-program";
        {
            const auto quoted = [](const std::string& v) {
                std::string out = "'";
                for (const char c : v)
                    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
                return out + "'";
            };
            std::ofstream script(launcher);
            script << "#!/bin/sh\n";
            for (const auto& [k, v] : program_env)
                script << "export " << k << "=" << quoted(v) << "\n";
            script << "exec " << quoted(program) << " \"$@\"\n";
        }
        std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
        port_ = free_port();
        options.argv = {"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port_),
                        "--host=127.0.0.1"};
        driver_ = std::make_unique<Child>(options, dir, "webdriver");
        // The driver listens once it has started.
        if (!eventually(
                [&] {
                    if (!driver_->running()) return true;
                    try {
                        return request("GET", "/status").value("ready", false);
                    } catch (const std::exception&) {
                        return false;
                    }
                },
                std::chrono::seconds(30)) ||
            !driver_->running()) {
            throw std::runtime_error("the WebDriver service did not start: " + driver_->err());
        }
        const json capabilities = {{"capabilities",
                                    {{"alwaysMatch",
                                      {{"webkitgtk:browserOptions",
                                        {{"binary", launcher.string()}, {"args", json::array()}}},
                                       {"timeouts", {{"script", 30'000}, {"implicit", 0}}}}}}}};
        const json session = request("POST", "/session", capabilities);
        id_ = session.at("sessionId").get<std::string>();
    }

    ~WebDriverSession() {
        if (!id_.empty()) {
            try {
                request("DELETE", "/session/" + id_);
            } catch (const std::exception&) {
                // the program may be gone already
            }
        }
        if (const auto pid = program_pid()) ::kill(*pid, SIGKILL);
        driver_.reset();
    }
    WebDriverSession(const WebDriverSession&) = delete;
    WebDriverSession& operator=(const WebDriverSession&) = delete;

    /// The output of the driver and of the program it started.
    std::string out() const { return driver_->out(); }
    std::string err() const { return driver_->err(); }

    /// The program's process, a child of the driver.
    std::optional<pid_t> program_pid() const {
        if (!driver_) return std::nullopt;
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            const auto close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent != driver_->pid()) continue;
            if (fs::read_symlink(entry.path() / "exe", ec) == fs::path(program_))
                return static_cast<pid_t>(std::stol(entry.path().filename().string()));
        }
        return std::nullopt;
    }

    /// Runs `script` (a function body; `arguments` holds `args`) in the page; its return value.
    json execute(const std::string& script, json args = json::array()) {
        return command("POST", "/execute/sync", {{"script", script}, {"args", std::move(args)}});
    }

    /// The first element that matches the CSS selector, if any.
    std::optional<std::string> find(const std::string& css) {
        const json found =
            command("POST", "/elements", {{"using", "css selector"}, {"value", css}});
        if (found.empty()) return std::nullopt;
        return found[0].begin().value().get<std::string>();
    }
    /// The first element that matches, once there is one.
    std::string wait_for(const std::string& css,
                         std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::optional<std::string> element;
        if (!eventually([&] { return (element = find(css)).has_value(); }, bound))
            throw WebDriverError("no element matches " + css);
        return *element;
    }
    void click(const std::string& element) {
        command("POST", "/element/" + element + "/click", json::object());
    }
    void type(const std::string& element, const std::string& text) {
        command("POST", "/element/" + element + "/value", {{"text", text}});
    }
    std::string property(const std::string& element, const std::string& name) {
        const json value = command("GET", "/element/" + element + "/property/" + name);
        return value.is_string() ? value.get<std::string>() : value.dump();
    }

    /// One W3C command of the session; its "value".
    json command(const std::string& method, const std::string& path, const json& body = nullptr) {
        const json reply = request(method, "/session/" + id_ + path, body);
        return reply;
    }

  private:
    static int free_port() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("no free port");
        }
        ::close(fd);
        return ntohs(address.sin_port);
    }

    // One HTTP request to the driver; the reply's "value", or a WebDriverError.
    json request(const std::string& method, const std::string& path, const json& body = nullptr) {
        std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) throw std::runtime_error("curl_easy_init failed");
        const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
        std::string received;
        const std::string sent = body.is_null() ? std::string() : body.dump();
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 90'000L);
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
        if (method != "GET" && method != "DELETE") {
            curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, sent.c_str());
            curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(sent.size()));
        }
        curl_easy_setopt(
            curl.get(), CURLOPT_WRITEFUNCTION,
            +[](char* data, std::size_t size, std::size_t n, void* user) -> std::size_t {
                static_cast<std::string*>(user)->append(data, size * n);
                return size * n;
            });
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &received);
        const CURLcode code = curl_easy_perform(curl.get());
        curl_slist_free_all(headers);
        if (code != CURLE_OK)
            throw WebDriverError(method + " " + path + ": " + curl_easy_strerror(code));
        const json reply = json::parse(received, nullptr, false);
        if (reply.is_discarded() || !reply.contains("value"))
            throw WebDriverError(method + " " + path + ": unreadable reply " + received);
        const json& value = reply["value"];
        if (value.is_object() && value.contains("error"))
            throw WebDriverError(method + " " + path + ": " + value.value("error", "") + ": " +
                                 value.value("message", ""));
        return value;
    }

    std::string program_;
    int port_ = 0;
    std::unique_ptr<Child> driver_;
    std::string id_;
};

}  // namespace quillon_configurator::testing
