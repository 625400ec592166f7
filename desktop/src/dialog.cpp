/*
 * Shows GTK message, yes/no and file dialogs, each in a blocking form and an asynchronous one.
 * Every public call hands show_blocking or show_async two functions: one that builds the dialog,
 * and one that turns its response into the answer (a bool, or an optional path). Dialogs are built
 * and read only on the GUI thread. show_async posts the whole job there. show_blocking runs the
 * dialog in a nested loop when already on that thread, and otherwise waits on a future that
 * show_async fulfills. Message and question dialogs share one builder that sets the title, using
 * the product name when none is given, and places the text in a selectable area that scrolls.
 */
#include "desktop/dialog.hpp"

#include "internal.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace desktop {

namespace {

// Info, and any value outside the enum, show as an information message.
GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
        case MessageKind::Warning:
            return GTK_MESSAGE_WARNING;
        case MessageKind::Error:
            return GTK_MESSAGE_ERROR;
        case MessageKind::Info:
            break;
    }
    return GTK_MESSAGE_INFO;
}

std::string title_or_product(const std::string& title) {
    return title.empty() ? detail::product_name() : title;
}

// The text scrolls in an area at most half as tall as the screen, so that a long text (a
// backtrace) leaves the buttons on the screen; a shorter one shows whole, as before. It can be
// selected and copied.
void scroll_long_text(GtkMessageDialog* dialog, GtkWindow* parent) {
    auto* area = GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog));
    GList* children = gtk_container_get_children(area);
    // The first child of the message area is the primary label, which holds the text.
    auto* label = GTK_WIDGET(children->data);  // the text; the secondary text is unused
    g_list_free(children);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);

    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(dialog));
    // A parent that is not realized yet has no GdkWindow; the primary monitor is used then.
    GdkWindow* parent_window = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
    GdkMonitor* monitor = parent_window ? gdk_display_get_monitor_at_window(display, parent_window)
                                        : gdk_display_get_primary_monitor(display);
    // There may be no primary monitor, so monitor 0 is the last resort; without any monitor the
    // height stays unbounded (-1).
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    int max_height = -1;
    if (monitor) {
        GdkRectangle screen;
        gdk_monitor_get_workarea(monitor, &screen);
        // Half the work area, which excludes panels: a 1040-pixel work area allows 520 pixels of
        // text.
        max_height = screen.height / 2;
    }

    auto* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    auto* window = GTK_SCROLLED_WINDOW(scrolled);
    // Never a horizontal scroll bar; a vertical one appears only when the text is taller than the
    // maximum.
    gtk_scrolled_window_set_policy(window, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    // With natural sizes propagated, a short text sizes the area to itself and shows no scroll
    // bar.
    gtk_scrolled_window_set_propagate_natural_width(window, TRUE);
    gtk_scrolled_window_set_propagate_natural_height(window, TRUE);
    gtk_scrolled_window_set_max_content_height(window, max_height);
    // Removing the label from its container drops that container's reference, which would destroy
    // it; the extra reference keeps it alive until the scrolled window holds it.
    g_object_ref(label);
    gtk_container_remove(area, label);
    gtk_container_add(GTK_CONTAINER(scrolled), label);
    g_object_unref(label);
    // The label cannot scroll by itself, so the scrolled window wraps it in a viewport; that
    // viewport's frame is removed.
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(gtk_bin_get_child(GTK_BIN(scrolled))),
                                 GTK_SHADOW_NONE);
    gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
    // Moved to the top so the text stays above anything else the message area holds.
    gtk_box_reorder_child(GTK_BOX(area), scrolled, 0);
    gtk_widget_show(scrolled);
}

GtkWidget* new_message(const std::string& parent, MessageKind kind, const std::string& title,
                       const std::string& text) {
    GtkWindow* parent_widget = detail::window_widget(parent);
    // The text goes through "%s", so a percent sign in it is never read as a format. No buttons
    // are made here; each caller adds its own.
    auto* dialog = gtk_message_dialog_new(parent_widget, GTK_DIALOG_MODAL, message_type(kind),
                                          GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title_or_product(title).c_str());
    scroll_long_text(GTK_MESSAGE_DIALOG(dialog), parent_widget);
    return dialog;
}

// The scrolled text would take the first focus and leave the dialog without a default: the
// button of `response` gets both, so that Return, Enter and Space answer with it.
void answer_from_keyboard(GtkWidget* dialog, int response) {
    // Must come after the buttons are added, since the button of `response` is looked up among
    // them.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), response);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response));
}

GtkWidget* new_message(const MessageOptions& o) {
    auto* dialog = new_message(o.parent, o.kind, o.title, o.text);
    gtk_dialog_add_button(GTK_DIALOG(dialog), o.ok_label.empty() ? "OK" : o.ok_label.c_str(),
                          GTK_RESPONSE_OK);
    answer_from_keyboard(dialog, GTK_RESPONSE_OK);
    return dialog;
}

GtkWidget* new_ask(const AskOptions& o) {
    auto* dialog = new_message(o.parent, o.kind, o.title, o.text);
    // No is added first, so it sits before Yes.
    gtk_dialog_add_button(GTK_DIALOG(dialog), o.no_label.empty() ? "No" : o.no_label.c_str(),
                          GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), o.yes_label.empty() ? "Yes" : o.yes_label.c_str(),
                          GTK_RESPONSE_YES);
    // No, the first button, as it always was: a question is never answered yes by a stray key.
    answer_from_keyboard(dialog, GTK_RESPONSE_NO);
    return dialog;
}

