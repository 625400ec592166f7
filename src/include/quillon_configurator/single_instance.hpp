#pragma once
// One running instance per user session. The first process owns a name on the D-Bus session
// bus and serves "ExecuteCallback"; a later start hands its argument list and working directory
// to it there and ends.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_configurator::single_instance {

inline constexpr std::string_view kInterface = "org.SingleInstance.DBus";
inline constexpr std::string_view kMethod = "ExecuteCallback";

/// The identifier with every "." and "-" replaced by "_".
std::string bus_form(std::string_view identifier);
/// "org.<bus form>.SingleInstance"
std::string bus_name(std::string_view identifier);
/// "/org/<bus form>/SingleInstance"
std::string object_path(std::string_view identifier);

/// A list of strings in debug form: ["a", "b\"c"].
std::string debug_list(const std::vector<std::string>& items);
/// What the running instance prints for a hand-over, without the line feed:
/// `<package>, ["/usr/bin/app", "a"], /tmp`.
std::string handover_line(std::string_view package, const std::vector<std::string>& argv,
                          std::string_view cwd);

/// The own argument list as text (bytes that are not UTF-8 replaced by U+FFFD).
std::vector<std::string> arguments(int argc, const char* const* argv);
/// The own working directory; empty when it cannot be determined or is not UTF-8.
std::string working_directory();

/// Called with a second start's argument list and working directory, on the thread serving
/// the bus connection (never the GUI thread).
using Callback = std::function<void(std::vector<std::string> argv, std::string cwd)>;

/// The first instance's service; serving stops when it is dropped.
class Service {
  public:
    struct Impl;
    explicit Service(std::unique_ptr<Impl> impl);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

  private:
    std::unique_ptr<Impl> impl_;
};

enum class Role {
    First,       // this process owns the name and serves the callback
    HandedOver,  // another instance runs and has been given the arguments: end with status 0
    Alone,       // no session bus to be reached: run without the service
};

struct Claim {
    Role role = Role::Alone;
    std::unique_ptr<Service> service;  // set for Role::First
};

/// Decides this process's role. Fails only when the session-bus address in the environment
/// cannot be parsed.
std::expected<Claim, std::string> claim(std::string_view identifier,
                                        const std::vector<std::string>& argv,
                                        const std::string& cwd, Callback callback);

}  // namespace quillon_configurator::single_instance
