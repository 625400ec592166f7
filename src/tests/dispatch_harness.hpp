#pragma once
// Calls into a Dispatcher as the desktop layer does, and waits for the answers.

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quillon_configurator/dispatcher.hpp"

namespace dispatch_test {

using quillon_configurator::dispatch::Answer;
using quillon_configurator::dispatch::Reply;

/// Calls `name` and hands back the future answer.
inline std::future<Answer> call(quillon_configurator::dispatch::Dispatcher& d,
                                std::string_view name,
                                nlohmann::json payload = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    d(name, std::move(payload), Reply([promise](Answer a) { promise->set_value(std::move(a)); }));
    return answer;
}

/// The answer, or a failed test after 10 s.
inline Answer wait(std::future<Answer>& answer) {
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return {false, "<no answer>"};
    }
    return answer.get();
}

inline Answer call_and_wait(quillon_configurator::dispatch::Dispatcher& d, std::string_view name,
                            nlohmann::json payload = nlohmann::json::object()) {
    auto answer = call(d, name, std::move(payload));
    return wait(answer);
}

}  // namespace dispatch_test
