/*
 * Turns shortcuts into passive key grabs on the X root window and reports matching key presses and
 * releases through a callback. make_x11_grabber checks that the default display is X11 and builds
 * an X11Grabber, which installs a GDK filter on the root window so grabbed key events reach it
 * before GTK handles them. Each shortcut is grabbed four times, once for each combination of Caps
 * Lock and Num Lock, so those lock states do not stop it firing. A matched press is remembered by
 * X keycode until that key is released, and destruction removes the filter and ungrabs every
 * shortcut still held.
 */
#include "x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
// Xlib's macro would replace our result type.
#undef Status

#include <iterator>
#include <map>
#include <vector>

namespace shell::gtk {
namespace {

// evdev codes of the keys in KeyCode's order; the X keycode is the evdev code + 8 on every
// evdev-based server, which names the physical key whatever the layout.
constexpr unsigned kEvdevCodes[] = {
    30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37,  38,  50,  // A-M
    49,  24,  25,  16,  19,  31,  20,  22,  47,  17,  45,  21,  44,  // N-Z
    11,  2,   3,   4,   5,   6,   7,   8,   9,   10,                 // 0-9
    59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  87,  88,       // F1-F12
    183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194,      // F13-F24
    57,  28,  15,  1,   14,  110, 111, 102, 107, 104, 109,           // Space..PageDown
    103, 108, 105, 106,                                              // arrows
    12,  13,  26,  27,  43,  39,  40,  41,  51,  52,  53,            // punctuation
};
// keycode_of indexes this table by the enum's value, so it must hold exactly one entry for each
// KeyCode.
static_assert(std::size(kEvdevCodes) == kKeyCodeCount);

// For example, KeyA is index 0 with evdev code 30, which gives X keycode 38.
unsigned keycode_of(KeyCode key) { return kEvdevCodes[static_cast<int>(key)] + 8; }

unsigned modifier_mask(const Modifiers& modifiers) {
  unsigned mask = 0;
  if (modifiers.shift) mask |= ShiftMask;
  if (modifiers.control) mask |= ControlMask;
  if (modifiers.alt) mask |= Mod1Mask;
  if (modifiers.super) mask |= Mod4Mask;
  return mask;
}

// Asks XKB which modifier bit Num Lock sets, and falls back to Mod2Mask when XKB reports none.
unsigned num_lock_mask(Display* display) {
  const unsigned mask = XkbKeysymToModifiers(display, XK_Num_Lock);
  return mask ? mask : Mod2Mask;
}

class X11Grabber final : public ShortcutGrabber {
 public:
  X11Grabber(GdkDisplay* display, ShortcutReport report)
      : display_(display), xdisplay_(GDK_DISPLAY_XDISPLAY(display)), report_(std::move(report)) {
    root_ = gdk_get_default_root_window();
    gdk_window_add_filter(root_, &X11Grabber::filter, this);
    // Holding the keys repeats only the press, so a held shortcut never reports a fake release.
    XkbSetDetectableAutoRepeat(xdisplay_, True, nullptr);
    // ignored_ holds the lock bits that must not affect matching: Caps Lock plus Num Lock's bit.
    ignored_ = LockMask | num_lock_mask(xdisplay_);
  }

  ~X11Grabber() override {
    gdk_window_remove_filter(root_, &X11Grabber::filter, this);
    for (const Shortcut& shortcut : grabbed_) ungrab_keys(shortcut);
  }

  // All four lock variants are grabbed inside one error trap. If any of them fails, every variant
  // is ungrabbed so no partial grab is left behind. BadAccess, the error raised when another
  // client already holds the combination, gets its own message.
  Status grab(const Shortcut& shortcut) override {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : variants()) {
      XGrabKey(xdisplay_, static_cast<int>(keycode_of(shortcut.key)),
               modifier_mask(shortcut.modifiers) | variant, GDK_WINDOW_XID(root_), False,
               GrabModeAsync, GrabModeAsync);
    }
    const int error = gdk_x11_display_error_trap_pop(display_);
    if (error != 0) {
      ungrab_keys(shortcut);
      if (error == BadAccess) {
        return make_error("the global shortcut " + describe(shortcut) +
                          " is already taken by another program");
      }
      return make_error("the global shortcut " + describe(shortcut) +
                        " could not be registered (X error " + std::to_string(error) + ")");
    }
    grabbed_.push_back(shortcut);
    return {};
  }

  void ungrab(const Shortcut& shortcut) override {
    // A shortcut that was never grabbed returns early and sends no X requests. A press still held
    // for it is dropped, so no Released report follows the ungrab.
    if (std::erase(grabbed_, shortcut) == 0) return;
    ungrab_keys(shortcut);
    std::erase_if(pressed_, [&](const auto& held) { return held.second == shortcut; });
  }

 private:
  // With Num Lock on Mod2 this gives 0, Lock, Mod2 and Lock|Mod2, and each is ORed with the
  // shortcut's own modifier mask.
  std::vector<unsigned> variants() const {
    const unsigned num_lock = ignored_ & ~LockMask;
    return {0, LockMask, num_lock, LockMask | num_lock};
  }

  void ungrab_keys(const Shortcut& shortcut) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : variants()) {
      XUngrabKey(xdisplay_, static_cast<int>(keycode_of(shortcut.key)),
                 modifier_mask(shortcut.modifiers) | variant, GDK_WINDOW_XID(root_));
    }
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self_pointer) {
    auto* self = static_cast<X11Grabber*>(self_pointer);
    auto* event = static_cast<XEvent*>(native);
    if (event->type == KeyRelease) {
      // The key's release ends the press whatever modifiers are still held: letting go of Shift
      // first must not leave the holder with a press that never ends.
      auto held = self->pressed_.find(event->xkey.keycode);
      if (held == self->pressed_.end()) return GDK_FILTER_CONTINUE;
      const Shortcut released = held->second;
      self->pressed_.erase(held);
      self->report_(released, ShortcutState::Released);
      return GDK_FILTER_REMOVE;
    }
    if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
    // The lock bits and every bit other than the four shortcut modifiers are removed from the
    // event state. So Control pressed with Caps Lock on still equals the mask of a plain Control
    // shortcut.
    const unsigned state =
        event->xkey.state & ~self->ignored_ & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (const Shortcut& shortcut : self->grabbed_) {
      if (keycode_of(shortcut.key) == event->xkey.keycode &&
          modifier_mask(shortcut.modifiers) == state) {
        const Shortcut fired = shortcut;
        // A repeated press of the same key overwrites this entry, so a single release ends it.
        self->pressed_[event->xkey.keycode] = fired;
        self->report_(fired, ShortcutState::Pressed);
        // Removing the event keeps a grabbed combination from reaching GTK, while unmatched events
        // continue on to it.
        return GDK_FILTER_REMOVE;
      }
    }
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* display_;
  Display* xdisplay_;
  GdkWindow* root_ = nullptr;
  ShortcutReport report_;
  unsigned ignored_ = 0;
  std::vector<Shortcut> grabbed_;
  // Keys whose press was reported and whose release is still to come.
  std::map<unsigned, Shortcut> pressed_;
};

}  // namespace

Result<std::unique_ptr<ShortcutGrabber>> make_x11_grabber(ShortcutReport report) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    return make_error("global shortcuts need an X11 display");
  }
  return std::unique_ptr<ShortcutGrabber>(std::make_unique<X11Grabber>(display, std::move(report)));
}

}  // namespace shell::gtk
