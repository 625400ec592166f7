/*
 * Performs blocking HTTP GET requests through libcurl, one easy handle per request, after a
 * process-wide library start-up in build.
 */
#include "quillon_configurator/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <mutex>

namespace quillon_configurator::http {
namespace {

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

std::expected<std::shared_ptr<Client>, std::string> Client::build(
    std::chrono::milliseconds total_timeout) {
    static std::once_flag once;
    // The start-up result is kept, so every later build reports the same failure without retrying.
    static CURLcode init = CURLE_OK;
    std::call_once(once, [] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (init != CURLE_OK) {
        return std::unexpected(
            fmt::format("cannot set up the HTTP client: {}", curl_easy_strerror(init)));
    }
    return std::make_shared<Client>(total_timeout);
}

std::expected<Response, std::string> Client::get(const std::string& url) const {
    // The unique_ptr's deleter cleans up the handle on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected("cannot create an HTTP request");
    Response response;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout_.count()));
    // NOSIGNAL lets the time-out work without signals, which matters when requests run on several
    // threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) {
        // The error buffer's detailed text is preferred. It stays empty for some failures, and
        // then the generic text for the code is used.
        return std::unexpected(std::string(error[0] != '\0' ? error : curl_easy_strerror(rc)));
    }
    // The status is read only after success; a failed request returns no Response at all.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace quillon_configurator::http
