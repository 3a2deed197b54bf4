"""Tray items that pages make, with the real StatusNotifier watcher, read over D-Bus by `sni_host`
as a panel reads them.

The main window's page is the remote-control page of test_bridge; its tray steps go through
window.orvu.tray and window.orvu.image. The second page is the next document of the same window:
a page that replaced the first one.
"""
import os
import unittest

import harness
from harness import Desktop
from test_bridge import LOCAL, BridgeDesktop
from test_tray import TrayDesktop, labels

HOST = os.environ.get("ORVU_SNI_HOST")
# A 2 x 1 icon: one opaque red pixel, one half-transparent blue one.
RGBA = [255, 0, 0, 255, 0, 0, 255, 128]
ARGB = [255, 255, 0, 0, 128, 0, 0, 255]


class PageTrays(unittest.TestCase):
    def setUp(self):
        if not HOST:
            self.fail("ORVU_SNI_HOST is not set (ctest sets it)")
        self.desktop = Desktop(server=False).__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.tray = TrayDesktop(self.desktop)
        self.tray.start_watcher()
        self.b = BridgeDesktop(self.desktop, other_origin=False)
        self.b.start()
        self.main_item = self.tray.item()

    def tray_call(self, method, *args, tray=None, keep=None, page="app"):
        """A method of the page's TrayIcon kept as `tray`, or of TrayIcon itself."""
        return self.b.run({"op": "trayCall", "tray": tray, "method": method, "args": list(args), "keep": keep}, page)

    def items_by_id(self, count):
        """The watcher's items by their Id, once it lists `count` of them."""
        def listed():
            items = self.tray.host("items")
            return items if len(items) == count else None
        items = harness.wait_until(listed, what=f"{count} items registered with the watcher")
        return {self.tray.host("props", item)["Id"]: item for item in items}

    def wait_labels(self, item, expected):
        seen = []

        def shows():
            seen[:] = [[entry[0] for entry in labels(self.tray.host("layout", item)["layout"])]]
            return seen[0] == expected
        try:
            harness.wait_until(shows, what=f"the menu {expected}")
        except AssertionError:
            self.assertEqual(seen[0], expected)

    def make_item(self):
        """The page's item "page-tray" made through window.orvu; its icon events are reported under
        the step `make_step`."""
        self.make_step = self.b.push({"op": "trayIcon", "rgba": RGBA, "width": 2, "height": 1,
                                      "options": {"id": "page-tray", "title": "25:00", "tooltip": "Focus timer"}})
        made = self.b.result(self.make_step)
        self.assertEqual((made.get("id"), made.get("size")), ("page-tray", {"width": 2, "height": 1}), made)
        return made

    def test_a_page_item_appears_beside_main_tray_changes_and_goes_when_removed(self):
        made = self.make_item()
        items = self.items_by_id(2)
        self.assertEqual(items["main-tray"], self.main_item)
        props = self.tray.host("props", items["page-tray"])
        for name, value in {"Title": "25:00", "ToolTip": ["", [], "Focus timer", ""], "Status": "Active",
                            "IconPixmap": [[2, 1, ARGB]], "ItemIsMenu": False}.items():
            self.assertEqual(props[name], value, name)
        # The program's item is untouched.
        self.assertEqual(self.tray.host("props", self.main_item)["Title"], "")

        # A menu of the page's, shown by its item and followed as the page changes it.
        made_menu = self.b.invoke("plugin:menu|new", {"kind": "Menu", "options": {
            "items": [{"text": "Start focus", "id": "start"}]}})
        self.assertTrue(made_menu["ok"], made_menu)
        menu_rid = made_menu["value"][0]
        self.assertEqual(self.tray_call("setMenu", menu_rid, tray="page-tray"), {"ok": True, "value": None})
        self.wait_labels(items["page-tray"], ["Start focus"])
        appended = self.b.invoke("plugin:menu|append", {"rid": menu_rid, "kind": "Menu",
                                                        "items": [{"text": "Stop", "id": "stop"}]})
        self.assertTrue(appended["ok"], appended)
        self.wait_labels(items["page-tray"], ["Start focus", "Stop"])

        # A left click reaches the page that made the item, through its handler.
        self.tray.host("call", items["page-tray"], "Activate")
        events = harness.wait_until(lambda: self.b.events(self.make_step), what="the click in the page")
        self.assertEqual(events, [{"type": "Click", "id": "page-tray", "button": "Left", "buttonState": "Up"}])

        for method, arg in (("setTitle", "24:59"), ("setTooltip", None), ("setVisible", False),
                            ("setShowMenuOnLeftClick", True)):
            self.assertEqual(self.tray_call(method, arg, tray="page-tray"), {"ok": True, "value": None}, method)
        props = self.tray.host("props", items["page-tray"])
        for name, value in {"Title": "24:59", "ToolTip": ["", [], "", ""], "Status": "Passive",
                            "ItemIsMenu": True}.items():
            self.assertEqual(props[name], value, name)

        # The program's own item cannot be removed by a page; the page's can.
        self.assertEqual(self.b.invoke("plugin:tray|remove_by_id", {"id": "main-tray"}),
                         {"ok": False, "error": "the tray icon `main-tray` was not made by a page and cannot be removed"})
        self.assertEqual(self.b.invoke("plugin:tray|remove_by_id", {"id": "page-tray"}), {"ok": True, "value": None})
        self.assertEqual(self.items_by_id(1), {"main-tray": self.main_item})
        self.assertEqual(self.b.invoke("plugin:tray|set_title", {"rid": made["rid"], "title": "x"}),
                         {"ok": False, "error": "the tray icon `page-tray` has been removed"})
        self.assertTrue(self.b.program.running())

    def test_a_reload_takes_the_pages_items_and_the_next_page_cannot_use_its_handles(self):
        made = self.make_item()
        self.items_by_id(2)
        main = self.tray_call("getById", "main-tray", keep="main")["value"]
        self.assertEqual(main["id"], "main-tray")
        # Closing a found handle only lets go of the item it refers to.
        self.assertEqual(self.tray_call("close", tray="main"), {"ok": True, "value": None})
        self.assertEqual(set(self.items_by_id(2)), {"main-tray", "page-tray"})
        # A handle of the page's own that it still holds, for the next page to try.
        kept = self.tray_call("getById", "main-tray", keep="main-again")["value"]

        self.b.run({"op": "navigate", "url": f"{LOCAL}/probe/remote.html?name=second"})
        harness.wait_until(lambda: self.desktop.page_loads("second"), what="the second page")
        self.assertEqual(self.items_by_id(1), {"main-tray": self.main_item})

        for cmd, args in (("plugin:tray|set_title", {"rid": made["rid"], "title": "x"}),
                          ("plugin:tray|set_visible", {"rid": kept["rid"], "visible": False}),
                          ("plugin:image|size", {"rid": made["iconRid"]}),
                          ("plugin:resources|close", {"rid": made["rid"]})):
            rid = args["rid"]
            self.assertEqual(self.b.invoke(cmd, args, page="second"),
                             {"ok": False, "error": f"resource id {rid} is not valid"}, cmd)
        self.assertEqual(self.b.invoke("plugin:tray|get_by_id", {"id": "page-tray"}, page="second"),
                         {"ok": True, "value": None})
        self.assertEqual(self.tray.host("props", self.main_item)["Status"], "Active")
        # The id is free for the new page.
        again = self.b.invoke("plugin:tray|new", {"options": {"id": "page-tray"}}, page="second")
        self.assertTrue(again["ok"], again)
        self.assertEqual(set(self.items_by_id(2)), {"main-tray", "page-tray"})


if __name__ == "__main__":
    harness.main()
