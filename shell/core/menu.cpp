/*
 * Holds the rules menus apply to page text and descriptions. Labels and ids pass through
 * repair_utf8, so only valid UTF-8 reaches a menu. parse_accelerator turns strings such as
 * "Ctrl+Shift+Z" into modifier flags and a key. Predefined items get their default labels, with &
 * marking mnemonics that display_label strips, and their default accelerators. icon_is_whole
 * checks that an icon's pixel buffer matches its size, and is_valid_event_name checks event names
 * character by character.
 */
#include "shell/menu.h"

#include <array>
#include <cctype>
#include <utility>

namespace shell {
namespace {

std::string upper(std::string_view text) {
  std::string result(text);
  // Going through unsigned char keeps toupper defined for bytes above 0x7F.
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Length of the valid UTF-8 sequence at the start of `text`, or 0.
size_t utf8_sequence(std::string_view text) {
  // Precondition: `text` is not empty, since byte 0 is read unconditionally. repair_utf8 calls
  // this only on non-empty text.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  uint32_t code = 0;
  if (lead < 0x80) return 1;
  // The lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4
  // would exceed U+10FFFF, so all of them fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // For example, E0 80 80 decodes to 0, which is below 0x800, so it is overlong; ED A0 80 gives
  // 0xD800, a surrogate; and F4 90 80 80 gives 0x110000, which is too large. All three return 0.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

// For example, width 2, height 3 and 24 bytes give 6 pixels; 6 % 2 == 0 and 6 / 2 == 3, so the
// icon is whole. A buffer of 25 bytes fails the % 4 test.
bool icon_is_whole(const Icon& icon) {
  // Divided rather than multiplied: a hostile width times height must not wrap around.
  const size_t pixels = icon.rgba.size() / 4;
  return icon.width != 0 && icon.height != 0 && icon.rgba.size() % 4 == 0 &&
         pixels % icon.width == 0 && pixels / icon.width == icon.height;
}

// Each byte that does not start a valid sequence becomes the three-byte replacement character, and
// scanning moves on by one byte. Valid sequences are copied unchanged, so valid input comes back
// unchanged.
std::string repair_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    const size_t length = utf8_sequence(text);
    if (length == 0) {
      result += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      result.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return result;
}

// A single '&' is dropped and "&&" becomes one '&'; for example "Cu&t" shows as "Cut" and "A&&B"
// as "A&B". A trailing '&' is dropped.
std::string display_label(std::string_view label) {
  std::string shown;
  shown.reserve(label.size());
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] != '&') {
      shown += label[i];
    } else if (i + 1 < label.size() && label[i + 1] == '&') {
      shown += '&';
      ++i;
    }
  }
  return shown;
}

// The search for '+' starts at index 1, so a '+' at the front of a token is the key itself. For
// example, "Ctrl++" gives Control with the key "+". Modifier names are matched ignoring case. A
// one-character key is upper-cased ("ctrl+a" gives "A"), while longer keys keep the page's
// spelling ("shift+f5" keeps "f5"). Empty text, or text ending in '+', has no key and fails.
Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  while (true) {
    const size_t plus = text.find('+', 1);
    const std::string_view token = text.substr(0, plus);
    if (plus == std::string_view::npos) {
      if (token.empty()) return make_error("accelerator `" + std::string(text) + "` has no key");
      const std::string key = upper(token);
      accelerator.key = key.size() == 1 ? key : std::string(token);
      return accelerator;
    }
    const std::string modifier = upper(token);
    // CmdOrCtrl and CommandOrControl both set only the control flag here.
    if (modifier == "CMDORCTRL" || modifier == "COMMANDORCONTROL" || modifier == "CTRL" ||
        modifier == "CONTROL") {
      accelerator.control = true;
    } else if (modifier == "SHIFT") {
      accelerator.shift = true;
    } else if (modifier == "ALT" || modifier == "OPTION") {
      accelerator.alt = true;
    } else if (modifier == "SUPER" || modifier == "CMD" || modifier == "COMMAND" || modifier == "META") {
      accelerator.super = true;
    } else {
      return make_error("unknown modifier `" + std::string(token) + "` in accelerator");
    }
    text.remove_prefix(plus + 1);
  }
}

