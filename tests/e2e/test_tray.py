"""The tray item on a session bus with the real StatusNotifier watcher and panel.

`TrayOnTheBus` drives the export through `tray_probe`, a tray made by the shell's own factory with
a fixed sample menu; `TrayOfTheProgram` runs the program with the sample planner. Both read the
item through `sni_host`, a small host of ours that does over D-Bus what a panel does.
`status-notifier-watcher` is the real watcher and `gtk-sni-tray-standalone` the real panel.
"""
import json
import os
import re
import signal
import subprocess
import unittest

import harness
from harness import Desktop

PROBE = os.environ.get("ORVU_TRAY_PROBE")
HOST = os.environ.get("ORVU_SNI_HOST")
SYSTEM_PYTHON = "/usr/bin/python3"  # python3-gi belongs to the system's interpreter
PANEL_HEIGHT = 30


def template_icon_argb():
    """The tray icon as the item must publish it: ARGB32 bytes in network order."""
    path = os.path.join(harness.SOURCE_DIR, "resources", "icons", "tray-template.rgba.inc")
    with open(path) as f:
        rgba = [int(v) for v in re.findall(r"\d+", f.read())]
    argb = []
    for i in range(0, len(rgba), 4):
        r, g, b, a = rgba[i:i + 4]
        argb += [a, r, g, b]
    return argb


def labels(node):
    """(label or "-" for a separator, enabled, [children]) for each child of a layout node."""
    result = []
    for child in node["children"]:
        props = child["props"]
        label = "-" if props.get("type") == "separator" else props.get("label")
        result.append((label, props.get("enabled", True), labels(child)))
    return result


def find_id(node, label):
    for child in node["children"]:
        if child["props"].get("label") == label:
            return child["id"]
        found = find_id(child, label)
        if found is not None:
            return found
    return None


