/*
 * Tests the update commands through a Dispatcher built from application_commands and a
 * StateRegistry. The registry holds an HTTP client with a short time limit, the update settings
 * and an app handle with a fake dialog service and a fake link opener. TinyServer answers every
 * request with a canned status and body and records each request line. get_latest_version is
 * checked for how it decodes and for its single "network" error form. check_update is checked for
 * its comparison and its warning log, and open_update_url for its dialog and the link it opens on
 * yes.
 */
#include "quillon_configurator/update.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dispatch_harness.hpp"
#include "quillon/log.hpp"
#include "quillon_configurator/command_table.hpp"
#include "quillon_configurator/dispatcher.hpp"

namespace {

using namespace quillon_configurator;
using namespace quillon_configurator::dispatch;
using dispatch_test::call_and_wait;
using nlohmann::json;
using version::Version;

// A one-connection-at-a-time HTTP server on 127.0.0.1 that answers every request with what the
// test sets: a status, a body, and optionally a stall after the first bytes of the body.
class TinyServer {
  public:
    // The reply sent to the next connection. The status only sets the status line and does not
    // change the body.
    struct Response {
        int status = 200;
        std::string body;
        bool stall = false;  // send the head and two body bytes, then nothing
    };

    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The pipe
    // is used only to wake serve() when the server stops. The thread starts last, after port_ is
    // known.
    TinyServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 8) != 0 || ::pipe(stop_) != 0) {
            throw std::runtime_error("test server");
        }
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // One byte into the pipe makes every later readable() call return false, so serve() leaves its
    // loops. The thread is joined before the descriptors close so it never touches a closed one.
    ~TinyServer() {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        ::close(listen_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

    std::uint16_t port() const { return port_; }
    // Applies from the next connection on, because serve() copies response_ under m_ after it
    // reads each request head.
    void respond(Response r) {
        const std::lock_guard lock(m_);
        response_ = std::move(r);
    }
    // Returns a copy taken under the lock.
    std::vector<std::string> request_lines() {
        const std::lock_guard lock(m_);
        return requests_;
    }

  private:
    // Waits for `fd` to be readable; false when the server is stopping.
    bool readable(int fd) {
        // Waits with no timeout for the descriptor or the stop pipe. The stop byte is never
        // drained, so once it arrives this stays false even when fd is readable too.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        ::poll(fds, 2, -1);
        return (fds[1].revents & POLLIN) == 0;
    }

    // Handles one connection at a time. It reads until the blank line that ends the head, then
    // records the first line and sends the reply. Connection: close and the exact Content-Length
    // let the client read the body to its end.
    void serve() {
        while (readable(listen_)) {
            const int client = ::accept(listen_, nullptr, nullptr);
            // A failed accept is skipped, and the loop waits again.
            if (client < 0) continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && readable(client)) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                // End of stream or a read error ends the head early, and the reply is still sent.
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            Response r;
            {
                const std::lock_guard lock(m_);
                // Keeps only the request line, for example "GET /device/app/?from=<key> HTTP/1.1".
                // With no CRLF at all, find gives npos and the whole text is kept.
                requests_.push_back(request.substr(0, request.find("\r\n")));
                r = response_;
            }
            std::string out = "HTTP/1.1 " + std::to_string(r.status) +
                              " Whatever\r\nContent-Type: text/plain\r\nContent-Length: " +
                              std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
            // When stalling, Content-Length still counts the whole body, but only two bytes go
            // out. With "[]" plus 100 spaces, the head promises 102 bytes, sends "[]", and the
            // client waits for the other 100 until its time limit.
            out += r.stall ? r.body.substr(0, 2) : r.body;
            (void)!::write(client, out.data(), out.size());
            // The server keeps reading and throwing data away until the client closes the socket
            // or the server stops, so the client's time limit is what ends the exchange.
            if (r.stall) {
                // Holds the connection until the client gives up.
                while (readable(client) && ::read(client, buffer, sizeof buffer) > 0) {
                }
            }
            ::close(client);
        }
    }

    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex m_;
    Response response_;
    std::vector<std::string> requests_;
};

// Records each dialog and its callback without calling it, so the test plays the user later by
// calling answers[i].
class FakeDialogs : public Dialogs {
  public:
    void ask_yes_no(QuestionDialog dialog, std::function<void(bool)> on_answer) override {
        const std::lock_guard lock(m);
        shown.push_back(std::move(dialog));
        answers.push_back(std::move(on_answer));
    }
    std::mutex m;
    std::vector<QuestionDialog> shown;
    std::vector<std::function<void(bool)>> answers;
};

// Records each URL and always reports that it was opened.
class FakeOpener : public LinkOpener {
  public:
    bool open(const std::string& url) override {
        const std::lock_guard lock(m);
        opened.push_back(url);
        return true;
    }
    std::mutex m;
    std::vector<std::string> opened;
};

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kPage = "https://example.invalid/products#device";

// Members are built in declaration order. server comes first so its port is known when settings
// builds the endpoint. states is built next from the shared fakes, and dispatcher comes last, once
// states is ready.
struct UpdateCheck : testing::Test {
    static void SetUpTestSuite() {
        // The loopback server is reached directly even where a proxy is configured.
        ::setenv("no_proxy", "127.0.0.1", 1);
    }