// The '&' in these labels marks the mnemonic letter; display_label removes it for display.
std::string default_label(PredefinedMenuItem which) {
  switch (which) {
    case PredefinedMenuItem::About: return "About";
    case PredefinedMenuItem::Hide: return "Hide";
    case PredefinedMenuItem::HideOthers: return "Hide Others";
    case PredefinedMenuItem::ShowAll: return "Show All";
    case PredefinedMenuItem::Quit: return "Quit";
    case PredefinedMenuItem::Undo: return "Undo";
    case PredefinedMenuItem::Redo: return "Redo";
    case PredefinedMenuItem::Cut: return "Cu&t";
    case PredefinedMenuItem::Copy: return "&Copy";
    case PredefinedMenuItem::Paste: return "&Paste";
    case PredefinedMenuItem::SelectAll: return "Select &All";
  }
  // This is reached only for a value outside the named enumerators, which gets an empty label.
  return {};
}

std::optional<Accelerator> default_accelerator(PredefinedMenuItem which) {
  switch (which) {
    case PredefinedMenuItem::Hide: return Accelerator{.control = true, .key = "H"};
    case PredefinedMenuItem::HideOthers: return Accelerator{.control = true, .alt = true, .key = "H"};
    case PredefinedMenuItem::Quit: return Accelerator{.control = true, .key = "Q"};
    case PredefinedMenuItem::Undo: return Accelerator{.control = true, .key = "Z"};
    case PredefinedMenuItem::Redo: return Accelerator{.control = true, .shift = true, .key = "Z"};
    case PredefinedMenuItem::Cut: return Accelerator{.control = true, .key = "X"};
    case PredefinedMenuItem::Copy: return Accelerator{.control = true, .key = "C"};
    case PredefinedMenuItem::Paste: return Accelerator{.control = true, .key = "V"};
    case PredefinedMenuItem::SelectAll: return Accelerator{.control = true, .key = "A"};
    case PredefinedMenuItem::About:
    case PredefinedMenuItem::ShowAll: return std::nullopt;
  }
  return std::nullopt;
}

// An empty name is refused. Allowed characters are those std::isalnum accepts plus '-', '/', ':'
// and '_'; for example "app:ready" passes and "a b" fails.
bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Both the label and the id are repaired. A bad accelerator returns its parse error and no item.
Result<MenuItem> normal_item(std::string id, std::string_view label, bool enabled,
                             std::optional<std::string_view> accelerator) {
  MenuItem item{.kind = MenuItem::Kind::Normal, .id = std::move(id), .label = repair_utf8(label),
                .enabled = enabled};
  item.id = repair_utf8(item.id);
  if (accelerator) {
    auto parsed = parse_accelerator(*accelerator);
    if (!parsed) return parsed.error();
    item.accelerator = std::move(parsed.value());
  }
  return item;
}

Result<MenuItem> check_item(std::string id, std::string_view label, bool enabled, bool checked,
                            std::optional<std::string_view> accelerator) {
  auto item = normal_item(std::move(id), label, enabled, accelerator);
  // `checked` is set only when the item itself was built.
  if (item) item.value().checked = checked;
  return item;
}

Result<MenuItem> icon_item(std::string id, std::string_view label, bool enabled,
                           std::shared_ptr<const Icon> icon,
                           std::optional<std::string_view> accelerator) {
  // A null icon, or one whose pixels do not fill its size, is refused before the item is built.
  if (!icon || !icon_is_whole(*icon)) return make_error("the icon's pixels do not match its size");
  auto item = normal_item(std::move(id), label, enabled, accelerator);
  if (item) item.value().icon = std::move(icon);
  return item;
}

Result<MenuItem> separator_item() { return MenuItem{.kind = MenuItem::Kind::Separator}; }

// A label the page gives is repaired. Otherwise the default label, with its & markers, and the
// default accelerator are used.
Result<MenuItem> predefined_item(PredefinedMenuItem which, std::optional<std::string_view> label) {
  return MenuItem{.kind = MenuItem::Kind::Predefined,
                  .label = label ? repair_utf8(*label) : default_label(which),
                  .accelerator = default_accelerator(which),
                  .predefined = which};
}

// The title is repaired; the children are taken as they are.
Result<MenuItem> submenu_item(std::string_view title, bool enabled, std::vector<MenuItem> items) {
  return MenuItem{.kind = MenuItem::Kind::Submenu, .label = repair_utf8(title), .enabled = enabled,
                  .children = std::move(items)};
}

Result<Menu> make_menu(std::vector<MenuItem> items) { return Menu{std::move(items)}; }

}  // namespace shell
