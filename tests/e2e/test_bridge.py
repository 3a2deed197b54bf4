"""The command bridge end to end: pages in the real program calling through window.orvu.

The main window's page is a remote-control page (probe/remote.html) served by probe_server.py on
the program's own origin, http://localhost:3000; a second server on http://127.0.0.1:3001 is the
other origin. Each test pushes steps to a page and reads the page's reports from the servers' log.
The tray menu is read and clicked over D-Bus, as a panel would.
"""
import json
import os
import stat
import subprocess
import sys
import time
import unittest
import urllib.request

import harness
from harness import Desktop

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"  # python3-gi belongs to the system's interpreter
LOCAL = "http://localhost:3000"
OTHER = "http://127.0.0.1:3001"

# Every key of the access table, by service.
GRANTED = {
    "app": "bundle_type identifier name register_listener remove_listener shell_version version",
    "event": "emit emit_to listen unlisten",
    "image": "from_bytes from_path new rgba size",
    "menu": "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
            "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
            "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
    "path": "basename dirname extname is_absolute join normalize resolve resolve_directory",
    "resources": "close",
    "tray": "get_by_id new remove_by_id set_icon set_icon_as_template set_menu set_show_menu_on_left_click "
            "set_temp_dir_path set_title set_tooltip set_visible",
    "webview": "get_all_webviews internal_toggle_devtools webview_position webview_size set_webview_zoom",
    "window": "available_monitors current_monitor cursor_position get_all_windows inner_position inner_size "
              "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
              "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
              "monitor_from_point outer_position outer_size primary_monitor scale_factor theme title "
              "close hide set_focus show start_dragging",
    "dialog": "ask confirm message open save",
    "global-shortcut": "is_registered register unregister",
    "notification": "batch cancel check_permissions create_channel delete_channel get_active get_pending "
                    "is_permission_granted list_channels notify permission_state register_action_types "
                    "register_listener remove_active request_permission show",
    "opener": "open_url reveal_item_in_dir",
    "process": "exit restart",
    "updater": "check download download_and_install install",
    "window-state": "filename restore_state save_window_state",
}
TABLE_KEYS = [f"plugin:{service}|{name}" for service, names in GRANTED.items() for name in names.split()]
OWN_COMMANDS = ["set_mini_pinned", "update_tray_task", "show_main_window"]

DBUS_MENU = """
import json, sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                      None, None, 0, 5000, None).unpack()[0]
item = [n for n in names if n.startswith("org.kde.StatusNotifierItem-" + sys.argv[1] + "-")][0]
path = bus.call_sync(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), None, 0, 5000, None).unpack()[0]
if sys.argv[2] == "layout":
    layout = bus.call_sync(item, path, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), None, 0, 5000, None).unpack()[1]
    items = [{"id": c[0], "label": c[1].get("label"), "enabled": c[1].get("enabled", True)} for c in layout[2]]
    print(json.dumps(items))
else:
    bus.call_sync(item, path, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (int(sys.argv[3]), "clicked", GLib.Variant("s", ""), 0)),
                  None, 0, 5000, None)
    print("[]")
"""


