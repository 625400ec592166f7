#pragma once
// Native message and file dialogs. Every function may be called from any thread: the dialog
// itself always runs on the GUI thread. The blocking forms wait for the user's answer (on the GUI
// thread they run the dialog in a nested loop, so the window stays answerable); the forms with a
// callback return at once and call it on the GUI thread with the answer.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

enum class MessageKind { Info, Warning, Error };

struct MessageOptions {
    std::string text;
    std::string title;  // empty: the application's product name
    MessageKind kind = MessageKind::Info;
    std::string ok_label;         // empty: "OK"
    std::string parent = "main";  // label of the window the dialog belongs to, if it exists
};

struct AskOptions {
    std::string text;
    std::string title;  // empty: the application's product name
    MessageKind kind = MessageKind::Info;
    std::string yes_label;  // empty: "Yes"
    std::string no_label;   // empty: "No"
    std::string parent = "main";
};

/// A file-type filter: a name shown to the user and extensions without the dot ("hex").
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialogOptions {
    std::string title;  // empty: "Open File" / "Save File"
    std::vector<FileFilter> filters;
    std::filesystem::path directory;  // empty: the toolkit's choice
    std::string file_name;            // proposed name (save dialog)
    std::string parent = "main";
};

/// OK-only message dialog.
void message(const MessageOptions& options);
void message_async(MessageOptions options, std::function<void()> done);

/// Yes/No question; true for yes, false for no or a dismissed dialog.
bool ask(const AskOptions& options);
void ask_async(AskOptions options, std::function<void(bool)> done);

/// Choosing an existing file; nothing when the user cancels.
std::optional<std::filesystem::path> open_file(const FileDialogOptions& options);
void open_file_async(FileDialogOptions options,
                     std::function<void(std::optional<std::filesystem::path>)> done);

/// Choosing a file to write (the toolkit asks before replacing one); nothing when cancelled.
std::optional<std::filesystem::path> save_file(const FileDialogOptions& options);
void save_file_async(FileDialogOptions options,
                     std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace desktop
