#pragma once
// The HTTP client of the shared state: library defaults except a total time-out per request,
// counted from the start of connecting until the whole body has been read.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace quillon_configurator::http {

struct Response {
    long status = 0;
    std::string body;
};

class Client {
  public:
    /// Fails when the HTTP library cannot be set up.
    static std::expected<std::shared_ptr<Client>, std::string> build(
        std::chrono::milliseconds total_timeout = std::chrono::seconds(5));

    /// A GET of `url`; fails with the library's text (a time-out included). Any thread.
    std::expected<Response, std::string> get(const std::string& url) const;

    std::chrono::milliseconds total_timeout() const { return total_timeout_; }

    explicit Client(std::chrono::milliseconds total_timeout) : total_timeout_(total_timeout) {}

  private:
    std::chrono::milliseconds total_timeout_;
};

}  // namespace quillon_configurator::http
