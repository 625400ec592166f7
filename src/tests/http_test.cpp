/*
 * Tests the HTTP client against a throwaway loopback server. Each test starts a OneShotServer,
 * builds a Client and fetches the server's URL. The server accepts one connection on a background
 * thread and either writes a fixed reply or stays silent, so one helper covers both a normal
 * response and a time-out.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "quillon_configurator/http.hpp"

namespace {

using quillon_configurator::http::Client;

// One connection on a loopback port: answered with `reply`, or held open without an answer.
class OneShotServer {
  public:
    explicit OneShotServer(std::string reply, bool answer = true) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address is zero-initialised, so its port is 0 and the kernel picks a free one;
        // getsockname reads that port back for url().
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 1);
        thread_ = std::thread([this, reply = std::move(reply), answer] {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            (void)!read(c, buf, sizeof buf);
            if (answer) {
                (void)!write(c, reply.data(), reply.size());
            } else {
                // Silent until the client gives up and closes.
                while (read(c, buf, sizeof buf) > 0) {
                }
            }
            close(c);
        });
    }
    // Shutting down the listening socket wakes an accept that never got a client, so the thread
    // returns on c < 0 and join does not hang.
    ~OneShotServer() {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/device/app/"; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class HttpClient : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
            unsetenv(v);
    }
};

TEST_F(HttpClient, GetReadsStatusAndBody) {
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n[1,2]");
    auto client = Client::build();
    ASSERT_TRUE(client);
    // build() with no argument gives a five-second total timeout.
    EXPECT_EQ((*client)->total_timeout(), std::chrono::seconds(5));
    auto r = (*client)->get(server.url());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "[1,2]");
}

TEST_F(HttpClient, SilentServerFailsWhenTheTotalTimeOutHasPassed) {
    OneShotServer server("", false);
    // After 200 ms the client gives up on the silent server and closes, which ends the server
    // thread's read loop.
    auto client = Client::build(std::chrono::milliseconds(200));
    ASSERT_TRUE(client);
    auto r = (*client)->get(server.url());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
}

}  // namespace
