"""Menus that pages build, end to end: the page makes them through window.orvu.menu in the real
program and shows them in the tray (read and clicked over D-Bus, as a panel does), as its window's
menu bar (driven by its accelerators) and as a pop-up (driven by the keyboard).
"""
import json
import subprocess
import time
import unittest

import harness
from harness import Desktop
from test_bridge import LOCAL, SYSTEM_PYTHON, BridgeDesktop

# The tray's com.canonical.dbusmenu menu, read or clicked as a panel does.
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
    items = []
    for child in layout[2]:
        props = child[1]
        items.append({"id": child[0], "label": props.get("label"), "enabled": props.get("enabled", True),
                      "toggle": props.get("toggle-type"), "state": props.get("toggle-state"),
                      "png": bytes(props.get("icon-data", b""))[:8].hex()})
    print(json.dumps(items))
else:
    bus.call_sync(item, path, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (int(sys.argv[3]), "clicked", GLib.Variant("s", ""), 0)),
                  None, 0, 5000, None)
    print("[]")
"""

PNG_SIGNATURE = "89504e470d0a1a0a"


class MenuDesktop(BridgeDesktop):
    def script(self, source, page="app", timeout=60):
        """Runs `source` in the page as an async function body of (orvu, emit); its outcome."""
        step = self.push({"op": "pageScript", "source": source}, page)
        return step, self.result(step, page, timeout)

    def tray_menu(self):
        result = subprocess.run([SYSTEM_PYTHON, "-c", DBUS_MENU, str(self.program.pid), "layout"], env=self.d.env,
                                capture_output=True, text=True, timeout=harness.TIMEOUT)
        if result.returncode != 0:
            raise AssertionError("reading the tray failed: " + result.stderr[-2000:])
        return json.loads(result.stdout)

    def click_tray_item(self, item_id):
        subprocess.run([SYSTEM_PYTHON, "-c", DBUS_MENU, str(self.program.pid), "click", str(item_id)],
                       env=self.d.env, capture_output=True, text=True, timeout=harness.TIMEOUT, check=True)

    def tray_item(self, label):
        """The tray menu's entry with this label, once the tray shows it."""
        def find():
            found = [item for item in self.tray_menu() if item["label"] == label]
            return found[0] if found else None
        return harness.wait_until(find, what=f"the tray entry {label!r}")

    def keys(self, *keys):
        wid = self.d.window("main")
        self.d._run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
        harness.wait_until(lambda: self.d.active_window() == wid, what="the main window to be active")
        for key in keys:
            self.d._run(["xdotool", "key", key])
            time.sleep(0.2)


# The page's menu: a plain item and a check item whose page id is the same as the program's own
# "quit", so a mix-up would end the program.
BUILD_TRAY_MENU = """
const { Menu, MenuItem, CheckMenuItem } = orvu.menu;
const chosen = (id) => emit({ chosen: id });
const hello = await MenuItem.new({ id: "hello", text: "Hello", action: chosen });
const pin = await CheckMenuItem.new({ id: "quit", text: "Keep on &top", checked: false, action: chosen });
const menu = await Menu.new({ items: [hello, pin] });
const tray = await orvu.tray.TrayIcon.getById("main-tray");
await tray.setMenu(menu);
window.menuTest = { hello, pin, menu };
return { checked: await pin.isChecked(), items: (await menu.items()).map((item) => [item.kind, item.id]) };
"""


