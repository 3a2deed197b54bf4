"""The updater service in the real program, reached from its page through window.orvu.

The program's update server and public key are compiled in, so these tests stay with what needs
no update server: the commands are there, their bad calls get their exact errors on the page and
the program keeps running. A full update (check, download with its events, install, restart) runs
against a real HTTPS server in the updater's unit tests; here it would need a build pointed at a
loopback server and a trust anchor the system store knows.
"""
import os
import unittest

import harness
from harness import Desktop
from test_bridge import BridgeDesktop


class UpdaterCommands(unittest.TestCase):
    def test_bad_calls_get_their_errors_and_the_program_keeps_running(self):
        with Desktop(server=False) as desktop:
            b = BridgeDesktop(desktop, other_origin=False)
            b.start()
            cases = [
                ("plugin:updater|install", {"updateRid": 7, "bytesRid": 8},
                 "resource id 7 is invalid"),
                ("plugin:updater|install", {"updateRid": 1},
                 "invalid args `bytesRid` for command `install`: command install missing required key bytesRid"),
                ("plugin:updater|check", {"headers": {"X-A": "1"}},
                 "invalid args `headers` for command `check`: invalid type: map, expected a sequence"),
                ("plugin:updater|download_and_install", {"onEvent": "x"},
                 "invalid args `rid` for command `download_and_install`: command download_and_install "
                 "missing required key rid"),
            ]
            for cmd, args, error in cases:
                with self.subTest(cmd=cmd, args=args):
                    self.assertEqual(b.invoke(cmd, args), {"ok": False, "error": error})
            if os.environ.get("ORVU_E2E_NETNS"):
                # No route out of the test's network: the check fails with the HTTP client's text,
                # answered from a worker while the page goes on.
                answer = b.invoke("plugin:updater|check", {"timeout": 5000})
                self.assertFalse(answer["ok"])
                self.assertTrue(answer["error"])
            self.assertEqual(b.invoke("plugin:app|name"), {"ok": True, "value": "Orvu"})
            self.assertTrue(b.program.running())


if __name__ == "__main__":
    harness.main()
