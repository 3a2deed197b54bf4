"""Global shortcuts taken by pages: the real program's page registers combinations through
window.orvu.globalShortcut and hears the X server's presses and releases, sent by xdotool."""
import os
import subprocess
import sys
import time
import unittest

import harness
from harness import Desktop
from test_bridge import LOCAL, BridgeDesktop

# Another X client holding Control+Alt+J on the root window until its stdin closes.
OTHER_CLIENT = r"""
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
display = x.XOpenDisplay(None)
keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(b"j"))
for lock in (0, 2, 16, 18):  # none, Lock, NumLock (Mod2), both
    x.XGrabKey(display, keycode, 4 | 8 | lock, x.XDefaultRootWindow(display), 0, 1, 1)  # Control|Mod1
x.XSync(display, 0)
print("grabbed", flush=True)
sys.stdin.read()
"""

REGISTER = """
await orvu.globalShortcut.register("CommandOrControl+Shift+K", (event) => emit(event));
return await orvu.globalShortcut.isRegistered("ctrl+shift+k");
"""


def refusal(shortcut):
    return f"""
try {{
  await orvu.globalShortcut.register({shortcut!r}, () => {{}});
  return "registered";
}} catch (error) {{
  return String(error);
}}
"""


class PageShortcuts(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(server=False).__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.b = BridgeDesktop(self.desktop, other_origin=False)
        self.b.start()

    def key(self, *args):
        self.desktop._run(["xdotool", *args])

    def events_of(self, step, count, page="app"):
        return harness.wait_until(lambda: (lambda e: e if len(e) >= count else None)(self.b.events(step, page)),
                                  what=f"{count} shortcut events")

    def test_a_page_shortcut_reports_press_and_release_to_its_handler(self):
        step = self.b.push({"op": "pageScript", "source": REGISTER})
        self.assertTrue(self.b.result(step))

        self.key("keydown", "ctrl+shift+k")
        pressed = self.events_of(step, 1)
        time.sleep(0.3)
        self.assertEqual(len(self.b.events(step)), 1, "a release was reported while the keys were held")
        self.key("keyup", "k")
        self.key("keyup", "ctrl+shift")
        events = self.events_of(step, 2)
        self.assertEqual(events, [{"shortcut": "CommandOrControl+Shift+K", "id": 779, "state": "Pressed"},
                                  {"shortcut": "CommandOrControl+Shift+K", "id": 779, "state": "Released"}])
        self.assertEqual(pressed[0]["state"], "Pressed")

        # Released with Shift let go first: the release still ends the press.
        self.key("keydown", "ctrl+shift+k")
        self.events_of(step, 3)
        self.key("keyup", "shift")
        self.key("keyup", "k")
        self.key("keyup", "ctrl")
        self.assertEqual([e["state"] for e in self.events_of(step, 4)], ["Pressed", "Released", "Pressed", "Released"])

        # The program's own shortcuts keep working beside the page's.
        self.key("key", "super+shift+m")
        self.desktop.wait_shown(self.desktop.window("mini"))

    def test_combinations_held_elsewhere_are_refused_by_name(self):
        self.assertEqual(self.b.run({"op": "pageScript", "source": refusal("Super+Shift+T")}),
                         "the global shortcut Super+Shift+T is already registered by the application")
        other = subprocess.Popen([sys.executable, "-c", OTHER_CLIENT], env=self.desktop.env, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(other.stdout.readline().strip(), "grabbed")
            self.assertEqual(self.b.run({"op": "pageScript", "source": refusal("Ctrl+Alt+J")}),
                             "the global shortcut Control+Alt+J is already taken by another program")
        finally:
            other.stdin.close()
            other.stdout.close()
            other.wait(timeout=harness.TIMEOUT)
        self.assertEqual(self.b.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Ctrl+Alt+J"}),
                         {"ok": True, "value": False})
        self.assertEqual(self.b.invoke("plugin:global-shortcut|register_all", {}),
                         {"ok": False, "error": "Command plugin:global-shortcut|register_all not allowed by ACL"})

    def test_a_replaced_page_has_given_its_shortcuts_back(self):
        first = self.b.push({"op": "pageScript", "source": REGISTER})
        self.assertTrue(self.b.result(first))
        # A new document in the same web view: the page that registered is gone. (The remote page
        # under a new name, so that no step goes to the old page's last poll.)
        self.b.run({"op": "navigate", "url": f"{LOCAL}/probe/remote.html?name=second"})
        harness.wait_until(lambda: self.desktop.page_loads("second"), what="the second page")

        self.assertEqual(self.b.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Ctrl+Shift+K"},
                                       page="second"),
                         {"ok": True, "value": False})
        second = self.b.push({"op": "pageScript", "source": REGISTER}, page="second")
        self.assertTrue(self.b.result(second, page="second"))
        self.key("key", "ctrl+shift+k")
        self.assertEqual([e["state"] for e in self.events_of(second, 2, page="second")], ["Pressed", "Released"])
        self.assertEqual(self.b.events(first), [])


if __name__ == "__main__":
    harness.main()
