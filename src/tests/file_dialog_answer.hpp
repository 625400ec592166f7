#pragma once
// Answers the application's native file dialog as a user would, for display tests: polled from
// a GLib timeout on the GUI thread, it waits for a visible file chooser, records what it shows
// (filter, proposed name), selects the path and accepts, or cancels.

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace quillon_test {

struct FileDialogAnswer {
    /// The file to choose; nothing: cancel.
    std::optional<std::filesystem::path> path;
    /// What the dialog showed when it was answered.
    std::string filter_name;
    std::string proposed_name;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    bool seen = false;
    bool answered = false;
};

/// What the dialog shows as it opens.
inline void record(FileDialogAnswer& answer, GtkFileChooser* chooser) {
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    const char* name = filter ? gtk_file_filter_get_name(filter) : nullptr;
    answer.filter_name = name ? name : "";
    answer.action = gtk_file_chooser_get_action(chooser);
    if (answer.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gchar* current = gtk_file_chooser_get_current_name(chooser);
        answer.proposed_name = current ? current : "";
        g_free(current);
    }
}

/// One poll: answers a visible file chooser with `answer`; G_SOURCE_REMOVE once answered.
inline gboolean answer_file_dialog(gpointer data) {
    auto* answer = static_cast<FileDialogAnswer*>(data);
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !answer->answered; l = l->next) {
        if (!GTK_IS_FILE_CHOOSER_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data)))
            continue;
        auto* chooser = GTK_FILE_CHOOSER(l->data);
        if (!std::exchange(answer->seen, true)) record(*answer, chooser);
        if (!answer->path) {
            answer->answered = true;
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
            break;
        }
        // Select the file first; accept once the dialog shows it selected.
        char* chosen = gtk_file_chooser_get_filename(chooser);
        if (chosen && *answer->path == chosen) {
            answer->answered = true;
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_ACCEPT);
        } else if (answer->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gtk_file_chooser_set_current_folder(chooser, answer->path->parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, answer->path->filename().c_str());
        } else {
            gtk_file_chooser_set_filename(chooser, answer->path->c_str());
        }
        g_free(chosen);
    }
    g_list_free(all);
    return answer->answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

}  // namespace quillon_test
