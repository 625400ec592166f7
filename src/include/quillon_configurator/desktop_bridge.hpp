#pragma once
// The dispatcher and the application handle over the desktop layer: the handler the desktop
// application takes for every application command, and the dialogs and link opening that
// commands reach through the application handle.
//
//     auto dispatcher = std::make_shared<dispatch::Dispatcher>(table, states, panic_hook);
//     states->manage(std::make_shared<AppHandle>(bridge::desktop_app_handle()));
//     app.on_command(bridge::command_handler(dispatcher));

#include <memory>

#include "desktop/app.hpp"
#include "quillon_configurator/app_handle.hpp"
#include "quillon_configurator/dispatcher.hpp"

namespace quillon_configurator::bridge {

/// Hands each call to the dispatcher with the calling window; a name outside the table is
/// rejected with "Command NAME not found". Answers reach the page from any thread.
desktop::CommandHandler command_handler(std::shared_ptr<dispatch::Dispatcher> dispatcher);

/// Yes/No dialogs without a parent window, and links opened in the default browser.
AppHandle desktop_app_handle();

}  // namespace quillon_configurator::bridge