class TrayDesktop:
    """A desktop with the probe, the watcher and the panel started on demand."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.watcher = None
        self.probe = None

    def host(self, *args):
        result = subprocess.run([HOST, *map(str, args)], env=self.desktop.env, capture_output=True, text=True,
                                timeout=harness.TIMEOUT)
        if result.returncode != 0:
            raise AssertionError(f"sni_host {' '.join(map(str, args))}: {result.stderr.strip()}")
        return json.loads(result.stdout.splitlines()[-1])

    def log(self, name):
        return self.desktop._read(os.path.join(self.desktop.logs, f"{name}.log"))

    def start_watcher(self, name="watcher"):
        self.watcher = self.desktop.spawn(name, ["status-notifier-watcher"])
        harness.wait_until(self._watcher_answers, what="the watcher")

    def _watcher_answers(self):
        return subprocess.run([HOST, "items"], env=self.desktop.env, capture_output=True).returncode == 0

    def stop_watcher(self):
        os.killpg(self.watcher.pid, signal.SIGTERM)
        self.watcher.wait(timeout=harness.TIMEOUT)
        harness.wait_until(lambda: not self._watcher_answers(), what="the watcher to go")

    def start_probe(self):
        self.probe = self.desktop.spawn("probe", [PROBE])
        harness.wait_until(lambda: "ready" in self.log("probe") or self.probe.poll() is not None,
                           what="the probe")
        if self.probe.poll() is not None:
            raise AssertionError("the probe ended: " + self.log("probe"))

    def probe_lines(self):
        return self.log("probe").splitlines()[1:]

    def item(self):
        """The one registered item, once the watcher lists it."""
        def registered():
            items = self.host("items")
            return items[0] if len(items) == 1 else None
        return harness.wait_until(registered, what="the item to register with the watcher")

    def menu_open(self):
        """Whether the panel shows a popup menu: a mapped window of the panel below its bar."""
        tree = self.desktop._run(["xwininfo", "-root", "-tree"]).stdout
        for match in re.finditer(r"(0x[0-9a-f]+) \"gtk-sni-tray-standalone\".*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", tree):
            wid, _, height, _, y = match.groups()
            if int(y) >= PANEL_HEIGHT and int(height) > 10 and self.desktop.is_viewable(int(wid, 16)):
                return True
        return False


class TrayOnTheBus(unittest.TestCase):
    def setUp(self):
        if not PROBE or not HOST:
            self.fail("ORVU_TRAY_PROBE and ORVU_SNI_HOST are not set (ctest sets them)")
        self.desktop = Desktop(server=False).__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.tray = TrayDesktop(self.desktop)

    def test_item_shows_its_id_icon_and_menu_with_no_title_or_tooltip(self):
        self.tray.start_watcher()
        self.tray.start_probe()
        item = self.tray.item()
        props = self.tray.host("props", item)
        for name, value in {"Id": "probe-tray", "Category": "ApplicationStatus", "Status": "Active", "Title": "",
                            "ToolTip": ["", [], "", ""], "ItemIsMenu": False}.items():
            self.assertEqual(props[name], value, name)
        self.assertEqual(props["IconPixmap"], [[44, 44, template_icon_argb()]])

        menu = self.tray.host("layout", item)
        self.assertEqual(labels(menu["layout"]), [
            ("\u23f8 Ready", False, []),
            ("_Complete", True, []),
            ("R_D sync  more & less__than <b>x</b>", True, []),
            ("a b c ", True, []),
            ("x" * (1 << 20), True, []),
            ("-", True, []),
            ("Quit", True, []),
            ("More", True, [("Deep", True, [])]),
        ])

    def test_template_icon_is_recoloured_by_a_panel_drawing_through_the_gtk_icon_theme(self):
        self.tray.start_probe()
        props = self.tray.host("props", self._own_item())
        self.assertTrue(props["IconName"].endswith("-symbolic"), props["IconName"])
        # What a GTK panel does with IconName and IconThemePath: look the icon up, load it as
        # symbolic in its foreground colour (red here) and draw it.
        script = (
            "import gi, sys\n"
            "gi.require_version('Gtk', '3.0')\n"
            "from gi.repository import Gtk, Gdk\n"
            "theme = Gtk.IconTheme.get_default()\n"
            "theme.append_search_path(sys.argv[1])\n"
            "info = theme.lookup_icon(sys.argv[2], 22, 0)\n"
            "red = Gdk.RGBA(); red.parse('#ff0000')\n"
            "pixbuf, symbolic = info.load_symbolic(red, None, None, None)\n"
            "data, n, stride = pixbuf.get_pixels(), pixbuf.get_n_channels(), pixbuf.get_rowstride()\n"
            "solid = {tuple(data[y * stride + x * n:y * stride + x * n + 3]) for y in range(pixbuf.get_height())\n"
            "         for x in range(pixbuf.get_width()) if data[y * stride + x * n + 3] > 200}\n"
            "print(symbolic, sorted(solid))\n")
        result = subprocess.run([SYSTEM_PYTHON, "-c", script, props["IconThemePath"], props["IconName"]],
                                env=self.desktop.env, capture_output=True, text=True, timeout=harness.TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "True [(255, 0, 0)]")

    def _own_item(self):
        """The item's bus name, read from the bus when no watcher runs."""
        def named():
            out = self.desktop._run(["gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o",
                                     "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.ListNames"]).stdout
            match = re.search(r"org\.kde\.StatusNotifierItem-\d+-\d+", out)
            return match.group(0) if match else None
        return harness.wait_until(named, what="the item's bus name")

    def test_only_enabled_normal_items_report_a_choice_and_icon_calls_are_clicks(self):
        self.tray.start_watcher()
        self.tray.start_probe()
        item = self.tray.item()
        layout = self.tray.host("layout", item)["layout"]
        for label in ("\u23f8 Ready", "Quit", "More"):
            self.assertEqual(self.tray.host("event", item, find_id(layout, label)), {"error": ""}, label)
        separator = next(c["id"] for c in layout["children"] if c["props"].get("type") == "separator")
        self.tray.host("event", item, separator)
        self.tray.host("event", item, find_id(layout, "_Complete"), "hovered")
        self.tray.host("event", item, find_id(layout, "_Complete"))
        self.tray.host("event", item, find_id(layout, "Deep"))
        for method in ("Activate", "SecondaryActivate", "ContextMenu"):
            self.tray.host("call", item, method)
        harness.wait_until(lambda: len(self.tray.probe_lines()) >= 5, what="the probe's reports")
        self.assertEqual(self.tray.probe_lines(),
                         ["chosen complete", "chosen deep", "icon left up", "icon middle up", "icon right up"])

    def test_a_new_menu_replaces_the_old_one_whole(self):
        self.tray.start_watcher()
        self.tray.start_probe()
        item = self.tray.item()
        before = self.tray.host("layout", item)
        watch = self.desktop.spawn("watch", [HOST, "watch", item, "1"])
        harness.wait_until(lambda: "watching" in self.tray.log("watch"), what="the host to listen")
        os.kill(self.tray.probe.pid, signal.SIGUSR1)
        watch.wait(timeout=harness.TIMEOUT)
        update = json.loads(self.tray.log("watch").splitlines()[-1])
        self.assertEqual(update["signal"], [before["revision"] + 1, 0])
        self.assertEqual(update["revision"], before["revision"] + 1)
        self.assertEqual(labels(update["layout"]), [("\u25b6 Write report", False, []), ("Interrupt", True, [])])
        # A host still showing the old menu: its Complete no longer exists.
        stale = self.tray.host("event", item, find_id(before["layout"], "_Complete"))
        self.assertEqual(stale["error"], "org.freedesktop.DBus.Error.InvalidArgs")
        self.tray.host("event", item, find_id(update["layout"], "Interrupt"))
        harness.wait_until(lambda: "chosen interrupt" in self.tray.probe_lines(), what="the choice")
        self.assertEqual(self.tray.probe_lines(), ["replaced", "chosen interrupt"])

    def test_a_watcher_started_or_restarted_after_the_item_still_gets_it(self):
        self.tray.start_probe()
        self.tray.start_watcher()
        first = self.tray.item()
        self.tray.stop_watcher()
        self.tray.start_watcher("watcher-again")
        self.assertEqual(self.tray.item(), first)

    def test_item_leaves_the_watcher_when_its_program_ends(self):
        self.tray.start_watcher()
        self.tray.start_probe()
        self.tray.item()
        self.tray.probe.send_signal(signal.SIGTERM)
        self.assertEqual(self.tray.probe.wait(timeout=harness.TIMEOUT), 0)
        harness.wait_until(lambda: self.tray.host("items") == [], what="the item to leave")

    def test_on_a_real_panel_left_click_activates_and_right_click_opens_the_menu(self):
        self.tray.start_watcher()
        self.tray.start_probe()
        self.tray.item()
        self.desktop.spawn("panel", ["gtk-sni-tray-standalone"])
        icon = (15, PANEL_HEIGHT // 2)

        # Clicks on the panel's first icon until the panel has taken the item up.
        def click_reported():
            self.desktop._run(["xdotool", "mousemove", *map(str, icon), "click", "1"])
            try:
                return harness.wait_until(self.tray.probe_lines, timeout=2, what="a report")
            except AssertionError:
                return False
        harness.wait_until(click_reported, what="the panel to show the item")
        self.assertEqual(self.tray.probe_lines(), ["icon left up"])
        self.assertFalse(self.tray.menu_open(), "a left click opens no menu")

        self.desktop._run(["xdotool", "mousemove", *map(str, icon), "click", "3"])
        harness.wait_until(self.tray.menu_open, what="the panel's menu")
        self.assertEqual(self.tray.probe_lines(), ["icon left up"], "the right button only opens the menu")
        self.desktop._run(["xdotool", "key", "Escape"])
        harness.wait_until(lambda: not self.tray.menu_open(), what="the menu to close")


FOOTER = [("-", True, []), ("Show", True, []), ("Reload", True, []), ("Quit", True, [])]


def idle_menu(next_task):
    return [("\u23f8 Ready", False, []), (f"Next: {next_task}", False, [])] + FOOTER


def running_menu(title):
    return [(f"\u25b6 {title}", False, []), ("Complete", True, []), ("Interrupt", True, [])] + FOOTER


class TrayOfTheProgram(unittest.TestCase):
    def setUp(self):
        if not HOST:
            self.fail("ORVU_SNI_HOST is not set (ctest sets it)")
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.tray = TrayDesktop(self.desktop)

    def wait_menu(self, item, expected, what):
        seen = []

        def shows():
            seen[:] = [labels(self.tray.host("layout", item)["layout"])]
            return seen[0] == expected
        try:
            harness.wait_until(shows, what=what)
        except AssertionError:
            self.assertEqual(seen[0], expected, what)

    def click_icon_until(self, done, what):
        """Left-clicks the panel's first icon until `done` holds: the panel takes the item up a
        moment after it starts, and a click before that reaches nothing."""
        def clicked():
            self.desktop._run(["xdotool", "mousemove", "15", str(PANEL_HEIGHT // 2), "click", "1"])
            try:
                return harness.wait_until(done, timeout=3, what=what)
            except AssertionError:
                return False
        harness.wait_until(clicked, what=what)

    def test_tray_mirrors_each_state_of_the_page_and_its_actions_reach_the_page(self):
        self.tray.start_watcher()
        program = self.desktop.start()
        item = self.tray.item()
        props = self.tray.host("props", item)
        for name, value in {"Id": "main-tray", "Title": "", "ToolTip": ["", [], "", ""], "ItemIsMenu": False}.items():
            self.assertEqual(props[name], value, name)
        self.assertEqual(props["IconPixmap"], [[44, 44, template_icon_argb()]])
        self.wait_menu(item, idle_menu("Write the weekly summary"), "the idle menu with the next task")

        win = self.desktop.window("main")
        self.desktop.wait_shown(win)
        self.press_start(win)
        self.wait_menu(item, running_menu("Write the weekly summary"), "the running menu")

        # Complete from the tray: the page hears "tray-action" "complete", moves on and reports.
        self.choose(item, "Complete")
        self.wait_menu(item, idle_menu("Review pull requests"), "the page to complete the task")

        self.press_start(win)
        self.wait_menu(item, running_menu("Review pull requests"), "the next task running")
        self.choose(item, "Interrupt")
        self.wait_menu(item, [("\u2615 On Break", False, []), ("\u21a9 Review pull requests", False, [])] + FOOTER,
                       "the break menu")
        self.assertTrue(program.running())

    def press_start(self, win):
        """The page's own Start button, its first control: a click on the empty foot of the page
        (the menu bar is at the top) gives the page focus, Tab reaches Start, Return presses it."""
        inside = self.desktop.client_geometry(win)
        self.desktop._run(["xdotool", "mousemove", str(inside.x + 10), str(inside.y + inside.height - 20),
                           "click", "1"])
        self.desktop._run(["xdotool", "key", "--delay", "100", "Tab", "Return"])

    def choose(self, item, label):
        layout = self.tray.host("layout", item)["layout"]
        self.assertEqual(self.tray.host("event", item, find_id(layout, label)), {"error": ""}, label)

    def test_left_click_toggles_the_mini_window_and_quit_ends_the_program(self):
        self.tray.start_watcher()
        program = self.desktop.start()
        item = self.tray.item()
        self.desktop.spawn("panel", ["gtk-sni-tray-standalone"])
        self.click_icon_until(lambda: self.desktop.find_windows("mini"), "the mini window")
        mini = self.desktop.window("mini")
        self.desktop.wait_shown(mini)
        self.assertFalse(self.tray.menu_open(), "a left click opens no menu")
        # Clicking the panel can also take focus from the mini window, whose focus-loss rule then
        # hides it 150 ms later; when that lands before the click's toggle, the toggle shows it
        # again. Either way another left click must hide it.
        self.click_icon_until(lambda: not self.desktop.is_viewable(mini), "the mini window hidden")
        self.assertTrue(program.running(), "the program ended:\n" + program.output()[-3000:])

        layout = self.tray.host("layout", item)["layout"]
        self.tray.host("event", item, find_id(layout, "Quit"))
        self.assertEqual(program.proc.wait(timeout=harness.TIMEOUT), 0)
        self.assertIn("main", self.desktop.read_state())

    def test_a_tray_host_started_after_the_program_still_gets_the_item(self):
        self.desktop.start()
        self.tray.start_watcher()
        item = self.tray.item()
        self.assertEqual(self.tray.host("props", item)["Id"], "main-tray")
        self.wait_menu(item, idle_menu("Write the weekly summary"), "the idle menu")


if __name__ == "__main__":
    harness.main()
