#pragma once
// How an application command is declared: its name, whether it runs synchronously (one at a
// time, in call order, on the command thread) or asynchronously (a detached task on the worker
// pool), its parameters in order, and its handler. The table of commands is a list of such
// declarations, handed to the Dispatcher (dispatcher.hpp):
//
//     using namespace quillon_configurator::dispatch;
//     command("set_key_config_4k", Run::Sync, &cmd4k::set_key_config,
//             state<Slot4k>("deviceHandle"), arg<quillon4k::config::Key>("config"));
//
// Parameters are obtained one after the other in declared order, and the handler is called
// with them in that order; at the first JSON argument that does not read, the call is rejected
// with the text "invalid args `KEY` for command `NAME`: DETAIL" and the handler is not called.
//
// | declaration                 | the handler receives            | from                        |
// |-----------------------------|---------------------------------|-----------------------------|
// | arg<T>("key")               | T                               | payload member "key", read  |
// |                             |                                 | by the codec kit (records   |
// |                             |                                 | as objects or positional    |
// |                             |                                 | arrays); may fail           |
// | optional_bytes("keyIndexs") | std::optional<std::vector<u8>>  | the member: missing or null |
// |                             |                                 | gives nothing, a string its |
// |                             |                                 | UTF-8 bytes; may fail       |
// | state<T>("deviceHandle")    | T&                              | the shared state of type T  |
// |                             |                                 | (StateRegistry); the key    |
// |                             |                                 | only names it               |
// | app("app")                  | const AppHandle&                | the application handle      |
// | window()                    | const Window&                   | the calling window          |
//
// A handler returns void (answered null), a value V, `error::Result<V>` or
// `error::Result<void>`. V is written by the codec kit (`Codec<V>`: records as objects in
// declared order), or passed on as it is when it is an nlohmann::json. An application error is
// rejected as its object {"type", "data"}. An exception that escapes the handler is not an
// answer: it goes to the dispatcher's panic hook.
//
// Names must be string literals (the table keeps views of them).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillon/codec/codec.hpp"
#include "quillon_configurator/app_handle.hpp"
#include "quillon_configurator/error.hpp"

namespace quillon_configurator::dispatch {

/// What a call is answered with: success or failure, and the value as JSON text.
struct Answer {
    bool ok = false;
    std::string json;
};

/// Answers one call, once. It can be moved to and used on any thread; the sink it was made with
/// carries the answer to the page (the desktop layer hands it to the GUI thread). A second
/// answer is ignored.
class Reply {
  public:
    using Sink = std::function<void(Answer)>;

    Reply() = default;
    explicit Reply(Sink sink) : sink_(std::move(sink)) {}

    void resolve(const nlohmann::json& value) { send({true, dump(value)}); }
    void reject(const nlohmann::json& value) { send({false, dump(value)}); }
    /// Answers with JSON text made elsewhere (the codec kit's writer).
    void resolve_text(std::string json) { send({true, std::move(json)}); }
    void reject_text(std::string json) { send({false, std::move(json)}); }

    bool answered() const { return !sink_; }

  private:
    static std::string dump(const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    void send(Answer answer) {
        if (!sink_) return;
        Sink sink = std::exchange(sink_, nullptr);
        sink(std::move(answer));
    }

    Sink sink_;
};

/// The window of the web view that made the call.
struct Window {
    std::string label = "main";
};

/// The shared state commands take as state arguments, one object per type: the device slots,
/// the HID context, the HTTP client, the application handle. Everything is registered at
/// start-up, before the first call; lookups from any thread are then safe.
class StateRegistry {
  public:
    template <class T>
    void manage(std::shared_ptr<T> state) {
        states_[std::type_index(typeid(T))] = std::move(state);
    }
    template <class T>
    T& get() const {
        const auto found = states_.find(std::type_index(typeid(T)));
        if (found == states_.end() || !found->second) {
            throw std::logic_error(std::string("no shared state of type ") + typeid(T).name());
        }
        return *static_cast<T*>(found->second.get());
    }
    template <class T>
    bool has() const {
        return states_.contains(std::type_index(typeid(T)));
    }

