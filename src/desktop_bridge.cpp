/*
 * Connects the desktop framework to the bridge interfaces. command_handler wraps a shared
 * dispatcher so that each desktop call is forwarded with its name, arguments and window. The
 * dispatcher's answer then resolves or rejects the call's reply with JSON text. desktop_app_handle
 * builds an AppHandle whose dialogs and links use desktop asynchronous yes/no dialogs and URL
 * opening.
 */
#include "quillon_configurator/desktop_bridge.hpp"

#include <utility>

#include "desktop/dialog.hpp"
#include "desktop/opener.hpp"

namespace quillon_configurator::bridge {

namespace {

class DesktopDialogs : public Dialogs {
  public:
    // The call returns at once, and the choice reaches on_answer later through desktop::ask_async.
    void ask_yes_no(QuestionDialog dialog, std::function<void(bool)> on_answer) override {
        desktop::AskOptions options;
        options.text = std::move(dialog.message);
        options.title = std::move(dialog.title);
        options.parent.clear();  // no parent window
        desktop::ask_async(std::move(options), std::move(on_answer));
    }
};

class DesktopLinks : public LinkOpener {
  public:
    // Reports true only when open_url yields a value; its error detail is dropped.
    bool open(const std::string& url) override { return desktop::open_url(url).has_value(); }
};

}  // namespace

desktop::CommandHandler command_handler(std::shared_ptr<dispatch::Dispatcher> dispatcher) {
    // The moved shared_ptr keeps the dispatcher alive for as long as the handler exists.
    return [dispatcher = std::move(dispatcher)](desktop::Call call, desktop::Reply reply) {
        // reply is copied into the callback so that the answer can finish the call even after the
        // handler has returned.
        dispatch::Reply answer([reply](dispatch::Answer a) {
            if (a.ok) {
                reply.resolve_text(std::move(a.json));
            } else {
                reply.reject_text(std::move(a.json));
            }
        });
        (*dispatcher)(call.name, std::move(call.args), std::move(answer),
                      dispatch::Window{std::move(call.window)});
    };
}

AppHandle desktop_app_handle() {
    AppHandle handle;
    handle.dialogs = std::make_shared<DesktopDialogs>();
    handle.links = std::make_shared<DesktopLinks>();
    return handle;
}

}  // namespace quillon_configurator::bridge