class PageMenuInTheTray(unittest.TestCase):
    def test_a_check_item_in_the_tray_reports_to_the_page_and_shows_each_change(self):
        with Desktop(server=False) as desktop:
            b = MenuDesktop(desktop, other_origin=False)
            b.start()
            build, result = b.script(BUILD_TRAY_MENU)
            self.assertEqual(result, {"checked": False, "items": [["MenuItem", "hello"], ["Check", "quit"]]})
            pin = b.tray_item("Keep on _top")
            self.assertEqual((pin["toggle"], pin["state"]), ("checkmark", 0))
            self.assertEqual([item["label"] for item in b.tray_menu()], ["Hello", "Keep on _top"])

            # Chosen over D-Bus: the page hears its own id, the program's "quit" does not run, and
            # the check mark has toggled.
            b.click_tray_item(pin["id"])
            events = harness.wait_until(lambda: b.events(build), what="the choice in the page")
            self.assertEqual(events, [{"chosen": "quit"}])
            harness.wait_until(lambda: b.tray_item("Keep on _top")["state"] == 1, what="the toggled check mark")
            time.sleep(0.5)
            self.assertTrue(b.program.running(), "the page's item ran the program's quit")

            # Changes from the page show in the next layout, whole.
            _, result = b.script("""
                await window.menuTest.pin.setChecked(false);
                await window.menuTest.hello.setText("Hello again");
                await window.menuTest.hello.setEnabled(false);
                return await window.menuTest.pin.isChecked();
            """)
            self.assertFalse(result)
            harness.wait_until(lambda: b.tray_item("Keep on _top")["state"] == 0, what="the cleared check mark")
            hello = b.tray_item("Hello again")
            self.assertFalse(hello["enabled"])
            b.click_tray_item(hello["id"])  # disabled: nothing reaches the page
            b.click_tray_item(b.tray_item("Keep on _top")["id"])
            harness.wait_until(lambda: len(b.events(build)) == 2, what="the second choice")
            self.assertEqual(b.events(build), [{"chosen": "quit"}, {"chosen": "quit"}])

    def test_an_icon_item_reaches_the_tray_as_png_and_bad_calls_get_clear_errors(self):
        with Desktop(server=False) as desktop:
            b = MenuDesktop(desktop, other_origin=False)
            b.start()
            _, result = b.script("""
                const { Menu, IconMenuItem } = orvu.menu;
                const image = await orvu.image.Image.new(new Array(4 * 4 * 4).fill(200), 4, 4);
                const item = await IconMenuItem.new({ text: "Picture", icon: image });
                const menu = await Menu.new({ items: [item] });
                await (await orvu.tray.TrayIcon.getById("main-tray")).setMenu(menu);
                const errors = [];
                for (const bad of [
                  () => orvu.menu.Menu.new({ items: [{ text: "x".repeat(5000) }] }),
                  () => orvu.menu.MenuItem.new({ text: "x", accelerator: "Hyper+K" }),
                  () => orvu.core.invoke("plugin:menu|set_as_help_menu_for_nsapp", {}),
                  () => orvu.core.invoke("plugin:menu|set_checked", { rid: item.rid, checked: true }),
                  () => orvu.core.invoke("plugin:menu|text", { rid: 987654 }),
                ]) {
                  try { await bad(); errors.push(null); } catch (error) { errors.push(String(error)); }
                }
                return errors;
            """)
            self.assertEqual(result[0], "menu text is too long: at most 2048 bytes")
            self.assertEqual(result[1], "invalid args `accelerator` for command `new`: unknown modifier `Hyper` in "
                                        "accelerator")
            self.assertEqual(result[2], "set_as_help_menu_for_nsapp is only available on macOS")
            self.assertRegex(result[3], r"^resource id \d+ is an icon menu item, not a check menu item$")
            self.assertEqual(result[4], "resource id 987654 is not valid")
            self.assertEqual(b.tray_item("Picture")["png"], PNG_SIGNATURE)


WINDOW_MENU = """
const { Menu, Submenu, MenuItem } = orvu.menu;
const chosen = (id) => emit({ chosen: id });
const page = await Submenu.new({ text: "&Page", items: [
  await MenuItem.new({ id: "mark", text: "Mark", accelerator: "CmdOrCtrl+Shift+K", action: chosen }),
] });
const menu = await Menu.new({ items: [page] });
await menu.setAsWindowMenu();
window.menuTest = { menu };
return true;
"""


class PageMenuInTheWindow(unittest.TestCase):
    def test_a_window_menu_replaces_the_programs_until_the_page_goes(self):
        with Desktop(server=False) as desktop:
            b = MenuDesktop(desktop, other_origin=False)
            b.start()
            build, result = b.script(WINDOW_MENU)
            self.assertTrue(result)
            loads = desktop.page_loads("app")
            b.keys("ctrl+shift+k", "ctrl+r")
            harness.wait_until(lambda: b.events(build), what="the accelerator's choice in the page")
            self.assertEqual(b.events(build), [{"chosen": "mark"}])
            time.sleep(1.0)
            # The program's Reload (Ctrl+R) is not in the page's menu bar.
            self.assertEqual(desktop.page_loads("app"), loads)

            # The page goes: the program's menu bar, with its Reload, is back.
            b.run({"op": "navigate", "url": f"{LOCAL}/probe/remote.html?name=second"})
            harness.wait_until(lambda: desktop.page_loads("second") == 1, what="the second page")
            b.keys("ctrl+r")
            harness.wait_until(lambda: desktop.page_loads("second") >= 2, what="the program's Reload")
            self.assertTrue(b.program.running())

    def test_a_popup_is_driven_by_the_keyboard_and_reports_the_choice(self):
        with Desktop(server=False) as desktop:
            b = MenuDesktop(desktop, other_origin=False)
            b.start()
            wid = desktop.window("main")
            desktop.wait_shown(wid)
            build, result = b.script("""
                const { Menu, MenuItem, CheckMenuItem } = orvu.menu;
                const chosen = (id) => emit({ chosen: id });
                const menu = await Menu.new({ items: [
                  await MenuItem.new({ id: "first", text: "First", action: chosen }),
                  await CheckMenuItem.new({ id: "second", text: "Second", action: chosen }),
                ] });
                window.menuTest = { menu };
                return true;
            """)
            b.keys()  # the main window active: the pop-up takes the keyboard from there
            self.assertEqual(b.script("return await window.menuTest.menu.popup(new orvu.dpi.LogicalPosition(40, 40));")[1],
                             None)
            time.sleep(0.5)
            for key in ("Down", "Down", "Return"):
                desktop._run(["xdotool", "key", key])
                time.sleep(0.2)
            harness.wait_until(lambda: b.events(build), what="the pop-up's choice in the page")
            self.assertEqual(b.events(build), [{"chosen": "second"}])
            self.assertEqual(b.script("return await (await window.menuTest.menu.get('second')).isChecked();")[1], True)

            _, error = b.script("""
                try { await window.menuTest.menu.popup(null, "nowhere"); return null; }
                catch (error) { return String(error); }
            """)
            self.assertEqual(error, "window not found")


if __name__ == "__main__":
    harness.main()
