"""The dialog service end to end: dialogs asked for by the page through window.orvu.dialog, found
on the X server and answered with keys, as a user would.

Each call is started without waiting (the remote page's orvuCall step), so the test can find the
dialog, press keys and then read the outcome the page reported.
"""
import os
import time
import unittest

import harness
from harness import Desktop
from test_bridge import BridgeDesktop, LOCAL


class Dialogs:
    """The program on the remote page, and the dialogs it opens."""

    def __init__(self, desktop):
        self.d = desktop
        # The file chooser keeps its settings in GSettings; nothing on the test's bus keeps them
        # (no dconf), so they are kept in the program's memory.
        desktop.env["GSETTINGS_BACKEND"] = "memory"
        self.b = BridgeDesktop(desktop, other_origin=False)
        self.b.start()
        self.main = desktop.window("main")
        desktop.wait_shown(self.main)

    def start(self, fn, *args, page="app"):
        step = self.b.push({"op": "orvuCall", "module": "dialog", "fn": fn, "args": list(args)}, page)
        if self.b.result(step, page) != {"started": True}:
            raise AssertionError(f"step {step} did not start")
        return step

    def outcome(self, step, page="app"):
        return harness.wait_until(lambda: self.b.events(step, page), what=f"the answer to step {step}")[0]

    def shown_titled(self, title):
        """The program's one viewable window with this title, once it is up."""
        def find():
            found = [w for w in self.d.program_windows()
                     if self.d.prop(w, "WM_NAME") == f'"{title}"' and self.d.is_viewable(w)]
            return found[0] if len(found) == 1 else None
        return harness.wait_until(find, what=f"the dialog '{title}'")

    def keys(self, wid, *keys):
        """Activates the window and presses the keys in it."""
        self.d._run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
        harness.wait_until(lambda: self.d.active_window() == wid, what="the dialog to be active")
        for key in keys:
            self.d._run(["xdotool", "key", "--clearmodifiers", key])

    def type_path(self, wid, path):
        """Types a path into the chooser's location entry and accepts it."""
        self.keys(wid, "ctrl+l")
        self.d._run(["xdotool", "type", "--delay", "30", path])
        # The entry completes what is typed as it goes; let it settle before Return.
        time.sleep(0.5)
        self.keys(wid, "Return")

    def answer(self, fn, args, title, *keys):
        """Opens the dialog, presses the keys in it, and returns what the page got."""
        step = self.start(fn, *args)
        wid = self.shown_titled(title)
        self.keys(wid, *keys)
        result = self.outcome(step)
        harness.wait_until(lambda: not self.d.is_viewable(wid), what="the dialog to close")
        return result


def ok(value):
    return {"ok": True, "value": value}


