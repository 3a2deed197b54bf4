"""The main window's placement survives a restart; bad or unreachable state files cost nothing."""
import json
import os
import random
import unittest

import harness
from harness import SCREEN_HEIGHT, SCREEN_WIDTH, Desktop, assert_centred

KEYS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]
TYPES = {"width": int, "height": int, "x": int, "y": int, "prev_x": int, "prev_y": int,
         "maximized": bool, "visible": bool, "decorated": bool, "fullscreen": bool}


def record(**changes):
    """A valid record that differs from what a first start gives, so its use is visible."""
    base = {"width": 600, "height": 700, "x": 100, "y": 100, "prev_x": 100, "prev_y": 100,
            "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
    base.update(changes)
    return base


def record_text(rec):
    return ", ".join(f'"{k}": {json.dumps(v)}' for k, v in rec.items())


class WindowStateTest(unittest.TestCase):
    def assert_complete_main_record(self, desktop):
        state = desktop.read_state()
        self.assertIsInstance(state, dict)
        main = state["main"]
        for key in KEYS:
            self.assertIs(type(main[key]), TYPES[key], f"{key} in {main}")
        return state

    def start_settled(self, desktop):
        program = desktop.start()
        win = desktop.window("main")
        desktop.wait_shown(win)
        desktop.wait_settled(win)
        return program, win


class Placement(WindowStateTest):
    def test_a_moved_and_resized_window_comes_back_where_it_was(self):
        with Desktop() as desktop:
            # A record of a window this program never opens is kept as it is.
            other = record(width=321, x=-50)
            desktop.write_state({"settings": other})

            program, win = self.start_settled(desktop)
            desktop.resize(win, 600, 700)
            harness.wait_until(lambda: desktop.client_geometry(win).width == 600, what="the resize")
            desktop.move(win, 230, 140)
            harness.wait_until(lambda: desktop.frame_geometry(win).x == 230, what="the move")
            frame = desktop.wait_settled(win)
            client = desktop.client_geometry(win)
            self.assertEqual(program.stop(), 0)

            state = self.assert_complete_main_record(desktop)
            main = state["main"]
            self.assertEqual((main["width"], main["height"]), (client.width, client.height))
            self.assertEqual((main["x"], main["y"]), (frame.x, frame.y), "x, y are the frame's corner")
            self.assertEqual(state["settings"], other)

            program, win = self.start_settled(desktop)
            self.assertEqual(desktop.frame_geometry(win), frame)
            self.assertEqual(desktop.client_geometry(win), client)
            self.assertEqual(program.stop(), 0)

    def test_a_maximized_window_comes_back_maximized_and_unmaximizes_to_its_earlier_frame(self):
        with Desktop() as desktop:
            program, win = self.start_settled(desktop)
            desktop.move(win, 300, 120)
            harness.wait_until(lambda: desktop.frame_geometry(win).x == 300, what="the move")
            before = desktop.wait_settled(win)
            desktop.maximize(win)
            harness.wait_until(lambda: desktop.is_maximized(win), what="the window to be maximized")
            desktop.wait_settled(win)
            self.assertEqual(program.stop(), 0)
            saved = desktop.read_state()["main"]
            self.assertTrue(saved["maximized"])
            self.assertEqual((saved["prev_x"], saved["prev_y"]), (before.x, before.y),
                             f"the frame before maximizing is kept: {saved}")

            program, win = self.start_settled(desktop)
            harness.wait_until(lambda: desktop.is_maximized(win), what="the window to come back maximized")
            desktop.maximize(win, on=False)
            harness.wait_until(lambda: not desktop.is_maximized(win), what="the window to unmaximize")
            self.assertEqual(desktop.wait_settled(win), before)
            self.assertEqual(program.stop(), 0)

    def test_a_window_saved_off_every_monitor_is_brought_back_on_screen(self):
        cases = {
            # No corner on the screen: the position is not restored, the window stays centred.
            "far right and below": (record(x=5000, y=5000, prev_x=5000, prev_y=5000, width=500, height=700), True),
            "far left": (record(x=-3000, y=200, prev_x=-3000, prev_y=200, width=500, height=700), True),
            # One corner on the screen, so the position is restored with the centre off the screen:
            # the window is centred, unless the window manager already pulled it on screen.
            "hanging off the bottom right": (record(x=1800, y=950, prev_x=1800, prev_y=950, width=500, height=700), False),
        }
        with Desktop() as desktop:
            for name, (rec, centred) in cases.items():
                with self.subTest(name):
                    desktop.write_state({"main": rec})
                    program, win = self.start_settled(desktop)

                    frame = desktop.frame_geometry(win)
                    client = desktop.client_geometry(win)
                    self.assertEqual((client.width, client.height), (500, 700), "the size is restored")
                    if centred:
                        assert_centred(self, frame)
                    self.assertTrue(0 <= frame.x and frame.x + frame.width <= SCREEN_WIDTH
                                    and 0 <= frame.y and frame.y + frame.height <= SCREEN_HEIGHT,
                                    f"on screen: {frame}")
                    self.assertEqual(program.stop(), 0)


def bad_files():
    """State files the program must ignore: each would give a 600x700 window if it were read."""
    valid = record_text(record())
    rng = random.Random(7)
    return {
        "torn in the middle": ('{\n  "main": {\n    ' + valid)[:60].encode(),
        "not an object": b'[{"main": 1}]',
        "width as text": json.dumps({"main": record(width="600")}).encode(),
        "flag as number": json.dumps({"main": record(maximized=0)}).encode(),
        "negative size": json.dumps({"main": record(width=-600)}).encode(),
        "size beyond 32 bits": json.dumps({"main": record(width=4294967296)}).encode(),
        "position beyond 32 bits": json.dumps({"main": record(x=2147483648)}).encode(),
        "huge number": ('{"main": {' + valid.replace('"x": 100', '"x": 1' + "0" * 400) + "}}").encode(),
        "missing prev_y": json.dumps({"main": {k: v for k, v in record().items() if k != "prev_y"}}).encode(),
        "duplicate key": ('{"main": {' + valid + ', "width": 600}}').encode(),
        "invalid UTF-8": b'{"settings\xff\xfe": {' + valid.encode() + b'}, "main": {' + valid.encode() + b"}}",
        "NUL inside": b'{"main": {' + valid.encode() + b"}}\x00{}",
        "deeply nested": b'{"main": ' + b"[" * 200000 + b"]" * 200000 + b"}",
        "3 MB of garbage": rng.randbytes(3 * 1024 * 1024),
        # Looks like no saved state at all; the window must not be put at 0,0 with no size.
        "the default record": json.dumps({"main": record(width=0, height=0, x=0, y=0, prev_x=0,
                                                         prev_y=0)}).encode(),
    }


class BadStateFiles(WindowStateTest):
    def test_bad_state_files_are_ignored_and_replaced_at_the_next_exit(self):
        with Desktop() as desktop:
            for name, content in bad_files().items():
                with self.subTest(name):
                    desktop.write_state(content)
                    program, win = self.start_settled(desktop)

                    client = desktop.client_geometry(win)
                    self.assertEqual((client.width, client.height), (420, 800))
                    assert_centred(self, desktop.frame_geometry(win))
                    self.assertEqual(program.stop(), 0, program.output()[-2000:])

                    state = self.assert_complete_main_record(desktop)
                    self.assertEqual((state["main"]["width"], state["main"]["height"]), (420, 800))

    def test_a_record_with_an_extra_key_is_read(self):
        with Desktop() as desktop:
            desktop.write_state({"main": {**record(), "zoom": 2}})
            program, win = self.start_settled(desktop)
            client = desktop.client_geometry(win)
            self.assertEqual((client.width, client.height), (600, 700))
            self.assertEqual(program.stop(), 0)


class UnwritableState(WindowStateTest):
    def test_an_unwritable_state_location_loses_nothing_and_does_not_stop_the_exit(self):
        cases = {
            # Root ignores permission bits, so block the folder with a file instead.
            "folder is a file": (harness.APP_ID, None),
            "file is a folder": (os.path.join(harness.APP_ID, ".window-state.json"), "notes.txt"),
        }
        for name, (blocked, inner) in cases.items():
            with self.subTest(name), Desktop() as desktop:
                neighbour = os.path.join(desktop.config_home, "other-app", "settings.ini")
                os.makedirs(os.path.dirname(neighbour))
                with open(neighbour, "w") as f:
                    f.write("[a]\nb=c\n")
                path = os.path.join(desktop.config_home, blocked)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                if inner is None:
                    with open(path, "w") as f:
                        f.write("keep me\n")
                else:
                    os.makedirs(path)
                    with open(os.path.join(path, inner), "w") as f:
                        f.write("keep me\n")

                program, win = self.start_settled(desktop)
                client = desktop.client_geometry(win)
                self.assertEqual((client.width, client.height), (420, 800))
                self.assertEqual(program.stop(), 0, program.output()[-2000:])

                kept = path if inner is None else os.path.join(path, inner)
                with open(kept) as f:
                    self.assertEqual(f.read(), "keep me\n")
                with open(neighbour) as f:
                    self.assertEqual(f.read(), "[a]\nb=c\n")


if __name__ == "__main__":
    harness.main()