  private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

/// What a parameter is obtained from.
struct Call {
    std::string_view command;
    const nlohmann::json& payload;
    const StateRegistry& states;
    const Window& window;
};

/// The result of obtaining one parameter: the value, or the argument error's full text.
template <class T>
using Obtained = std::expected<T, std::string>;

// ---- parameter kinds ----------------------------------------------------------------------

/// What a declared parameter is, for listing a command's parameters.
enum class ParamKind { Json, OptionalJson, State, App, Window };

struct ParamInfo {
    ParamKind kind;
    std::string_view key;  // empty for the calling window
    bool operator==(const ParamInfo&) const = default;
};

template <class T, class C = quillon::codec::Codec<T>>
struct Arg {
    using type = T;
    std::string_view key;
    ParamInfo info() const { return {ParamKind::Json, key}; }
    Obtained<T> obtain(const Call& call) const {
        return quillon::codec::json::read_argument<T, C>(call.command, key, call.payload);
    }
};

struct OptionalBytes {
    using type = std::optional<std::vector<std::uint8_t>>;
    std::string_view key;
    ParamInfo info() const { return {ParamKind::OptionalJson, key}; }
    Obtained<type> obtain(const Call& call) const;
};

template <class T>
struct State {
    using type = std::reference_wrapper<T>;
    std::string_view key;
    ParamInfo info() const { return {ParamKind::State, key}; }
    Obtained<type> obtain(const Call& call) const { return std::ref(call.states.get<T>()); }
};

struct App {
    using type = std::reference_wrapper<const AppHandle>;
    std::string_view key;
    ParamInfo info() const { return {ParamKind::App, key}; }
    Obtained<type> obtain(const Call& call) const {
        return std::cref(call.states.get<AppHandle>());
    }
};

struct CallingWindow {
    using type = std::reference_wrapper<const Window>;
    ParamInfo info() const { return {ParamKind::Window, {}}; }
    Obtained<type> obtain(const Call& call) const { return std::cref(call.window); }
};

/// A JSON argument read as T (by `C` when given).
template <class T, class C = quillon::codec::Codec<T>>
constexpr Arg<T, C> arg(std::string_view key) {
    return {key};
}
/// The optional byte list: missing or null is nothing, a string its bytes.
constexpr OptionalBytes optional_bytes(std::string_view key) {
    return {key};
}
/// The shared state of type T.
template <class T>
constexpr State<T> state(std::string_view key) {
    return {key};
}
/// The application handle (key `app`, or `handle`).
constexpr App app(std::string_view key = "app") {
    return {key};
}
/// The calling window.
constexpr CallingWindow window() {
    return {};
}

// ---- answers ------------------------------------------------------------------------------

namespace detail {

template <class R>
struct is_result : std::false_type {};
template <class V>
struct is_result<std::expected<V, error::Error>> : std::true_type {};

template <class V>
void resolve_value(Reply& reply, V&& value) {
    using D = std::remove_cvref_t<V>;
    if constexpr (std::is_same_v<D, nlohmann::json>) {
        reply.resolve(value);
    } else {
        reply.resolve_text(quillon::codec::json::write<D>(value));
    }
}

template <class R>
void answer(Reply& reply, R&& result) {
    using D = std::remove_cvref_t<R>;
    if constexpr (is_result<D>::value) {
        if (!result) {
            reply.reject(result.error().to_json());
        } else if constexpr (std::is_void_v<typename D::value_type>) {
            reply.resolve_text("null");
        } else {
            resolve_value(reply, std::move(*result));
        }
    } else {
        resolve_value(reply, std::forward<R>(result));
    }
}

// Obtains the parameters in order into `slots`, stopping at the first failure.
template <std::size_t I = 0, class Params, class Slots>
bool obtain_all(const Params& params, Slots& slots, const Call& call, Reply& reply) {
    if constexpr (I == std::tuple_size_v<Params>) {
        return true;
    } else {
        auto value = std::get<I>(params).obtain(call);
        if (!value) {
            reply.reject(nlohmann::json(std::move(value.error())));
            return false;
        }
        std::get<I>(slots).emplace(std::move(*value));
        return obtain_all<I + 1>(params, slots, call, reply);
    }
}

}  // namespace detail

// ---- declarations ---------------------------------------------------------------------------

enum class Run { Sync, Async };

/// A shared state that commands lock, and may wait for a long time to lock: a device slot, the
/// HID context.
template <class T>
concept LockedState = requires(T& state) {
    state.lock();
};

namespace detail {

template <class P>
struct LockOf {
    static std::optional<std::type_index> get() { return std::nullopt; }
};
template <class T>
struct LockOf<State<T>> {
    static std::optional<std::type_index> get() {
        if constexpr (LockedState<T>) {
            return std::type_index(typeid(T));
        } else {
            return std::nullopt;
        }
    }
};

}  // namespace detail

/// One declared command. `invoke` obtains the parameters, calls the handler and answers.
struct Command {
    std::string_view name;
    Run run = Run::Sync;
    std::function<void(const Call&, Reply&)> invoke;
    /// The parameters in the order they are obtained.
    std::vector<ParamInfo> params;
    /// The type of the first locked state among the parameters, which is the lock the command
    /// takes first (lock order: the HID context before any slot). Asynchronous calls of
    /// commands with the same first lock queue for it (see Dispatcher).
    std::optional<std::type_index> first_lock;
};

template <class Handler, class... Params>
Command command(std::string_view name, Run run, Handler handler, Params... params) {
    std::optional<std::type_index> first_lock;
    ((first_lock = first_lock ? first_lock : detail::LockOf<Params>::get()), ...);
    auto invoke = [handler = std::move(handler), params = std::tuple<Params...>(params...)](
                      const Call& call, Reply& reply) {
        std::tuple<std::optional<typename Params::type>...> slots;
        if (!detail::obtain_all(params, slots, call, reply)) return;
        std::apply(
            [&](auto&... slot) {
                using R = std::invoke_result_t<const Handler&, typename Params::type&&...>;
                if constexpr (std::is_void_v<R>) {
                    std::invoke(handler, std::move(*slot)...);
                    reply.resolve_text("null");
                } else {
                    detail::answer(reply, std::invoke(handler, std::move(*slot)...));
                }
            },
            slots);
    };
    return Command{name, run, std::move(invoke), {params.info()...}, first_lock};
}

}  // namespace quillon_configurator::dispatch
