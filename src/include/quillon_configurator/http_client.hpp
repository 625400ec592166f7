#pragma once
// The process's HTTP client: one object shared by every command, each request on its own
// connection handle, so requests from several threads run side by side. Every request has a
// total time-limit (5 s by default) from the start of the connection to the last body byte.
// The standard proxy variables of the environment are honoured (http_proxy, https_proxy,
// all_proxy, no_proxy). Only HTTP and HTTPS are spoken, redirects included.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_configurator::http {

struct Response {
    long status = 0;
    std::string body;
};

class HttpClient {
  public:
    struct Options {
        std::chrono::milliseconds timeout{5000};
        std::size_t max_body = 16 * 1024 * 1024;  // a longer body fails the request
    };

    HttpClient() : HttpClient(Options{}) {}
    explicit HttpClient(Options options);

    /// GET `url` with the query parameters appended in the usual percent-encoding. Any
    /// status is a response; a failure (no connection, time-out, TLS, a body too long) is a
    /// one-line description.
    std::expected<Response, std::string> get(
        std::string_view url,
        const std::vector<std::pair<std::string, std::string>>& query = {}) const;

  private:
    Options options_;
};

}  // namespace quillon_configurator::http
