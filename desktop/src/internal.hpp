#pragma once
// What the parts of the layer share inside the library.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

namespace desktop::detail {

/// Runs `work` on the GUI thread: at once when called there (or before `run` on the thread that
/// will run the loop, which is unknown then: queued), otherwise queued to the main loop.
void post(std::function<void()> work);
bool on_gui_thread();

/// The GTK window of a label, or null. GUI thread only.
GtkWindow* window_widget(std::string_view label);
/// The running application's product name (empty without one).
std::string product_name();

}  // namespace desktop::detail