class BridgeDesktop:
    """A desktop with the probe servers on both origins and the program on the remote page."""

    def __init__(self, desktop, other_origin=True, app="remote"):
        self.d = desktop
        self.next_id = 0
        desktop.server_log = os.path.join(desktop.logs, "server.log")
        open(desktop.server_log, "w").close()
        self.servers = []
        for port in (3000, 3001) if other_origin else (3000,):
            log = os.path.join(desktop.logs, f"probe-{port}.log")
            open(log, "w").close()
            desktop._spawn(f"probe-{port}", [sys.executable, os.path.join(HERE, "probe_server.py"), str(port),
                                             "--log", log] + (["--app", app] if app else []))
            self.servers.append(log)
            harness.wait_until(lambda: "listening" in desktop._read(log), what=f"the probe server on {port}")
        desktop.server_log = self.servers[0]

    def start(self):
        self.program = self.d.start()
        return self.program

    # ---- steps ----------------------------------------------------------------------------------

    def push(self, step, page="app", origin=LOCAL):
        self.next_id += 1
        step = dict(step, id=self.next_id)
        request = urllib.request.Request(f"{origin}/__push?name={page}", data=json.dumps(step).encode(),
                                         method="POST")
        urllib.request.urlopen(request, timeout=harness.TIMEOUT).read()
        return self.next_id

    def reports(self, page):
        found = []
        for log in self.servers:
            for line in self.d._read(log).splitlines():
                parts = line.split(" ", 2)
                if len(parts) == 3 and parts[0] == "report" and parts[1] == page:
                    found.append(json.loads(parts[2]))
        return found

    def result(self, step_id, page="app", timeout=60):
        def found():
            for report in self.reports(page):
                if report.get("id") == step_id and "result" in report:
                    return report
            if not self.program.running():
                raise AssertionError("the program exited:\n" + self.program.output()[-3000:])
            return None
        return harness.wait_until(found, timeout, f"step {step_id} of page {page}")["result"]

    def run(self, step, page="app", origin=LOCAL, timeout=60):
        return self.result(self.push(step, page, origin), page, timeout)

    def invoke(self, cmd, args=None, page="app", origin=LOCAL, **extra):
        return self.run(dict({"op": "invoke", "cmd": cmd, "args": args or {}}, **extra), page, origin)

    def events(self, step_id, page="app"):
        return [r["event"] for r in self.reports(page) if r.get("id") == step_id and "event" in r]

    # ---- the tray, as a panel sees it ------------------------------------------------------------

    def tray(self, *args):
        result = subprocess.run([SYSTEM_PYTHON, "-c", DBUS_MENU, str(self.program.pid), *map(str, args)],
                                env=self.d.env, capture_output=True, text=True, timeout=harness.TIMEOUT)
        if result.returncode != 0:
            raise AssertionError("reading the tray failed: " + result.stderr[-2000:])
        return json.loads(result.stdout)

    def tray_labels(self):
        return [item["label"] for item in self.tray("layout")]

    def choose(self, item_id):
        entry = [item for item in self.tray("layout") if item["id"] == item_id or item["label"] == item_id][0]
        self.tray("click", entry["id"])


class TrayExchange(unittest.TestCase):
    def test_running_reaches_the_tray_and_complete_reaches_the_page(self):
        with Desktop(server=False) as desktop:
            b = BridgeDesktop(desktop, other_origin=False)
            b.start()
            listening = b.push({"op": "listen", "event": "tray-action"})
            self.assertEqual(b.result(listening), {"listening": True})
            self.assertEqual(b.invoke("update_tray_task", {"state": "running", "title": "Write the summary"}),
                             {"ok": True, "value": None})
            labels = harness.wait_until(lambda: (lambda l: l if "\u25b6 Write the summary" in l else None)(
                b.tray_labels()), what="the running menu")
            self.assertIn("Complete", labels)
            self.assertIn("Interrupt", labels)

            b.choose("Complete")
            events = harness.wait_until(lambda: b.events(listening), what="the tray action in the page")
            self.assertEqual(events[0]["event"], "tray-action")
            self.assertEqual(events[0]["payload"], "complete")

            self.assertEqual(b.invoke("update_tray_task", {"state": "idle", "extra": "Plan tomorrow"}),
                             {"ok": True, "value": None})
            harness.wait_until(lambda: "\u23f8 Ready" in b.tray_labels(), what="the idle menu")

    def test_the_sample_planner_reports_its_state_and_takes_interrupt(self):
        with Desktop(server=False) as desktop:
            # The real planner at /app/.
            b = BridgeDesktop(desktop, other_origin=False, app=None)
            b.start()
            # Idle with the first task as the next one, as the page shows it.
            harness.wait_until(lambda: "Next: Write the weekly summary" in " ".join(
                str(label) for label in b.tray_labels()), what="the planner's idle report")
            # The planner is idle: Interrupt from the tray changes nothing, Start on the page runs.
            wid = desktop.window("main")
            desktop.wait_shown(wid)
            desktop._run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
            desktop._run(["xdotool", "key", "Tab", "space"])
            running = harness.wait_until(lambda: [l for l in b.tray_labels() if l and l.startswith("\u25b6")],
                                         what="the running menu after Start")
            self.assertEqual(running, ["\u25b6 Write the weekly summary"])
            b.choose("Interrupt")
            harness.wait_until(lambda: "\u2615 On Break" in b.tray_labels(), what="the break menu")


class MiniWindow(unittest.TestCase):
    def test_a_pinned_mini_window_stays_up_after_losing_focus(self):
        with Desktop(server=False) as desktop:
            b = BridgeDesktop(desktop, other_origin=False)
            b.start()
            main = desktop.window("main")
            desktop._run(["xdotool", "key", "super+shift+m"])
            mini = desktop.window("mini")
            desktop.wait_shown(mini)
            self.assertEqual(b.invoke("set_mini_pinned", {"pinned": True}), {"ok": True, "value": None})
            desktop._run(["xdotool", "windowactivate", "--sync", str(main)], check=False)
            harness.wait_until(lambda: desktop.active_window() == main, what="the main window to be active")
            time.sleep(1.0)
            self.assertTrue(desktop.is_viewable(mini), "a pinned mini window hid on focus loss")

            # Unpinned, the same focus change hides it.
            self.assertEqual(b.invoke("set_mini_pinned", {"pinned": False}), {"ok": True, "value": None})
            desktop._run(["xdotool", "windowactivate", "--sync", str(mini)], check=False)
            harness.wait_until(lambda: desktop.active_window() == mini, what="the mini window to be active")
            desktop._run(["xdotool", "windowactivate", "--sync", str(main)], check=False)
            desktop.wait_hidden(mini)


