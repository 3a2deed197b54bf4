// The dialog service's calls read into typed options, and the answers a dialog gives back: plain
// C++ with no toolkit, so every argument rule and answer is checked without a display.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace shell::dialogs {

enum class MessageCommand { Message, Ask, Confirm };
enum class MessageKind { Info, Warning, Error };

// message, ask and confirm: a text with one button (message) or two.
struct MessageOptions {
  MessageCommand command = MessageCommand::Message;
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
  std::string accept_label;                  // "Ok", "Yes", or the page's own label
  std::optional<std::string> decline_label;  // "No", "Cancel", or the page's; none for message
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without a leading dot; "*" matches every file
};

enum class FileAction { Open, Save };

struct FileOptions {
  FileAction action = FileAction::Open;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;   // open only
  bool directory = false;  // open only: choose folders
  bool recursive = false;  // open only; read, but choosing a folder never lists what is in it
};

// How a dialog ended: its accepting button, its declining button, or closed without either.
enum class Choice { Accept, Decline, Closed };

// Where a file chooser starts: the folder shown, and the file name preselected (open) or
// proposed (save), empty for none.
struct StartPlace {
  std::string folder;
  std::string name;
};

// True for "message", "ask" and "confirm"; "open" and "save" are the file commands.
bool is_message_command(std::string_view command);
bool is_file_command(std::string_view command);

// The call's arguments, with the call_json readers' error texts; `bytes` says the call carried a
// bytes body. An unknown kind is an error naming the kinds there are.
Result<MessageOptions> read_message_options(std::string_view command, const nlohmann::json& body,
                                            bool bytes);
Result<FileOptions> read_file_options(std::string_view command, const nlohmann::json& body,
                                      bool bytes);

// The JSON answer: message answers the label of its button, also when closed (its one button
// only acknowledges); ask and confirm answer true for the accepting button alone.
std::string message_answer(const MessageOptions& options, Choice choice);
// null when nothing was chosen, a list when `multiple`, else the one path.
std::string file_answer(const FileOptions& options, const std::vector<std::string>& paths);

// Shell-style patterns for a filter's extensions, letters matched in either case.
std::vector<std::string> filter_patterns(const FileFilter& filter);

// The default path made absolute against `home`: an existing folder is the start folder, anything
// else a file name in its parent folder.
StartPlace start_place(std::string_view default_path, std::string_view home);

}  // namespace shell::dialogs