    TinyServer server;
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    // The settings are shared with the registry, so later changes the test makes to
    // settings->endpoint apply to the next command.
    std::shared_ptr<update::UpdateSettings> settings =
        std::make_shared<update::UpdateSettings>(update::UpdateSettings{
            "http://127.0.0.1:" + std::to_string(server.port()) + "/device/app/", kKey, kPage});
    std::shared_ptr<StateRegistry> states = [this] {
        auto s = std::make_shared<StateRegistry>();
        // A shorter time-limit stands in for the 5 s one, so the slow-body case stays quick; a
        // busy machine still answers the local server's other cases well within it.
        s->manage(std::make_shared<http::Client>(std::chrono::seconds(2)));
        s->manage(settings);
        // The handle carries the fake dialog service and the fake link opener to the commands.
        auto handle = std::make_shared<AppHandle>();
        handle->dialogs = dialogs;
        handle->links = opener;
        s->manage(handle);
        return s;
    }();
    Dispatcher dispatcher{commands::application_commands(), states};

    // Builds records that have only a version and the notes "notes of <v>", and writes them with
    // write_list. The warning log prints these notes.
    static std::string list_of(const std::vector<std::string>& versions) {
        std::vector<Version> list;
        for (const auto& v : versions) {
            Version r;
            r.version = v;
            r.infomation.notes = "notes of " + v;
            list.push_back(r);
        }
        return version::write_list(list);
    }
};

// A 404 body is still decoded. Objects and positional arrays mix, and the unknown "extra" key is
// dropped. Platforms that are absent come out as null in a fixed key order. The request line shows
// the key sent as from=<key> on the endpoint.
TEST_F(UpdateCheck, FetchesTheListWhateverTheStatus) {
    const std::string body =
        R"([{"version":"1.3.0","infomation":{"notes":"新","date":"2025","platforms":{"linux-appimage":{"hash":"h","url":"u"},"extra":1}}},)"
        R"(["1.2.0",["","",[null,null,null]]]])";
    server.respond({404, body});
    const Answer a = call_and_wait(dispatcher, "get_latest_version");
    EXPECT_TRUE(a.ok) << a.json;
    EXPECT_EQ(
        a.json,
        R"([{"version":"1.3.0","infomation":{"notes":"新","date":"2025","platforms":{"macos-app":null,"linux-appimage":{"hash":"h","url":"u"},"windows-x86_64":null}}},)"
        R"({"version":"1.2.0","infomation":{"notes":"","date":"","platforms":{"macos-app":null,"linux-appimage":null,"windows-x86_64":null}}}])");
    EXPECT_EQ(server.request_lines(),
              std::vector<std::string>{"GET /device/app/?from=" + std::string(kKey) + " HTTP/1.1"});
    // White space around the list is accepted, and the answer is the compact "[]".
    server.respond({200, "  []\n"});
    EXPECT_EQ(call_and_wait(dispatcher, "get_latest_version").json, "[]");
}

// Every decoding failure gives ok false and an object {"type":"network","data":...}. data is the
// reader's message prefixed with "error decoding response body: ". Parsed JSON is compared, so key
// order does not matter.
TEST_F(UpdateCheck, EveryFailureIsTheNetworkError) {
    struct Case {
        TinyServer::Response response;
        std::string data;
    };
    const std::vector<Case> cases = {
        {{200, "<!DOCTYPE html><html></html>"},
         "error decoding response body: expected value at line 1 column 1"},
        {{200, "[] trailing"},
         "error decoding response body: trailing characters at line 1 column 4"},
        {{200, R"([{"version":"1","version":"2","infomation":["","",{}]}])"},
         "error decoding response body: duplicate field `version` at line 1 column 25"},
        {{200, R"({"version":"1.2.0"})"},
         "error decoding response body: invalid type: map, expected a sequence at line 1 column 1"},
        {{200, R"([{"version":"1.2.0"}])"},
         "error decoding response body: missing field `infomation` at line 1 column 20"},
    };
    for (const Case& c : cases) {
        server.respond(c.response);
        const Answer a = call_and_wait(dispatcher, "get_latest_version");
        EXPECT_FALSE(a.ok) << c.response.body;
        EXPECT_EQ(json::parse(a.json), json({{"type", "network"}, {"data", c.data}}))
            << c.response.body;
    }
}

