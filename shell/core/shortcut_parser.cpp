/*
 * Parses shortcut texts such as "CmdOrCtrl+Shift+K" into modifier flags and one key. The text is
 * split on "+", and each part is trimmed, lowercased and matched first as a modifier, then as a
 * key. Modifiers may stand anywhere, even after the key, but exactly one key is required. The
 * platform changes only what the CommandOrControl words mean: super on MacOS, control elsewhere,
 * so "CmdOrCtrl+Shift+K" on Linux gives control, shift and KeyK. Each error quotes the whole text
 * as given.
 */
#include "shortcut_parser.h"

#include <cctype>
#include <optional>
#include <string>

namespace shell {
namespace {

// One spelling of a key; several spellings can name the same key.
struct KeyWord {
  std::string_view word;
  KeyCode key;
};

// Searched after letters, digits and function keys, by exact match on the lowercased part. Symbols
// may be written as the character or by name, as in "," or "comma".
constexpr KeyWord kKeyWords[] = {
    {"space", KeyCode::Space},
    {"enter", KeyCode::Enter},
    {"return", KeyCode::Enter},
    {"tab", KeyCode::Tab},
    {"escape", KeyCode::Escape},
    {"esc", KeyCode::Escape},
    {"backspace", KeyCode::Backspace},
    {"insert", KeyCode::Insert},
    {"delete", KeyCode::Delete},
    {"del", KeyCode::Delete},
    {"home", KeyCode::Home},
    {"end", KeyCode::End},
    {"pageup", KeyCode::PageUp},
    {"pagedown", KeyCode::PageDown},
    {"up", KeyCode::ArrowUp},
    {"arrowup", KeyCode::ArrowUp},
    {"down", KeyCode::ArrowDown},
    {"arrowdown", KeyCode::ArrowDown},
    {"left", KeyCode::ArrowLeft},
    {"arrowleft", KeyCode::ArrowLeft},
    {"right", KeyCode::ArrowRight},
    {"arrowright", KeyCode::ArrowRight},
    {"-", KeyCode::Minus},
    {"minus", KeyCode::Minus},
    {"=", KeyCode::Equal},
    {"equal", KeyCode::Equal},
    {"[", KeyCode::BracketLeft},
    {"bracketleft", KeyCode::BracketLeft},
    {"]", KeyCode::BracketRight},
    {"bracketright", KeyCode::BracketRight},
    {"\\", KeyCode::Backslash},
    {"backslash", KeyCode::Backslash},
    {";", KeyCode::Semicolon},
    {"semicolon", KeyCode::Semicolon},
    {"'", KeyCode::Quote},
    {"quote", KeyCode::Quote},
    {"`", KeyCode::Backquote},
    {"backquote", KeyCode::Backquote},
    {",", KeyCode::Comma},
    {"comma", KeyCode::Comma},
    {".", KeyCode::Period},
    {"period", KeyCode::Period},
    {"/", KeyCode::Slash},
    {"slash", KeyCode::Slash},
};

// Lowers case byte by byte; the cast to unsigned char keeps bytes above 127 valid input for
// std::tolower.
std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Modifier words set their flag and answer true.
bool apply_modifier(const std::string& word, Platform platform, Modifiers& modifiers) {
  // Repeating a modifier only sets its flag again, so "shift+shift+a" is accepted.
  if (word == "shift") {
    modifiers.shift = true;
  } else if (word == "control" || word == "ctrl") {
    modifiers.control = true;
  } else if (word == "alt" || word == "option") {
    modifiers.alt = true;
  } else if (word == "super" || word == "meta" || word == "command" || word == "cmd") {
    modifiers.super = true;
  } else if (word == "commandorcontrol" || word == "cmdorctrl" || word == "commandorctrl" ||
             word == "cmdorcontrol") {
    (platform == Platform::MacOS ? modifiers.super : modifiers.control) = true;
  } else {
    // Any other word, key names included, is left for key_of.
    return false;
  }
  return true;
}

std::optional<KeyCode> key_of(const std::string& word) {
  // Letters and digits are found by offset from KeyA and Digit0, which holds only while KeyA to
  // KeyZ and Digit0 to Digit9 stay consecutive in KeyCode; "k" and "keyk" both give KeyK.
  auto letter = [](char c) {
    return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (c - 'a'));
  };
  auto digit = [](char c) {
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + (c - '0'));
  };
  if (word.size() == 1 && word[0] >= 'a' && word[0] <= 'z') return letter(word[0]);
  if (word.size() == 4 && word.starts_with("key") && word[3] >= 'a' && word[3] <= 'z')
    return letter(word[3]);
  if (word.size() == 1 && word[0] >= '0' && word[0] <= '9') return digit(word[0]);
  if (word.size() == 6 && word.starts_with("digit") && word[5] >= '0' && word[5] <= '9')
    return digit(word[5]);
  // Function keys "f1" to "f24", found by offset from F1. A leading zero ("f01"), "f0", "f25" or a
  // non-digit such as "fx" gives no key.
  if (word.size() >= 2 && word.size() <= 3 && word[0] == 'f') {
    int number = 0;
    for (size_t i = 1; i < word.size(); ++i) {
      if (word[i] < '0' || word[i] > '9') return std::nullopt;
      number = number * 10 + (word[i] - '0');
    }
    if (word[1] == '0' || number < 1 || number > 24) return std::nullopt;
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + number - 1);
  }
  for (const KeyWord& entry : kKeyWords) {
    if (entry.word == word) return entry.key;
  }
  return std::nullopt;
}

}  // namespace

Result<Shortcut> parse_shortcut(std::string_view text, Platform platform) {
  // Built from the untrimmed text once, for every message below.
  const std::string quoted = "`" + std::string(text) + "`";
  // Text of only spaces gets its own message instead of "has an empty part".
  if (trim(text).empty()) return make_error("the shortcut is empty");
  Shortcut shortcut;
  std::optional<KeyCode> key;
  size_t start = 0;
  // The `<=` also reads the part after the last "+". So "ctrl+" yields an empty part and is
  // refused, and "+" can never be a key.
  while (start <= text.size()) {
    size_t end = text.find('+', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = trim(text.substr(start, end - start));
    start = end + 1;
    if (part.empty()) return make_error(quoted + " has an empty part");
    const std::string word = lower(part);
    if (apply_modifier(word, platform, shortcut.modifiers)) continue;
    // Checked before key_of so AltGr gets its own message instead of "unknown key".
    if (word == "altgr" || word == "altgraph") {
      return make_error(quoted + ": AltGr cannot be part of a global shortcut");
    }
    const std::optional<KeyCode> found = key_of(word);
    if (!found) return make_error(quoted + ": unknown key `" + std::string(part) + "`");
    // A second key is refused even when it repeats the first, as in "a+a".
    if (key) return make_error(quoted + " has more than one key");
    key = found;
  }
  // Text that holds only modifiers, such as "ctrl+shift", ends here.
  if (!key) return make_error(quoted + " has no key");
  shortcut.key = *key;
  return shortcut;
}

}  // namespace shell
