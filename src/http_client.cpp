/*
 * Performs HTTP GET requests with query parameters through libcurl, capping the body size and the
 * total time. Each get builds its own easy handle and appends the escaped parameters to the
 * address. It then streams the body into a size-limited sink and turns failures into messages that
 * tell a send failure from a body-read failure.
 */
#include "quillon_configurator/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace quillon_configurator::http {

namespace {

void global_init() {
    static std::once_flag once;
    // If the start-up throws, call_once leaves the flag unset, so the next HttpClient construction
    // tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("the HTTP library failed to initialise");
        }
    });
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct Sink {
    std::string* body;
    std::size_t limit;
    bool too_long = false;
};

// The size is checked before appending, so the body never exceeds limit. The sink records why the
// transfer stopped, because libcurl reports only a write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->body->size() + n > sink->limit) {
        sink->too_long = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    sink->body->append(data, n);
    return n;
}

std::string with_query(CURL* curl, std::string_view url,
                       const std::vector<std::pair<std::string, std::string>>& query) {
    std::string out(url);
    // Parameters join with '?' unless the address already has a query, and with '&' after that.
    // Example: "/a" with q="x y" and n="1" gives "/a?q=x%20y&n=1".
    char separator = out.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [key, value] : query) {
        out += separator;
        separator = '&';
        for (const std::string* part : {&key, &value}) {
            char* escaped = curl_easy_escape(curl, part->data(), static_cast<int>(part->size()));
            if (escaped == nullptr) throw std::bad_alloc();
            out += escaped;
            curl_free(escaped);
            if (part == &key) out += '=';
        }
    }
    return out;
}

}  // namespace

HttpClient::HttpClient(Options options) : options_(options) {
    global_init();
}

std::expected<Response, std::string> HttpClient::get(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& query) const {
    const Easy curl(curl_easy_init());
    if (!curl) return std::unexpected("error building request: no connection handle");
    const std::string target = with_query(curl.get(), url, query);

    Response response;
    Sink sink{&response.body, options_.max_body};
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM: we run in threads
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    // Only http and https are allowed, for the first request and for any redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // An empty encoding accepts every encoding libcurl supports and decodes it, so max_body limits
    // the decoded size.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    const CURLcode rc = curl_easy_perform(c);
    // Checked before rc, whose write error would otherwise hide the size limit.
    if (sink.too_long) {
        return std::unexpected(
            fmt::format("error reading response body: longer than {} bytes", options_.max_body));
    }
    // Read before checking rc; it stays 0 when no response arrived.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    if (rc != CURLE_OK) {
        const char* detail = error[0] != '\0' ? error : curl_easy_strerror(rc);
        // With a status line read, the failure came while the body was arriving.
        return std::unexpected(fmt::format(
            "{}: {}",
            response.status != 0 ? "error reading response body" : "error sending request",
            detail));
    }
    return response;
}

}  // namespace quillon_configurator::http