GtkWidget* new_chooser(const FileDialogOptions& o, bool save) {
    std::string title = !o.title.empty() ? o.title : save ? "Save File" : "Open File";
    // The button list ends with nullptr; Cancel answers GTK_RESPONSE_CANCEL and Open or Save
    // answers GTK_RESPONSE_ACCEPT, the one answer chosen() accepts.
    auto* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), detail::window_widget(o.parent),
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    for (const auto& f : o.filters) {
        auto* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            // Extensions match in any letter case: "hex" as "*.[hH][eE][xX]".
            std::string pattern = "*.";
            for (char c : ext) {
                // Only letters get a bracket pair: "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]".
                if (g_ascii_isalpha(c)) {
                    pattern += '[';
                    pattern += g_ascii_tolower(c);
                    pattern += g_ascii_toupper(c);
                    pattern += ']';
                } else {
                    pattern += c;
                }
            }
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (!o.directory.empty()) gtk_file_chooser_set_current_folder(chooser, o.directory.c_str());
    if (save) {
        // Choosing an existing name asks before replacing that file.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!o.file_name.empty()) gtk_file_chooser_set_current_name(chooser, o.file_name.c_str());
    }
    return dialog;
}

std::optional<std::filesystem::path> chosen(GtkWidget* dialog, int response) {
    // Cancel, or closing the window, gives no path.
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // A choice with no local file name gives no path either.
    if (!name) return std::nullopt;
    std::filesystem::path path(name);
    g_free(name);
    return path;
}

// Shows a dialog made on the GUI thread and hands the answer (read while the dialog still
// exists) to `done` on the GUI thread.
template <class T>
void show_async(std::function<GtkWidget*()> make, std::function<T(GtkWidget*, int)> read,
                std::function<void(T)> done) {
    detail::post([make = std::move(make), read = std::move(read), done = std::move(done)] {
        struct Pending {
            std::function<T(GtkWidget*, int)> read;
            std::function<void(T)> done;
        };
        // The heap copy belongs to the signal connection, and the destroy notify below deletes it
        // once the handler is disconnected.
        auto* pending = new Pending{read, done};
        GtkWidget* dialog = make();
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                // Read first, while the dialog (a chooser's file name) still exists.
                T answer = p->read(GTK_WIDGET(d), response);
                // Destroying the dialog disconnects the handler, which deletes Pending, so `done`
                // is moved out beforehand and `p` is not used after that.
                auto finish = std::move(p->done);
                gtk_widget_destroy(GTK_WIDGET(d));
                if (finish) finish(std::move(answer));
            }),
            pending, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
            G_CONNECT_DEFAULT);
        // Returns at once; the answer arrives through the response signal.
        gtk_widget_show(dialog);
    });
}

// Blocks until the answer: a nested loop on the GUI thread, a wait elsewhere.
template <class T>
T show_blocking(std::function<GtkWidget*()> make, std::function<T(GtkWidget*, int)> read) {
    if (detail::on_gui_thread()) {
        GtkWidget* dialog = make();
        // Runs a nested main loop until the dialog answers.
        int response = gtk_dialog_run(GTK_DIALOG(dialog));
        T answer = read(dialog, response);
        gtk_widget_destroy(dialog);
        return answer;
    }
    // A std::function must be copyable and a promise cannot be copied, so the callback shares the
    // promise through a pointer.
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    show_async<T>(std::move(make), std::move(read),
                  [promise](T answer) { promise->set_value(std::move(answer)); });
    // Blocks this thread until the GUI thread answers.
    return future.get();
}

using MaybePath = std::optional<std::filesystem::path>;

}  // namespace

void message(const MessageOptions& options) {
    // A message has no answer, so the reader's bool is ignored.
    show_blocking<bool>([options] { return new_message(options); },
                        [](GtkWidget*, int) { return true; });
}

void message_async(MessageOptions options, std::function<void()> done) {
    show_async<bool>([options = std::move(options)] { return new_message(options); },
                     [](GtkWidget*, int) { return true; },
                     [done = std::move(done)](bool) {
                         // An empty `done` is allowed and does nothing.
                         if (done) done();
                     });
}

bool ask(const AskOptions& options) {
    return show_blocking<bool>(
        [options] { return new_ask(options); },
        [](GtkWidget*, int response) { return response == GTK_RESPONSE_YES; });
}

void ask_async(AskOptions options, std::function<void(bool)> done) {
    show_async<bool>([options = std::move(options)] { return new_ask(options); },
                     [](GtkWidget*, int response) { return response == GTK_RESPONSE_YES; },
                     std::move(done));
}

std::optional<std::filesystem::path> open_file(const FileDialogOptions& options) {
    return show_blocking<MaybePath>([options] { return new_chooser(options, false); }, chosen);
}

void open_file_async(FileDialogOptions options, std::function<void(MaybePath)> done) {
    show_async<MaybePath>([options = std::move(options)] { return new_chooser(options, false); },
                          chosen, std::move(done));
}

std::optional<std::filesystem::path> save_file(const FileDialogOptions& options) {
    return show_blocking<MaybePath>([options] { return new_chooser(options, true); }, chosen);
}

void save_file_async(FileDialogOptions options, std::function<void(MaybePath)> done) {
    show_async<MaybePath>([options = std::move(options)] { return new_chooser(options, true); },
                          chosen, std::move(done));
}

}  // namespace desktop