class MessageDialogs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(server=False).__enter__()
        try:
            cls.dialogs = Dialogs(cls.desktop)
        except BaseException:
            cls.desktop.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def test_message_answers_its_button_label_also_when_closed(self):
        t = self.dialogs
        self.assertEqual(t.answer("message", ["Saved.", {"title": "Notice"}], "Notice", "Return"), ok("Ok"))
        self.assertEqual(t.answer("message", ["Saved.", {"title": "Notice", "okLabel": "Got it", "kind": "warning"}],
                                  "Notice", "Return"), ok("Got it"))
        self.assertEqual(t.answer("message", ["Saved.", {"title": "Notice", "okLabel": "Got it"}], "Notice", "Escape"),
                         ok("Got it"))
        # A string in place of the options is the title.
        self.assertEqual(t.answer("message", ["Saved.", "Just a title"], "Just a title", "Return"), ok("Ok"))

    def test_ask_and_confirm_answer_true_only_for_their_first_button(self):
        t = self.dialogs
        cases = [
            ("ask", {}, ["Return"], True),
            ("ask", {}, ["Tab", "Return"], False),
            ("ask", {"yesLabel": "Delete", "noLabel": "Keep"}, ["Escape"], False),
            ("confirm", {"okLabel": "Leave", "cancelLabel": "Stay"}, ["Return"], True),
            ("confirm", {}, ["Tab", "space"], False),
            ("confirm", {"kind": "error"}, ["Escape"], False),
        ]
        for fn, options, keys, expected in cases:
            with self.subTest(fn=fn, options=options, keys=keys):
                self.assertEqual(t.answer(fn, ["Sure?", dict(options, title="Question")], "Question", *keys),
                                 ok(expected))

    def test_closing_the_window_declines(self):
        t = self.dialogs
        step = t.start("confirm", "Leave?", {"title": "Closing"})
        t.d.request_close(t.shown_titled("Closing"))
        self.assertEqual(t.outcome(step), ok(False))

    def test_the_dialog_is_modal_to_the_calling_window_and_the_loop_keeps_running(self):
        t = self.dialogs
        step = t.start("message", "Still here", {"title": "Modal"})
        wid = t.shown_titled("Modal")
        self.assertEqual(t.d.prop(wid, "WM_TRANSIENT_FOR"), f"window id # {hex(t.main)}")
        self.assertIn("_NET_WM_STATE_MODAL", t.d.wm_state(wid))
        # Other calls are answered while the dialog waits.
        self.assertEqual(t.b.invoke("plugin:app|name"), ok("Orvu"))
        self.assertEqual(t.b.events(step), [])
        t.keys(wid, "Return")
        self.assertEqual(t.outcome(step), ok("Ok"))

    def test_a_hidden_calling_window_gets_a_dialog_of_its_own_on_screen(self):
        t = self.dialogs
        self.assertEqual(t.b.invoke("plugin:window|hide", {"label": "main"}), ok(None))
        t.d.wait_hidden(t.main)
        try:
            step = t.start("ask", "From a hidden window?", {"title": "Hidden"})
            wid = t.shown_titled("Hidden")
            self.assertIsNone(t.d.prop(wid, "WM_TRANSIENT_FOR"))
            t.keys(wid, "Return")
            self.assertEqual(t.outcome(step), ok(True))
        finally:
            t.b.invoke("plugin:window|show", {"label": "main"})
            t.d.wait_shown(t.main)

    def test_bad_arguments_are_refused_before_any_dialog(self):
        t = self.dialogs
        cases = [
            ("plugin:dialog|message", {},
             "invalid args `message` for command `message`: command message missing required key message"),
            ("plugin:dialog|ask", {"message": "x", "kind": "fatal"},
             "invalid args `kind` for command `ask`: unknown variant `fatal`, expected one of `info`, `warning`, "
             "`error`"),
            ("plugin:dialog|confirm", {"message": "x", "okLabel": 3},
             "invalid args `okLabel` for command `confirm`: invalid type: integer `3`, expected a string"),
            ("plugin:dialog|open", {},
             "invalid args `options` for command `open`: command open missing required key options"),
            ("plugin:dialog|save", {"options": {"filters": [{"name": "Text"}]}},
             "invalid args `options` for command `save`: missing field `extensions`"),
        ]
        for cmd, args, error in cases:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(t.b.invoke(cmd, args), {"ok": False, "error": error})
        self.assertEqual([w for w in t.d.program_windows() if t.d.is_viewable(w)], [t.main])


