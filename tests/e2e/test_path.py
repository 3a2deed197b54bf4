"""The path service in the real program: folders named after the identifier in the test's own XDG
folders, the user folders from its user-dirs.dirs, and the lexical commands, called from the page."""
import os
import unittest

import harness
from harness import APP_ID, Desktop
from test_bridge import BridgeDesktop


class Paths(unittest.TestCase):
    def test_folders_and_lexical_commands_answer_the_page(self):
        with Desktop(server=False) as desktop:
            with open(os.path.join(desktop.config_home, "user-dirs.dirs"), "w") as dirs:
                dirs.write('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
            b = BridgeDesktop(desktop, other_origin=False)
            b.start()
            data = os.path.join(desktop.root, "data")

            def resolve_directory(directory, path=None):
                args = {"directory": directory} if path is None else {"directory": directory, "path": path}
                return b.invoke("plugin:path|resolve_directory", args)

            def ok(value):
                return {"ok": True, "value": value}

            self.assertEqual(resolve_directory("appData", "db/state.json"),
                             ok(os.path.join(data, APP_ID, "db/state.json")))
            self.assertEqual(resolve_directory("appConfig"), ok(os.path.join(desktop.config_home, APP_ID)))
            self.assertEqual(resolve_directory("appLog"), ok(os.path.join(desktop.home, ".local/state", APP_ID, "logs")))
            self.assertEqual(resolve_directory("download"), ok(os.path.join(desktop.home, "Fetched")))
            self.assertEqual(resolve_directory("desktop"), ok(os.path.join(desktop.home, "Desktop")))
            self.assertEqual(resolve_directory("runtime"), ok(os.path.join(desktop.root, "runtime")))
            self.assertEqual(resolve_directory("resource"), ok(os.path.dirname(os.path.realpath(harness.binary()))))
            self.assertEqual(resolve_directory("appData", "../x"), {
                "ok": False, "error": "invalid args `path` for command `resolve_directory`: `../x` leads out of the folder"})

            # Through window.orvu.path, as a page writes it.
            self.assertEqual(b.run({"op": "pageScript", "source": """
                const p = orvu.path;
                return [await p.join("a", "b/../c"), await p.basename("/x/report.pdf", "pdf"),
                        await p.extname("notes.tar.gz"), await p.isAbsolute("rel"),
                        await p.resolveDirectory(p.BaseDirectory.AppCache)];
            """}), ["a/c", "report", "gz", False, os.path.join(desktop.root, "cache", APP_ID)])


if __name__ == "__main__":
    harness.main()
