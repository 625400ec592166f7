#include "quillon_configurator/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace quillon_configurator::dispatch {

namespace {

bool name_less(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string what(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace

Dispatcher::Dispatcher(std::vector<Command> table, std::shared_ptr<StateRegistry> states,
                       PanicHook panic, Options options)
    : table_(std::move(table)),
      states_(states ? std::move(states) : std::make_shared<StateRegistry>()),
      panic_(std::move(panic)),
      pool_(options.pool) {
    by_name_.reserve(table_.size());
    for (const Command& c : table_)
        by_name_.push_back(&c);
    std::sort(by_name_.begin(), by_name_.end(),
              [](const Command* a, const Command* b) { return name_less(a->name, b->name); });
    const auto twice =
        std::adjacent_find(by_name_.begin(), by_name_.end(),
                           [](const Command* a, const Command* b) { return a->name == b->name; });
    if (twice != by_name_.end()) {
        throw std::logic_error(fmt::format("command `{}` declared twice", (*twice)->name));
    }
    command_thread_ = std::thread([this] { command_thread(); });
}

Dispatcher::~Dispatcher() {
    {
        const std::lock_guard lock(queue_m_);
        stopping_ = true;
    }
    queue_cv_.notify_all();
    command_thread_.join();
    // pool_ is destroyed next and finishes the asynchronous tasks.
}

const Command* Dispatcher::find(std::string_view name) const noexcept {
    const auto it = std::lower_bound(
        by_name_.begin(), by_name_.end(), name,
        [](const Command* c, std::string_view n) { return name_less(c->name, n); });
    if (it == by_name_.end() || (*it)->name != name) return nullptr;
    return *it;
}

bool Dispatcher::dispatch(std::string_view name, Invocation& invocation) {
    const Command* command = find(name);
    if (command == nullptr) return false;
    if (command->run == Run::Async) {
        pool_.submit(
            [this, command, inv = std::move(invocation)]() mutable { run(*command, inv); });
        return true;
    }
    {
        const std::lock_guard lock(queue_m_);
        queue_.push_back({command, std::move(invocation)});
    }
    queue_cv_.notify_one();
    return true;
}

void Dispatcher::operator()(std::string_view name, nlohmann::json payload, Reply reply,
                            Window window) {
    Invocation invocation{std::move(payload), std::move(reply), std::move(window)};
    if (!dispatch(name, invocation)) {
        invocation.reply.reject(nlohmann::json(fmt::format("Command {} not found", name)));
    }
}

void Dispatcher::run(const Command& command, Invocation& invocation) const {
    try {
        const Call call{command.name, invocation.payload, *states_, invocation.window};
        command.invoke(call, invocation.reply);
    } catch (...) {
        const std::string message =
            fmt::format("command `{}` panicked: {}", command.name, what(std::current_exception()));
        if (panic_) {
            panic_(message);
            return;
        }
        std::fputs((message + "\n").c_str(), stderr);
        std::terminate();
    }
}

void Dispatcher::command_thread() {
    std::unique_lock lock(queue_m_);
    for (;;) {
        queue_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing left to run
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        run(*next.command, next.invocation);
        next = Queued{nullptr, {}};  // the payload is released outside the lock
        lock.lock();
    }
}

}  // namespace quillon_configurator::dispatch
