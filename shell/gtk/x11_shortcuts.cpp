#include "x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
// Xlib's macro would replace our result type.
#undef Status

#include <vector>

namespace shell::gtk {
namespace {

// evdev codes of the keys A..Z; the X keycode is the evdev code + 8 on every evdev-based server,
// which names the physical key whatever the layout.
constexpr unsigned kEvdevLetters[] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

unsigned keycode_of(KeyCode key) { return kEvdevLetters[static_cast<int>(key)] + 8; }

unsigned modifier_mask(const Modifiers& modifiers) {
  unsigned mask = 0;
  if (modifiers.shift) mask |= ShiftMask;
  if (modifiers.control) mask |= ControlMask;
  if (modifiers.alt) mask |= Mod1Mask;
  if (modifiers.super) mask |= Mod4Mask;
  return mask;
}

unsigned num_lock_mask(Display* display) {
  const unsigned mask = XkbKeysymToModifiers(display, XK_Num_Lock);
  return mask ? mask : Mod2Mask;
}

class X11Shortcuts final : public GlobalShortcuts {
 public:
  X11Shortcuts(GdkDisplay* display, ShortcutReport report)
      : display_(display), xdisplay_(GDK_DISPLAY_XDISPLAY(display)), report_(std::move(report)) {
    root_ = gdk_get_default_root_window();
    gdk_window_add_filter(root_, &X11Shortcuts::filter, this);
    // Holding the keys repeats only the press, so a held shortcut never reports a fake release.
    XkbSetDetectableAutoRepeat(xdisplay_, True, nullptr);
    ignored_ = LockMask | num_lock_mask(xdisplay_);
  }

  ~X11Shortcuts() override {
    gdk_window_remove_filter(root_, &X11Shortcuts::filter, this);
    for (const Shortcut& shortcut : registered_) ungrab(shortcut);
  }

  Status register_shortcut(const Shortcut& shortcut) override {
    if (is_registered(shortcut)) return make_error(describe(shortcut) + " is already registered");
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : variants()) {
      XGrabKey(xdisplay_, static_cast<int>(keycode_of(shortcut.key)), modifier_mask(shortcut.modifiers) | variant,
               GDK_WINDOW_XID(root_), False, GrabModeAsync, GrabModeAsync);
    }
    const int error = gdk_x11_display_error_trap_pop(display_);
    if (error != 0) {
      ungrab(shortcut);
      if (error == BadAccess) {
        return make_error("the global shortcut " + describe(shortcut) +
                          " is already taken by another program");
      }
      return make_error("the global shortcut " + describe(shortcut) +
                        " could not be registered (X error " + std::to_string(error) + ")");
    }
    registered_.push_back(shortcut);
    return {};
  }

  Status unregister_shortcut(const Shortcut& shortcut) override {
    if (!is_registered(shortcut)) return make_error(describe(shortcut) + " is not registered");
    ungrab(shortcut);
    std::erase(registered_, shortcut);
    return {};
  }

  bool is_registered(const Shortcut& shortcut) const override {
    for (const Shortcut& registered : registered_) {
      if (registered == shortcut) return true;
    }
    return false;
  }

 private:
  std::vector<unsigned> variants() const {
    const unsigned num_lock = ignored_ & ~LockMask;
    return {0, LockMask, num_lock, LockMask | num_lock};
  }

  void ungrab(const Shortcut& shortcut) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : variants()) {
      XUngrabKey(xdisplay_, static_cast<int>(keycode_of(shortcut.key)), modifier_mask(shortcut.modifiers) | variant,
                 GDK_WINDOW_XID(root_));
    }
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self_pointer) {
    auto* self = static_cast<X11Shortcuts*>(self_pointer);
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const unsigned state = event->xkey.state & ~self->ignored_ & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (const Shortcut& shortcut : self->registered_) {
      if (keycode_of(shortcut.key) == event->xkey.keycode && modifier_mask(shortcut.modifiers) == state) {
        const Shortcut fired = shortcut;
        self->report_(fired, event->type == KeyPress ? ShortcutState::Pressed : ShortcutState::Released);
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
  std::vector<Shortcut> registered_;
};

}  // namespace

Result<std::shared_ptr<GlobalShortcuts>> make_x11_shortcuts(ShortcutReport report) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    return make_error("global shortcuts need an X11 display");
  }
  return std::static_pointer_cast<GlobalShortcuts>(std::make_shared<X11Shortcuts>(display, std::move(report)));
}

}  // namespace shell::gtk
