// The configurator with one extra step after setup: a panic where QUILLON_TEST_PANIC says
// ("worker": on a thread of its own; "gui": on the GUI thread once its loop runs).

#include <glib.h>

#include <cstdlib>
#include <string_view>
#include <thread>

#include "quillon_configurator/app.hpp"
#include "quillon_configurator/panic.hpp"

int main(int argc, char** argv) {
    quillon_configurator::app::Options options;
    options.after_setup = [](desktop::App&) {
        const char* where = std::getenv("QUILLON_TEST_PANIC");
        const std::string_view w = where != nullptr ? where : "";
        if (w == "worker") {
            std::thread([] {
                pthread_setname_np(pthread_self(), "worker");
                quillon_configurator::panic::panic("a slot was found poisoned");
            }).detach();
        } else if (w == "gui") {
            g_idle_add(
                [](gpointer) -> gboolean {
                    quillon_configurator::panic::panic("the window list is inconsistent");
                },
                nullptr);
        }
    };
    return quillon_configurator::app::run(argc, argv, options);
}