// In the first case the server stalls the body, and the client's 2 s limit ends the call with a
// message that starts "Operation timed out".
TEST_F(UpdateCheck, ABodyTooSlowOrNoServerIsTheNetworkError) {
    server.respond({200, "[]" + std::string(100, ' '), true});
    Answer a = call_and_wait(dispatcher, "get_latest_version");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(json::parse(a.json)["type"], "network");
    EXPECT_TRUE(json::parse(a.json)["data"].get<std::string>().starts_with("Operation timed out"))
        << a.json;

    // A port nobody listens on.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binds a socket to a free loopback port, reads the port, then closes the socket, so nothing
    // listens there when the command connects.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(probe);
    settings->endpoint =
        "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/device/app/";
    a = call_and_wait(dispatcher, "get_latest_version");
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(json::parse(a.json)["data"].get<std::string>().starts_with(
        "Failed to connect to 127.0.0.1"))
        << a.json;

    // A build without an update-list address sends nothing.
    settings->endpoint.clear();
    // An empty endpoint fails while the request is being built. Only the stalled request ever
    // reached the server, because the refused port is a different one and this call sends nothing.
    a = call_and_wait(dispatcher, "get_latest_version");
    EXPECT_EQ(
        a.json,
        R"({"data":"error building request: no update-list address in this build","type":"network"})");
    EXPECT_EQ(server.request_lines().size(), 1u);
}

TEST_F(UpdateCheck, ChecksTheNewestListedVersionAgainstTheReference) {
    struct Case {
        std::vector<std::string> versions;
        bool newer;
        std::string logged;  // notes of the record the warning shows
    };
    const std::vector<Case> cases = {
        {{}, false, ""},
        {{"1.0.0", "1.3.0", "1.2.0"}, true, "1.3.0"},
        {{"1.1.0"}, false, ""},
        {{"1.1"}, false, ""},
        {{"1.1.0.0"}, false, ""},
        {{"1.1.1"}, true, "1.1.1"},
        {{"1.2.0"}, true, "1.2.0"},
        {{"1.9.0", "1.10.0"}, true, "1.10.0"},
        {{"1.2", "1.3", "1.3.0", "0.9"}, true, "1.3"},
        {{"1.3.0", "1.3"}, true, "1.3.0"},
        {{"abc"}, false, ""},
        {{"1.0", "beta", "1.2"}, true, "1.2"},
    };
    // The pattern prints the logger name, the level and then the message, so a warning's capture
    // starts with the logger name and "warning".
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    sink->set_pattern("%n %l %v");
    quillon::log::sinks()->add_sink(sink);
    for (const Case& c : cases) {
        // Each case starts from an empty capture, so "no warning" means the text stays empty.
        captured.str("");
        const Answer a = call_and_wait(dispatcher, "check_update",
                                       {{"version", json::parse(list_of(c.versions))}});
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.json, c.newer ? "true" : "false") << a.json;
        if (c.newer) {
            EXPECT_TRUE(
                captured.str().starts_with("quillon_configurator warning 最新版本信息：\n"
                                           "Version {\n    version: \"" +
                                           c.logged + "\",\n"))
                << captured.str();
        } else {
            EXPECT_EQ(captured.str(), "");
        }
    }
    // The answer does not depend on the level filter.
    quillon::log::set_level(quillon::log::Level::err);
    captured.str("");
    EXPECT_EQ(
        call_and_wait(dispatcher, "check_update", {{"version", json::parse(list_of({"2"}))}}).json,
        "true");
    EXPECT_EQ(captured.str(), "");
    quillon::log::set_level(quillon::log::Level::info);
    quillon::log::sinks()->remove_sink(sink);

    // A record whose version is an integer gives the argument error, sent as a JSON string that
    // names the argument and the command.
    EXPECT_EQ(call_and_wait(dispatcher, "check_update", {{"version", {{{"version", 1}}}}}).json,
              json("invalid args `version` for command `check_update`: invalid type: integer `1`, "
                   "expected a string")
                  .dump());
}

// open_update_url answers null at once without waiting for the user. str becomes the dialog
// message and the title is fixed. An unreadable record or a str that is not a string gives an
// error and shows no dialog.
TEST_F(UpdateCheck, TheDialogOpensTheDevicePageOnYesOnly) {
    const json record = json::parse(list_of({"1.2.0"}))[0];
    EXPECT_EQ(
        call_and_wait(dispatcher, "open_update_url", {{"version", record}, {"str", "新版本"}}).json,
        "null");
    EXPECT_EQ(call_and_wait(dispatcher, "open_update_url", {{"version", record}, {"str", ""}}).json,
              "null");
    // A record that does not read: the argument error, and no dialog.
    EXPECT_FALSE(call_and_wait(dispatcher, "open_update_url", {{"version", {1}}, {"str", "x"}}).ok);
    EXPECT_EQ(call_and_wait(dispatcher, "open_update_url", {{"version", record}, {"str", 5}}).json,
              json("invalid args `str` for command `open_update_url`: invalid type: integer `5`, "
                   "expected a string")
                  .dump());

    ASSERT_EQ(dialogs->shown.size(), 2u);  // answered before the user answers
    EXPECT_EQ(dialogs->shown[0].title, "Quillon Configurator");
    EXPECT_EQ(dialogs->shown[0].message, "新版本");
    EXPECT_EQ(dialogs->shown[1].message, "");
    // No link opens before an answer arrives.
    EXPECT_TRUE(opener->opened.empty());
    // A no on the second dialog opens nothing. A yes on the first dialog opens the product page
    // from the settings exactly once.
    dialogs->answers[1](false);
    EXPECT_TRUE(opener->opened.empty());
    dialogs->answers[0](true);
    EXPECT_EQ(opener->opened, std::vector<std::string>{kPage});
}

}  // namespace
