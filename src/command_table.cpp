#include "quillon_configurator/command_table.hpp"

#include <memory>
#include <utility>

#include "quillon_configurator/http_client.hpp"
#include "quillon_configurator/update.hpp"

namespace quillon_configurator::commands {

std::vector<std::string> accepted_firmware_4k() {
    return {"0.1.1"};
}
std::vector<std::string> accepted_firmware_3k() {
    return {"0.1.1"};
}
std::vector<std::string> accepted_firmware_21se() {
    return {"0.1.2"};
}
std::vector<std::string> accepted_firmware_v3() {
    return {"0.1.3"};
}
std::vector<std::string> accepted_firmware_kb() {
    return {"0.1.3"};
}

namespace {

// The firmware lists take the application handle and leave it unused.
template <std::vector<std::string> (*List)()>
dispatch::Command firmware_list(std::string_view name) {
    using namespace dispatch;
    return command(
        name, Run::Sync, [](const AppHandle&) { return List(); }, app("app"));
}

}  // namespace

std::vector<dispatch::Command> application_commands() {
    std::vector<dispatch::Command> table{
        firmware_list<&accepted_firmware_4k>("get_firmware_4k_version"),
        firmware_list<&accepted_firmware_3k>("get_firmware_3k_version"),
        firmware_list<&accepted_firmware_21se>("get_firmware_21se_version"),
        firmware_list<&accepted_firmware_v3>("get_firmware_v3_version"),
        firmware_list<&accepted_firmware_kb>("get_firmware_kb_version"),
    };
    for (dispatch::Command& c : update::commands())
        table.push_back(std::move(c));
    return table;
}

void register_shell_state(dispatch::StateRegistry& states) {
    if (!states.has<http::HttpClient>()) states.manage(std::make_shared<http::HttpClient>());
    if (!states.has<update::UpdateSettings>()) {
        states.manage(
            std::make_shared<update::UpdateSettings>(update::UpdateSettings::from_build()));
    }
}

}  // namespace quillon_configurator::commands