class FileChoosers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(server=False).__enter__()
        try:
            cls.dialogs = Dialogs(cls.desktop)
            cls.folder = os.path.join(cls.desktop.home, "Plans")
            os.mkdir(cls.folder)
            for name in ("week.txt", "month.txt"):
                with open(os.path.join(cls.folder, name), "w") as f:
                    f.write(name)
        except BaseException:
            cls.desktop.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def test_cancelling_answers_null(self):
        t = self.dialogs
        self.assertEqual(t.answer("open", [{"title": "Open plan"}], "Open plan", "Escape"), ok(None))
        self.assertEqual(t.answer("open", [{"title": "Open plans", "multiple": True}], "Open plans", "Escape"),
                         ok(None))
        self.assertEqual(t.answer("save", [{"title": "Save plan"}], "Save plan", "Escape"), ok(None))

    def test_a_typed_path_is_the_answer(self):
        t = self.dialogs
        week = os.path.join(self.folder, "week.txt")
        for options, expected in [({"title": "Open plan"}, week),
                                  ({"title": "Open plans", "multiple": True,
                                    "filters": [{"name": "Text", "extensions": ["txt"]}]}, [week])]:
            with self.subTest(options=options):
                step = t.start("open", options)
                t.type_path(t.shown_titled(options["title"]), week)
                self.assertEqual(t.outcome(step), ok(expected))

    def test_open_starts_at_the_default_path(self):
        t = self.dialogs
        # The existing file is preselected: accepting answers it.
        month = os.path.join(self.folder, "month.txt")
        self.assertEqual(t.answer("open", [{"title": "Open plan", "defaultPath": month}], "Open plan", "Return"),
                         ok(month))

    def test_a_folder_chooser_answers_the_folder_it_shows(self):
        t = self.dialogs
        for options, expected in [({"directory": True}, self.folder),
                                  ({"directory": True, "multiple": True, "recursive": True}, [self.folder])]:
            with self.subTest(options=options):
                self.assertEqual(t.answer("open", [dict(options, title="Pick folder", defaultPath=self.folder)],
                                          "Pick folder", "Return"), ok(expected))

    def test_save_proposes_the_default_path(self):
        t = self.dialogs
        target = os.path.join(self.folder, "year.txt")
        self.assertEqual(t.answer("save", [{"title": "Save plan", "defaultPath": target}], "Save plan", "Return"),
                         ok(target))
        # Relative to home.
        self.assertEqual(t.answer("save", [{"title": "Save plan", "defaultPath": "Plans/day.txt"}], "Save plan",
                                  "Return"), ok(os.path.join(self.folder, "day.txt")))
        self.assertFalse(os.path.exists(target), "the chooser wrote the file itself")


    def test_saving_over_an_existing_file_asks_first(self):
        t = self.dialogs
        week = os.path.join(self.folder, "week.txt")
        step = t.start("save", {"title": "Save over", "defaultPath": week})
        chooser = t.shown_titled("Save over")
        # Return on the question keeps the file and the chooser; Escape likewise.
        for keys in (["Return"], ["Escape"]):
            t.keys(chooser, "Return")
            question = t.shown_titled("Replace file")
            self.assertEqual(t.d.prop(question, "WM_TRANSIENT_FOR"), f"window id # {hex(chooser)}")
            t.keys(question, *keys)
            harness.wait_until(lambda: not t.d.is_viewable(question), what="the question to close")
            self.assertTrue(t.d.is_viewable(chooser))
            self.assertEqual(t.b.events(step), [])
        t.keys(chooser, "Return")
        # A click on Replace, the right-hand of the two buttons along the question's bottom edge.
        question = t.d.client_geometry(t.shown_titled("Replace file"))
        t.d._run(["xdotool", "mousemove", str(question.x + question.width * 3 // 4),
                  str(question.y + question.height - 18), "click", "1"])
        self.assertEqual(t.outcome(step), ok(week))
        with open(week) as f:
            self.assertEqual(f.read(), "week.txt", "the chooser touched the file")


class PageGoesAway(unittest.TestCase):
    def test_the_pages_dialog_closes_with_it(self):
        with Desktop(server=False) as desktop:
            t = Dialogs(desktop)
            t.start("confirm", "Leave?", {"title": "Left open"})
            wid = t.shown_titled("Left open")
            t.b.run({"op": "navigate", "url": f"{LOCAL}/probe/remote.html?name=second"})
            harness.wait_until(lambda: desktop.page_loads("second"), what="the second page")
            harness.wait_until(lambda: not t.d.is_viewable(wid), what="the old page's dialog to close")
            # The new page's dialogs work as before.
            step = t.start("message", "Hello again", {"title": "Second"}, page="second")
            t.keys(t.shown_titled("Second"), "Return")
            self.assertEqual(t.outcome(step, "second"), ok("Ok"))
            self.assertTrue(t.b.program.running())


if __name__ == "__main__":
    harness.main()
