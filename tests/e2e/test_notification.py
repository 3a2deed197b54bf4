"""Notifications end to end: the page's calls reach the real notification server (dunst) on the
test's session bus, and a button chosen in dunst comes back to the page.

dunst runs a script for every notification it shows, which logs what it received; its context
menu (`dunstctl context`) asks a chooser script, which picks the line named by the test, as a user
picking a button in the menu would.
"""
import json
import os
import unittest

import harness
from harness import Desktop
from test_bridge import BridgeDesktop

NAME = "org.freedesktop.Notifications"
NO_SERVER = "Failed to show the notification: no notification server is running on the session bus"
REMINDER = {"id": "reminder", "actions": [{"id": "done", "title": "Done"}, {"id": "snooze", "title": "Snooze"}]}


class Dunst:
    """dunst under the desktop's display and bus, with the logging and choosing scripts."""

    def __init__(self, desktop):
        self.d = desktop
        self.folder = os.path.join(desktop.root, "dunst")
        os.makedirs(os.path.join(desktop.config_home, "dunst"), exist_ok=True)
        os.makedirs(self.folder, exist_ok=True)
        self.log = os.path.join(self.folder, "shown.jsonl")
        self.pick = os.path.join(self.folder, "pick.txt")
        self._script("log.py", f"""#!/usr/bin/python3
import json, os, sys
with open({self.log!r}, "a") as log:
    log.write(json.dumps({{"id": int(os.environ["DUNST_ID"]), "app": sys.argv[1], "title": sys.argv[2],
                          "body": sys.argv[3], "icon": sys.argv[4]}}) + "\\n")
""")
        self._script("choose.py", f"""#!/usr/bin/python3
import sys
want = open({self.pick!r}).read()
print(next((line for line in sys.stdin.read().splitlines() if want in line), ""))
""")
        # Nothing expires on its own: a test decides when a notification goes.
        with open(os.path.join(desktop.config_home, "dunst", "dunstrc"), "w") as f:
            f.write(f"[global]\ndmenu = {self.folder}/choose.py\n"
                    "[urgency_low]\ntimeout = 0\n[urgency_normal]\ntimeout = 0\n[urgency_critical]\ntimeout = 0\n"
                    f"[log]\nsummary = \"*\"\nscript = {self.folder}/log.py\n")
        self.proc = None

    def _script(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def owned(self):
        result = self.d._run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{NAME}"],
                             check=False)
        return "boolean true" in result.stdout

    def start(self):
        self.proc = self.d.spawn("dunst", ["dunst"])
        harness.wait_until(self.owned, what="dunst to own " + NAME)

    def shown(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_shown(self, title):
        return harness.wait_until(lambda: next((n for n in self.shown() if n["title"] == title), None),
                                  what=f"dunst to show {title!r}")

    def choose(self, text):
        with open(self.pick, "w") as f:
            f.write(text)
        self.d._run(["dunstctl", "context"])


class Notifications(unittest.TestCase):
    def test_a_notification_from_the_page_reaches_the_server_and_a_chosen_button_comes_back(self):
        with Desktop(server=False) as desktop:
            dunst = Dunst(desktop)
            dunst.start()
            b = BridgeDesktop(desktop, other_origin=False)
            b.start()
            self.assertEqual(b.invoke("plugin:notification|is_permission_granted"), {"ok": True, "value": True})
            self.assertEqual(b.invoke("plugin:notification|register_action_types", {"types": [REMINDER]}),
                             {"ok": True, "value": None})
            listening = b.push({"op": "orvuListen", "module": "notification", "fn": "onAction"})
            self.assertTrue(b.result(listening)["ok"], b.result(listening))

            sent = b.push({"op": "orvuCall", "module": "notification", "fn": "sendNotification",
                           "args": [{"title": "Write the summary", "body": "Due at 15:00", "actionTypeId": "reminder"}]})
            self.assertEqual(harness.wait_until(lambda: b.events(sent), what="the notify answer"),
                             [{"ok": True, "value": 1}])
            shown = dunst.wait_shown("Write the summary")
            self.assertEqual(shown["body"], "Due at 15:00")

            dunst.choose("Snooze (Write the summary)")
            events = harness.wait_until(lambda: b.events(listening), what="the click in the page")
            self.assertEqual(events, [{"id": 1, "actionId": "snooze", "actionTypeId": "reminder"}])

            self.assertEqual(b.invoke("plugin:notification|get_active")["value"][0]["id"], 1)
            self.assertEqual(b.invoke("plugin:notification|cancel", {"notifications": [1]}), {"ok": True, "value": None})
            self.assertEqual(b.invoke("plugin:notification|get_active"), {"ok": True, "value": []})
            self.assertTrue(b.program.running())

    def test_without_a_server_permission_is_denied_and_notify_fails_until_one_appears(self):
        with Desktop(server=False) as desktop:
            dunst = Dunst(desktop)
            b = BridgeDesktop(desktop, other_origin=False)
            b.start()
            self.assertEqual(b.invoke("plugin:notification|is_permission_granted"), {"ok": True, "value": False})
            for command in ("permission_state", "check_permissions", "request_permission"):
                self.assertEqual(b.invoke(f"plugin:notification|{command}"), {"ok": True, "value": "denied"}, command)
            self.assertEqual(b.invoke("plugin:notification|notify", {"options": {"title": "Nobody"}}),
                             {"ok": False, "error": NO_SERVER})
            self.assertEqual(b.invoke("plugin:notification|create_channel", {"id": "tasks", "name": "Tasks"}),
                             {"ok": False, "error": "notification channels exist only on Android; this platform has none"})
            self.assertEqual(b.invoke("plugin:notification|get_pending"), {"ok": True, "value": []})

            # A server that starts while the program runs is found at once.
            dunst.start()
            self.assertEqual(b.invoke("plugin:notification|request_permission"), {"ok": True, "value": "granted"})
            self.assertEqual(b.invoke("plugin:notification|notify", {"options": {"id": 4, "title": "Now", "body": "there"}}),
                             {"ok": True, "value": 4})
            self.assertEqual(dunst.wait_shown("Now")["body"], "there")
            self.assertTrue(b.program.running())


if __name__ == "__main__":
    harness.main()
