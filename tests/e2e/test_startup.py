"""Start-up and exit of the real program: the first window, the single instance, exit requests and
fatal start-up failures."""
import os
import signal
import subprocess
import unittest

import harness
from harness import Desktop, assert_centred


class FirstStart(unittest.TestCase):
    def test_main_window_opens_on_the_page_centred_at_its_configured_size_and_focused(self):
        with Desktop() as desktop:
            desktop.start()  # waits for the planner page's load ping
            win = desktop.window("main")
            desktop.wait_shown(win)
            harness.wait_until(lambda: desktop.active_window() == win, what="the main window to be focused")

            client = desktop.client_geometry(win)
            self.assertEqual((client.width, client.height), (420, 800))
            assert_centred(self, desktop.frame_geometry(win))

            self.assertEqual(desktop.prop(win, "WM_CLASS"), '"orvu", "Orvu"')
            self.assertIn(desktop.prop(win, "_NET_WM_NAME"), (None, "", '""'), "the title is empty")
            self.assertIn(desktop.prop(win, "WM_NAME"), (None, "", '""'), "the title is empty")
            self.assertIn("program specified minimum size: 360 by 600",
                          desktop.prop(win, "WM_NORMAL_HINTS") or "")

    def test_a_second_launch_while_the_window_is_visible_leaves_one_window_and_exits_0(self):
        with Desktop() as desktop:
            program = desktop.start()
            win = desktop.window("main")
            desktop.wait_shown(win)
            loads = desktop.page_loads("app")

            self.assertEqual(desktop.launch_again(), 0)

            self.assertEqual(desktop.find_windows("main"), [win])
            self.assertTrue(desktop.is_viewable(win))
            self.assertTrue(program.running())
            self.assertEqual(desktop.page_loads("app"), loads, "the page was not loaded again")


class ExitRequests(unittest.TestCase):
    def test_each_exit_signal_saves_the_state_and_ends_with_status_0(self):
        with Desktop() as desktop:
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(signal=sig.name):
                    if os.path.exists(desktop.state_path):
                        os.remove(desktop.state_path)
                    program = desktop.start()
                    desktop.wait_shown(desktop.window("main"))

                    self.assertEqual(program.stop(sig), 0, program.output()[-2000:])

                    state = desktop.read_state()
                    self.assertEqual(set(state), {"main"}, "only the main window has a record")
                    main = state["main"]
                    self.assertEqual((main["width"], main["height"]), (420, 800))
                    self.assertEqual((main["maximized"], main["visible"], main["decorated"],
                                      main["fullscreen"]), (False, True, True, False))

    def test_the_state_file_is_written_in_the_documented_layout(self):
        with Desktop() as desktop:
            program = desktop.start()
            desktop.wait_shown(desktop.window("main"))
            self.assertEqual(program.stop(), 0)

            with open(desktop.state_path, "rb") as f:
                text = f.read().decode("utf-8")
            keys = ["width", "height", "x", "y", "prev_x", "prev_y",
                    "maximized", "visible", "decorated", "fullscreen"]
            lines = text.split("\n")
            self.assertEqual(lines[0], "{")
            self.assertEqual(lines[1], '  "main": {')
            self.assertEqual([line.split(":")[0].strip() for line in lines[2:12]],
                             [f'"{k}"' for k in keys])
            self.assertTrue(all(line.startswith('    "') and '": ' in line for line in lines[2:12]))
            self.assertEqual(lines[12:], ["  }", "}"], "no line feed after the closing brace")


class FatalStartup(unittest.TestCase):
    def test_without_a_usable_display_the_program_says_why_and_exits_101(self):
        with Desktop(server=False) as desktop:
            env = {**desktop.env, "DISPLAY": ":9999"}
            result = subprocess.run([harness.binary()], env=env, capture_output=True, text=True,
                                    timeout=harness.TIMEOUT)
            self.assertEqual(result.returncode, 101, result.stderr)
            self.assertTrue(result.stderr.strip(), "a message on standard error")


if __name__ == "__main__":
    harness.main()
