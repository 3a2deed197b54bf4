"""Closing windows hides them; opening the program again brings the main window back."""
import unittest

import harness
from harness import Desktop


class CloseAndReopen(unittest.TestCase):
    def test_close_hides_the_window_and_a_second_launch_shows_it_again_unchanged(self):
        with Desktop() as desktop:
            program = desktop.start()
            win = desktop.window("main")
            desktop.wait_shown(win)
            desktop.move(win, 200, 100)
            harness.wait_until(lambda: desktop.frame_geometry(win).x == 200, what="the move")
            frame = desktop.wait_settled(win)
            loads = desktop.page_loads("app")

            desktop.request_close(win)
            desktop.wait_hidden(win)
            self.assertTrue(program.running(), "closing the window does not end the program")
            self.assertEqual(desktop.find_windows("main"), [win], "the window is kept, not destroyed")

            self.assertEqual(desktop.launch_again(), 0)
            desktop.wait_shown(win)
            harness.wait_until(lambda: desktop.active_window() == win, what="the main window to be focused")
            self.assertEqual(desktop.wait_settled(win), frame, "same size and position")
            self.assertEqual(desktop.page_loads("app"), loads, "same page, not loaded again")
            self.assertEqual(program.stop(), 0)

    def test_a_window_hidden_at_exit_starts_hidden_until_the_program_is_opened_again(self):
        with Desktop() as desktop:
            program = desktop.start()
            win = desktop.window("main")
            desktop.wait_shown(win)
            desktop.request_close(win)
            desktop.wait_hidden(win)
            self.assertEqual(program.stop(), 0)
            self.assertFalse(desktop.read_state()["main"]["visible"])

            program = desktop.start()  # the page loads in the hidden window too
            self.assertFalse(any(desktop.is_viewable(w) for w in desktop.find_windows("main")),
                             "the main window stays hidden")

            self.assertEqual(desktop.launch_again(), 0)
            win = desktop.window("main")
            desktop.wait_shown(win)
            harness.wait_until(lambda: desktop.active_window() == win, what="the main window to be focused")
            self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    harness.main()
