#pragma once
// The single entry through which the pages reach the native side.
//
// The desktop layer hands every application call to the dispatcher, on the GUI thread:
//
//     auto dispatcher = std::make_shared<Dispatcher>(application_commands(), states, panic);
//     bridge.set_handler([dispatcher](std::string_view name, nlohmann::json args, Reply reply) {
//         (*dispatcher)(name, std::move(args), std::move(reply));
//     });
//
// The dispatcher finds the name in its table (exact bytes, no allocation) and returns at once:
// a synchronous command is queued for the command thread, which runs synchronous commands one
// at a time in call order, so a slow device exchange never holds up the GUI; an asynchronous
// command becomes a detached task on the worker pool. Either way the parameters are obtained,
// the handler runs and the call is answered on that thread. A name not in the table is
// rejected with "Command NAME not found".
//
// Asynchronous commands whose first lock is the same shared state (`Command::first_lock`: a
// device slot, the HID context) would only wait for each other on it; they queue for it
// instead, in call order, and run one at a time on one pool thread. So a device that stops
// answering while the page keeps polling it holds one thread, however many polls pile up, and
// the other devices' commands, the device list and the rest keep running. The slots and the
// HID context serve their lockers first come, first served (FairMutex), so a command of
// another queue or of the command thread waits for the one command of the queue that holds or
// awaits the lock, never for the commands queued behind it.
//
// Panics: an exception that escapes a handler (a broken invariant, never a device failure)
// is handed to the panic hook given at construction, as the text "command `NAME` panicked:
// WHAT". The hook is meant to report it and end the process; should it return, the call stays
// unanswered and the thread goes on with the next command. Without a hook the text is written
// to standard error and std::terminate is called.
//
// Destroying the dispatcher runs the commands still queued and waits for the running ones.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillon_configurator/command.hpp"
#include "quillon_configurator/worker_pool.hpp"

namespace quillon_configurator::dispatch {

using PanicHook = std::function<void(const std::string& message)>;

/// One call as the desktop layer hands it over.
struct Invocation {
    nlohmann::json payload;  // the arguments object, or a binary value for a raw byte body
    Reply reply;
    Window window;
};

class Dispatcher {
  public:
    struct Options {
        WorkerPool::Options pool;
    };

    /// Fails with std::logic_error when two commands share a name.
    Dispatcher(std::vector<Command> table, std::shared_ptr<StateRegistry> states,
               PanicHook panic = {}, Options options = {});
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;
    ~Dispatcher();

    /// Takes charge of a call to a command of the table and answers true; the invocation is
    /// moved from. A name outside the table answers false and leaves the invocation untouched.
    bool dispatch(std::string_view name, Invocation& invocation);

    /// The bridge's handler: as dispatch, and a name outside the table is rejected with the
    /// JSON string "Command NAME not found".
    void operator()(std::string_view name, nlohmann::json payload, Reply reply, Window window = {});

    /// The declaration of a name, or null. Allocates nothing.
    const Command* find(std::string_view name) const noexcept;

    StateRegistry& states() { return *states_; }

  private:
    void run(const Command& command, Invocation& invocation) const;

    std::vector<Command> table_;
    std::vector<const Command*> by_name_;  // sorted by length, then bytes
    std::shared_ptr<StateRegistry> states_;
    PanicHook panic_;

    // One queue per first lock of the asynchronous commands, and each command's queue (null:
    // straight to the pool), by its position in table_. Outlive the pool's tasks.
    std::unordered_map<std::type_index, std::unique_ptr<SerialQueue>> lock_queues_;
    std::vector<SerialQueue*> queue_of_;

    WorkerPool pool_;
    // The command thread: one thread, tasks in submission order. Destroyed first, so that a
    // queued synchronous command still finds everything above.
    WorkerPool command_thread_;
};

}  // namespace quillon_configurator::dispatch
