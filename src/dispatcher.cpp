/*
 * Routes named commands from a fixed table to one of three executors, then runs each command with
 * its payload, reply and window. The constructor indexes the table by name and rejects duplicate
 * names. It also gives asynchronous commands that share a first lock a single serial queue on the
 * pool. dispatch looks a name up and submits the invocation. run invokes the command with the
 * shared state registry and turns any exception into a panic message.
 */
#include "quillon_configurator/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace quillon_configurator::dispatch {

namespace {

// Orders by length first, then by bytes, so "b" sorts before "ab". find must search with the same
// order the constructor sorted by.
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
      pool_(options.pool),
      command_thread_({.core_threads = 1,
                       .max_threads = 1,
                       .idle_timeout = std::chrono::hours(1),
                       .spin = options.pool.spin}) {
    // by_name_ points into table_ and queue_of_ is indexed by table position, so table_ must not
    // change after construction.
    by_name_.reserve(table_.size());
    for (const Command& c : table_)
        by_name_.push_back(&c);
    std::sort(by_name_.begin(), by_name_.end(),
              [](const Command* a, const Command* b) { return name_less(a->name, b->name); });
    // Sorting puts equal names side by side, so one adjacent pass finds any duplicate.
    const auto twice =
        std::adjacent_find(by_name_.begin(), by_name_.end(),
                           [](const Command* a, const Command* b) { return a->name == b->name; });
    if (twice != by_name_.end()) {
        throw std::logic_error(fmt::format("command `{}` declared twice", (*twice)->name));
    }
    queue_of_.reserve(table_.size());
    for (const Command& c : table_) {
        SerialQueue* queue = nullptr;
        // Async commands with the same first lock share one queue, so they run one at a time in
        // submit order. Other async commands get no queue and go straight to the pool.
        if (c.run == Run::Async && c.first_lock) {
            auto& held = lock_queues_[*c.first_lock];
            if (!held) held = std::make_unique<SerialQueue>(pool_);
            queue = held.get();
        }
        queue_of_.push_back(queue);
    }
}

Dispatcher::~Dispatcher() = default;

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
    // The invocation is moved only after the lookup succeeds, so on a false return the caller's
    // invocation is untouched; operator() relies on that to reply.
    auto task = [this, command, inv = std::move(invocation)]() mutable { run(*command, inv); };
    // All sync commands share the single-threaded command_thread_, so they run one after another.
    if (command->run == Run::Sync) {
        command_thread_.submit(std::move(task));
    } else if (SerialQueue* queue = queue_of_[static_cast<std::size_t>(command - table_.data())]) {
        queue->submit(std::move(task));
    } else {
        pool_.submit(std::move(task));
    }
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

}  // namespace quillon_configurator::dispatch