class OtherOrigins(unittest.TestCase):
    def assert_refused_everything(self, b, page, origin):
        self.assertEqual(len(TABLE_KEYS), 129)
        answers = b.run({"op": "invokeAll", "keys": TABLE_KEYS + OWN_COMMANDS,
                         "args": {"label": "main", "pinned": True, "state": "running", "title": "x"}},
                        page, origin)
        wrong = {key: answer for key, answer in answers.items()
                 if answer != {"ok": False, "error": f"Command {key} not allowed by ACL"}}
        self.assertEqual(wrong, {})

    def test_a_page_of_another_origin_in_the_main_window_can_do_nothing(self):
        with Desktop(server=False) as desktop:
            b = BridgeDesktop(desktop)
            b.start()
            main = desktop.window("main")
            before = b.tray_labels()
            b.run({"op": "navigate", "url": f"{OTHER}/probe/remote.html?name=foreign"})
            harness.wait_until(lambda: desktop._read(b.servers[1]).count("loaded foreign"), what="the other page")
            self.assertEqual(b.run({"op": "state"}, "foreign", OTHER), {"hasOrvu": "object", "origin": OTHER})
            self.assert_refused_everything(b, "foreign", OTHER)
            time.sleep(0.5)
            self.assertEqual(b.tray_labels(), before)
            self.assertTrue(desktop.is_viewable(main), "the refused hide and close changed the window")
            self.assertIsNone(desktop.find_windows("mini") or None)

    def test_a_cross_origin_frame_inside_an_allowed_page_can_do_nothing(self):
        with Desktop(server=False) as desktop:
            b = BridgeDesktop(desktop)
            b.start()
            before = b.tray_labels()
            self.assertEqual(b.run({"op": "frame", "src": f"{OTHER}/probe/remote.html?name=frame"}), {"loaded": True})
            self.assert_refused_everything(b, "frame", OTHER)
            # The page around it keeps its own rights.
            self.assertEqual(b.invoke("plugin:app|name"), {"ok": True, "value": "Orvu"})
            self.assertEqual(b.tray_labels(), before)


class Opener(unittest.TestCase):
    def install_browser(self, desktop):
        """A default handler for http(s) in the test's own XDG folders that records each address."""
        record = os.path.join(desktop.root, "opened.txt")
        script = os.path.join(desktop.root, "record-url")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> {record}\n")
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
        apps = os.path.join(desktop.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "orvu-test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                    f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\n")
        with open(os.path.join(desktop.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=orvu-test-browser.desktop\n"
                    "x-scheme-handler/https=orvu-test-browser.desktop\n"
                    "inode/directory=orvu-test-browser.desktop\n")
        return record

    def test_links_and_addresses_open_through_the_default_handler_within_the_scope(self):
        with Desktop(server=False) as desktop:
            record = self.install_browser(desktop)
            b = BridgeDesktop(desktop, other_origin=False)
            b.start()
            opened = lambda: desktop._read(record).splitlines()  # noqa: E731

            self.assertEqual(b.run({"op": "click", "href": "https://example.test/blank", "target": "_blank"}),
                             {"cancelled": True})
            harness.wait_until(lambda: "https://example.test/blank" in opened(), what="the browser to be asked")
            # Left to the page: a plain link, a "_blank" link with Command held, a middle click, another scheme.
            for step in ({"href": "https://example.test/plain"},
                         {"href": "https://example.test/meta", "target": "_blank", "meta": True},
                         {"href": "https://example.test/middle", "target": "_blank", "button": 1},
                         {"href": "ftp://example.test/file", "target": "_blank"}):
                self.assertEqual(b.run(dict(step, op="click")), {"cancelled": False}, step)
            # Control makes a plain link open outside.
            self.assertEqual(b.run({"op": "click", "href": "https://example.test/ctrl", "ctrl": True}),
                             {"cancelled": True})
            harness.wait_until(lambda: "https://example.test/ctrl" in opened(), what="the control-click")

            self.assertEqual(b.invoke("plugin:opener|open_url", {"url": "file:///etc/hosts"}),
                             {"ok": False, "error": "Not allowed to open url file:///etc/hosts"})
            self.assertEqual(b.invoke("plugin:opener|open_url", {"url": "https://example.test/direct"}),
                             {"ok": True, "value": None})
            harness.wait_until(lambda: "https://example.test/direct" in opened(), what="the direct open")
            time.sleep(0.5)
            self.assertEqual(sorted(opened()), ["https://example.test/blank", "https://example.test/ctrl",
                                                "https://example.test/direct"])

            # No file manager answers on this bus: the folder holding the file is opened instead.
            target = os.path.join(desktop.root, "reveal", "item.txt")
            os.makedirs(os.path.dirname(target))
            open(target, "w").close()
            self.assertEqual(b.invoke("plugin:opener|reveal_item_in_dir", {"path": target}),
                             {"ok": True, "value": None})
            # The handler gets the folder as a path: its entry takes addresses, and GIO gives local ones so.
            folder = os.path.dirname(target)
            harness.wait_until(lambda: folder in opened() or "file://" + folder in opened(),
                               what="the folder to be opened")


class BadInput(unittest.TestCase):
    def test_bad_bodies_get_their_exact_errors_and_change_nothing(self):
        with Desktop(server=False) as desktop:
            b = BridgeDesktop(desktop, other_origin=False)
            b.start()
            before = b.tray_labels()
            cases = [
                ({"op": "raw", "cmd": "set_mini_pinned", "body": "{\"pinned\": tru"},
                 {"ok": False, "error": "invalid args for command `set_mini_pinned`: the body is not valid JSON"}),
                ({"op": "raw", "cmd": "update_tray_task", "depth": 100000},
                 {"ok": False, "error": "invalid args for command `update_tray_task`: nested deeper than 512 levels"}),
                ({"op": "raw", "cmd": "plugin:event|emit", "body": ""},
                 {"ok": False, "error": "invalid args for command `emit`: the body is not valid JSON"}),
                ({"op": "invoke", "cmd": "update_tray_task", "args": {"state": "idle", "title": 5, "extra": 7}},
                 {"ok": False, "error": "invalid args `title` for command `update_tray_task`: invalid type: "
                                        "integer `5`, expected a string"}),
                ({"op": "invoke", "cmd": "update_tray_task", "args": [1, 2]},
                 {"ok": False, "error": "invalid args `state` for command `update_tray_task`: command "
                                        "update_tray_task missing required key state"}),
                ({"op": "invoke", "cmd": "set_mini_pinned", "args": {"pinned": None}},
                 {"ok": False, "error": "invalid args `pinned` for command `set_mini_pinned`: invalid type: null, "
                                        "expected a boolean"}),
                ({"op": "invoke", "cmd": "plugin:window|scale_factor", "args": {"label": 5}},
                 {"ok": False, "error": "invalid args `label` for command `scale_factor`: invalid type: "
                                        "integer `5`, expected a string"}),
                ({"op": "invoke", "cmd": "plugin:opener|open_url", "args": {"url": ["https://x"]}},
                 {"ok": False, "error": "invalid args `url` for command `open_url`: invalid type: sequence, "
                                        "expected a string"}),
                ({"op": "invoke", "cmd": "plugin:process|exit", "args": {"code": "0"}},
                 {"ok": False, "error": "invalid args `code` for command `exit`: invalid type: string \"0\", "
                                        "expected i64"}),
                ({"op": "invoke", "cmd": "show_main_window", "args": {"unknown": {"deep": [1, 2]}}},
                 {"ok": True, "value": None}),
                ({"op": "invoke", "cmd": "Show_Main_Window", "args": {}},
                 {"ok": False, "error": "Command Show_Main_Window not found"}),
                ({"op": "invoke", "cmd": "plugin:notification|notify", "args": {}},
                 {"ok": False, "error": "invalid args `options` for command `notify`: command notify "
                                        "missing required key options"}),
                ({"op": "invoke", "cmd": "plugin:window|set_size", "args": {}},
                 {"ok": False, "error": "Command plugin:window|set_size not allowed by ACL"}),
            ]
            for step, expected in cases:
                self.assertEqual(b.run(step), expected, step)

            huge_string = b.invoke("set_mini_pinned", {}, summary=True,
                                   huge={"key": "pinned", "kind": "string", "size": 8_000_000})
            self.assertFalse(huge_string["ok"])
            self.assertTrue(huge_string["head"].startswith(
                "invalid args `pinned` for command `set_mini_pinned`: invalid type: string \"xxxx"))
            self.assertTrue(huge_string["tail"].endswith("xxx\", expected a boolean"))
            huge_array = b.invoke("update_tray_task", {}, huge={"key": "state", "kind": "array", "size": 2_000_000})
            self.assertEqual(huge_array, {"ok": False, "error": "invalid args `state` for command `update_tray_task`: "
                                                                "invalid type: sequence, expected a string"})
            self.assertEqual(b.tray_labels(), before)

    def test_thousands_of_calls_from_several_frames_get_their_own_answers(self):
        with Desktop(server=False) as desktop:
            b = BridgeDesktop(desktop, other_origin=False)
            b.start()
            for name in ("one", "two"):
                self.assertEqual(b.run({"op": "frame", "src": f"/probe/remote.html?name={name}"}), {"loaded": True})
            ids = {page: b.push({"op": "invokeMany", "count": 2000}, page) for page in ("app", "one", "two")}
            for page, step_id in ids.items():
                self.assertEqual(b.result(step_id, page, timeout=120), {"count": 2000, "matched": 2000}, page)
            self.assertTrue(b.program.running())

    def test_a_page_that_replaced_another_gets_nothing_meant_for_the_old_one(self):
        with Desktop(server=False) as desktop:
            b = BridgeDesktop(desktop, other_origin=False)
            b.start()
            old = b.push({"op": "listen", "event": "ping"})
            self.assertEqual(b.result(old), {"listening": True})
            b.run({"op": "navigate", "url": f"{LOCAL}/probe/remote.html?name=second"})
            harness.wait_until(lambda: desktop.page_loads("second"), what="the second page")
            # The new page's first channel has the same number the old page's listener had.
            new = b.push({"op": "listen", "event": "ping"}, "second")
            self.assertEqual(b.result(new, "second"), {"listening": True})
            self.assertEqual(b.invoke("plugin:event|emit", {"event": "ping", "payload": 1}, "second"),
                             {"ok": True, "value": None})
            harness.wait_until(lambda: b.events(new, "second"), what="the new page's event")
            time.sleep(0.5)
            self.assertEqual(len(b.events(new, "second")), 1)
            self.assertEqual(b.events(old), [])


class Services(unittest.TestCase):
    def test_window_queries_answer_in_physical_pixels_and_exit_ends_with_the_code(self):
        with Desktop(server=False) as desktop:
            b = BridgeDesktop(desktop, other_origin=False)
            b.start()
            wid = desktop.window("main")
            desktop.wait_shown(wid)
            client = desktop.client_geometry(wid)
            size = b.invoke("plugin:window|inner_size", {"label": "main"})
            self.assertEqual(size["value"], {"width": client.width, "height": client.height})
            self.assertEqual(b.invoke("plugin:window|scale_factor", {"label": "main"})["value"], 1)
            self.assertEqual(b.invoke("plugin:window|is_visible", {"label": "main"})["value"], True)
            self.assertEqual(b.invoke("plugin:window|get_all_windows")["value"], ["main"])
            self.assertEqual(b.invoke("plugin:app|version")["ok"], True)
            self.assertEqual(b.invoke("plugin:window-state|filename")["value"], ".window-state.json")
            self.assertEqual(b.invoke("plugin:window-state|save_window_state", {"flags": 63}),
                             {"ok": True, "value": None})
            self.assertIn("main", desktop.read_state())
            self.assertEqual(b.invoke("plugin:window|hide", {"label": "main"}), {"ok": True, "value": None})
            desktop.wait_hidden(wid)
            b.push({"op": "invoke", "cmd": "plugin:process|exit", "args": {"code": 3}})
            self.assertEqual(b.program.proc.wait(timeout=harness.TIMEOUT), 3, b.program.output()[-2000:])

    def test_restart_runs_the_program_again_with_the_same_arguments(self):
        with Desktop(server=False) as desktop:
            b = BridgeDesktop(desktop, other_origin=False)
            program = b.start()
            loads = desktop.page_loads("app")
            b.push({"op": "invoke", "cmd": "plugin:process|restart", "args": {}})
            # The same process image is started again in place: same pid, a fresh page load.
            desktop.wait_page_load("app", loads + 1, program)
            self.assertTrue(program.running())
            self.assertTrue(os.path.exists(desktop.state_path), "the exit before the restart wrote no state")
            # The old page's last wait for a step may still be open at the server, which would hand
            # the next step to a page that is gone; it ends within a second.
            time.sleep(1.5)
            self.assertEqual(b.invoke("plugin:app|name"), {"ok": True, "value": "Orvu"})


if __name__ == "__main__":
    harness.main()
