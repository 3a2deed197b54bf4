"""End-to-end harness: the real program under its own X server, window manager and session bus.

`Desktop` is a context manager. On entry it makes a private HOME and XDG folders, starts Xvfb,
a session bus with no activatable services, openbox and the sample planner server on port 3000;
on exit it ends every process it started and removes the folders. Tests start the program with
`desktop.start()` and look at its windows from outside with the X11 command-line tools.

`main()` runs a test module: inside a private network namespace when the system allows one (so
port 3000 belongs to the test alone), printing a closing "N passed, N failed" line.
"""
import contextlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get(
    "ORVU_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080
APP_ID = "app.orvu.desktop"
PAGE_LOAD_TIMEOUT = 30.0
TIMEOUT = 15.0
# How far a centred window may sit from the exact centre: the window manager's frame (title bar)
# goes around a centred client, so the frame's size is the tolerance.
CENTRE_TOLERANCE = 30

# A session bus that activates nothing: every process on it is one the test started itself.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def binary():
    path = os.environ.get("ORVU_BINARY")
    if not path:
        raise RuntimeError("ORVU_BINARY is not set (ctest sets it to the built program)")
    return path


def wait_until(predicate, timeout=TIMEOUT, what="condition", interval=0.05):
    """Polls predicate until it returns a true value, which is returned; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)
        interval = min(interval * 1.5, 0.5)


def assert_centred(test, geometry):
    cx, cy = geometry.centre
    test.assertLessEqual(abs(cx - SCREEN_WIDTH // 2), CENTRE_TOLERANCE, f"not centred: {geometry}")
    test.assertLessEqual(abs(cy - SCREEN_HEIGHT // 2), CENTRE_TOLERANCE, f"not centred: {geometry}")


def _end_group(proc, grace=5.0):
    """Ends a process started in its own session, and everything else in that session."""
    if proc is None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(proc.pid, sig)
        try:
            proc.wait(timeout=grace)
            # Children may outlive the leader; the group id stays valid while any of them runs.
            if not _group_alive(proc.pid):
                return
        except subprocess.TimeoutExpired:
            pass
    with contextlib.suppress(subprocess.TimeoutExpired):
        proc.wait(timeout=grace)


def _group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except (ProcessLookupError, PermissionError):
        return False


class Geometry:
    """A rectangle in screen pixels."""

    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    @property
    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def __eq__(self, other):
        return (self.x, self.y, self.width, self.height) == (other.x, other.y, other.width, other.height)

    def __repr__(self):
        return f"{self.width}x{self.height}+{self.x}+{self.y}"


class Program:
    """One running instance of the program under test."""

    def __init__(self, desktop, proc, log_path):
        self.desktop = desktop
        self.proc = proc
        self.log_path = log_path

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def output(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM, timeout=TIMEOUT):
        """Sends sig to the program alone and returns its exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not exit within {timeout:.0f} s of signal {sig}")
        finally:
            # Web processes end when the UI process has gone; make sure of it.
            if _group_alive(self.proc.pid):
                with contextlib.suppress(subprocess.TimeoutExpired, AssertionError):
                    wait_until(lambda: not _group_alive(self.proc.pid), 5, "web processes to end")
                with contextlib.suppress(ProcessLookupError, PermissionError):
                    os.killpg(self.proc.pid, signal.SIGKILL)

    def kill(self):
        """Ends the program and its web processes at once, without letting it save its state."""
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(self.proc.pid, signal.SIGKILL)
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.proc.wait(timeout=TIMEOUT)


class Desktop:
    """A private desktop session; see the module comment."""

    def __init__(self, screen=f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", server=True):
        self.screen = screen
        self.want_server = server
        self.root = None
        self.env = None
        self._procs = []  # helpers, ended in reverse order
        self.programs = []

    # ---- set-up and tear-down -------------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, *exc):
        for program in self.programs:
            program.kill()
        for proc in reversed(self._procs):
            _end_group(proc)
        for f in getattr(self, "_files", []):
            f.close()
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
        return False

    def _start(self):
        self.root = tempfile.mkdtemp(prefix="orvu-e2e-")
        self._files = []
        dirs = {}
        for name in ("home", "config", "data", "cache", "runtime", "logs"):
            dirs[name] = os.path.join(self.root, name)
            os.mkdir(dirs[name], 0o700)
        self.home, self.config_home, self.logs = dirs["home"], dirs["config"], dirs["logs"]
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": dirs["home"],
            "XDG_CONFIG_HOME": dirs["config"],
            "XDG_DATA_HOME": dirs["data"],
            "XDG_CACHE_HOME": dirs["cache"],
            "XDG_RUNTIME_DIR": dirs["runtime"],
            "GDK_BACKEND": "x11",
            # No accessibility bus: nothing here would answer it.
            "NO_AT_BRIDGE": "1",
        }
        self.env = env
        self._start_x()
        self._start_bus()
        self._start_wm()
        if self.want_server:
            self.server_log = os.path.join(self.logs, "server.log")
            open(self.server_log, "w").close()
            self._spawn("server", [sys.executable, os.path.join(SOURCE_DIR, "sample", "serve.py"),
                                   "3000", "--log", self.server_log])
            server = self._procs[-1]

            def listening():
                if server.poll() is not None:
                    raise RuntimeError("the sample server did not start: "
                                       + self._read(os.path.join(self.logs, "server.log")))
                return "listening" in self._read(self.server_log)
            wait_until(listening, TIMEOUT, "the sample server")

    def spawn(self, name, argv, **kwargs):
        """Starts a helper of the test's own (a tray host, a watcher); its output goes to
        logs/<name>.log and it is ended with the desktop."""
        return self._spawn(name, argv, **kwargs)

    def _spawn(self, name, argv, **kwargs):
        log = open(os.path.join(self.logs, f"{name}.log"), "ab")
        self._files.append(log)
        proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=kwargs.pop("stdout", log), stderr=log,
                                start_new_session=True, **kwargs)
        self._procs.append(proc)
        return proc

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        try:
            self._spawn("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen,
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,))
        finally:
            os.close(write_fd)
        with os.fdopen(read_fd, "rb") as pipe:
            number = pipe.readline().strip().decode()
        if not number.isdigit():
            raise RuntimeError("Xvfb did not report a display number; see " + self.logs)
        self.env["DISPLAY"] = f":{number}"

    def _start_bus(self):
        socket_path = os.path.join(self.env["XDG_RUNTIME_DIR"], "bus")
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=socket_path))
        proc = self._spawn("dbus", ["dbus-daemon", "--nofork", "--config-file", config,
                                    "--print-address=1"], stdout=subprocess.PIPE)
        address = proc.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_wm(self):
        self._spawn("openbox", ["openbox", "--sm-disable"])
        wait_until(lambda: self._run(["wmctrl", "-m"], check=False).returncode == 0, TIMEOUT,
                   "the window manager")

    # ---- tools --------------------------------------------------------------------------------

    @staticmethod
    def _read(path):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def _run(self, argv, check=True):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=TIMEOUT)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed: {result.stderr.strip()}")
        return result

    # ---- the program ----------------------------------------------------------------------------

    def start(self, wait_loaded=True, env=None):
        """Starts the program; by default waits until its main page has loaded.

        An earlier instance still running (a test that failed before stopping it) is ended first:
        otherwise this start would only hand over to it."""
        for earlier in self.programs:
            if earlier.running():
                earlier.kill()
        loads = self.page_loads("app")
        log_path = os.path.join(self.logs, f"program-{len(self.programs)}.log")
        log = open(log_path, "ab")
        self._files.append(log)
        proc = subprocess.Popen([binary()], env={**self.env, **(env or {})}, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log, start_new_session=True)
        program = Program(self, proc, log_path)
        self.programs.append(program)
        if wait_loaded:
            self.wait_page_load("app", loads + 1, program)
        return program

    def launch_again(self, timeout=TIMEOUT):
        """Runs the program a second time, as a user opening it again; returns its exit status."""
        result = subprocess.run([binary()], env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=timeout)
        return result.returncode

    def page_loads(self, page):
        return sum(1 for line in self._read(self.server_log).splitlines()
                   if line.split()[:2] == ["loaded", page])

    def wait_page_load(self, page, count, program=None, timeout=PAGE_LOAD_TIMEOUT):
        def loaded():
            if program is not None and not program.running():
                raise AssertionError(f"the program exited with status {program.proc.returncode}:\n"
                                     + program.output()[-3000:])
            return self.page_loads(page) >= count
        wait_until(loaded, timeout, f"page '{page}' to load")

    # ---- the state file ---------------------------------------------------------------------------

    @property
    def state_dir(self):
        return os.path.join(self.config_home, APP_ID)

    @property
    def state_path(self):
        return os.path.join(self.state_dir, ".window-state.json")

    def read_state(self):
        with open(self.state_path, "rb") as f:
            return json.loads(f.read().decode("utf-8"))

    def write_state(self, content):
        """Writes the state file: bytes and text as given, anything else as JSON."""
        os.makedirs(self.state_dir, exist_ok=True)
        if isinstance(content, str):
            content = content.encode("utf-8")
        elif not isinstance(content, bytes):
            content = json.dumps(content, indent=2).encode()
        with open(self.state_path, "wb") as f:
            f.write(content)

    # ---- windows ------------------------------------------------------------------------------

    def program_windows(self):
        """Every window, mapped or not, whose WM_CLASS instance is the program's ("orvu")."""
        result = self._run(["xdotool", "search", "--classname", "^orvu$"], check=False)
        return [int(line) for line in result.stdout.split()]

    def prop(self, wid, name):
        """The value text of a window property, or None when the window lacks it."""
        result = self._run(["xprop", "-id", str(wid), name], check=False)
        if result.returncode != 0:
            return None
        line = result.stdout.strip()
        if "not found" in line or "no such atom" in line:
            return None
        return line.split("=", 1)[1].strip() if "=" in line else line.split(":", 1)[-1].strip()

    def find_windows(self, role):
        """Client windows with WM_WINDOW_ROLE == role, mapped or not."""
        found = []
        for wid in self.program_windows():
            value = self.prop(wid, "WM_WINDOW_ROLE")
            if value == f'"{role}"':
                found.append(wid)
        return found

    def window(self, role="main", timeout=TIMEOUT):
        """The one client window with this role; waits for it to exist."""
        def one():
            wins = self.find_windows(role)
            if len(wins) > 1:
                raise AssertionError(f"{len(wins)} windows with role {role}")
            return wins[0] if wins else None
        return wait_until(one, timeout, f"a window with role '{role}'")

    def is_viewable(self, wid):
        out = self._run(["xwininfo", "-id", str(wid)], check=False).stdout
        return "Map State: IsViewable" in out

    def wait_shown(self, wid, timeout=TIMEOUT):
        wait_until(lambda: self.is_viewable(wid), timeout, "the window to be shown")

    def wait_hidden(self, wid, timeout=TIMEOUT):
        wait_until(lambda: not self.is_viewable(wid), timeout, "the window to be hidden")

    def client_geometry(self, wid):
        """The client (inner) rectangle on the screen."""
        out = self._run(["xwininfo", "-id", str(wid)]).stdout

        def field(label):
            return int(re.search(rf"{label}:\s+(-?\d+)", out).group(1))
        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                        field("Width"), field("Height"))

    def frame_extents(self, wid):
        """left, right, top, bottom of the window manager's frame."""
        value = self.prop(wid, "_NET_FRAME_EXTENTS")
        if not value:
            return (0, 0, 0, 0)
        return tuple(int(v) for v in value.split(","))

    def frame_geometry(self, wid):
        """The outer rectangle, frame included."""
        c = self.client_geometry(wid)
        left, right, top, bottom = self.frame_extents(wid)
        return Geometry(c.x - left, c.y - top, c.width + left + right, c.height + top + bottom)

    def wm_state(self, wid):
        return self.prop(wid, "_NET_WM_STATE") or ""

    def is_maximized(self, wid):
        state = self.wm_state(wid)
        return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state

    def active_window(self):
        value = self.prop(self._root_id(), "_NET_ACTIVE_WINDOW")
        match = re.search(r"0x[0-9a-f]+", value or "")
        return int(match.group(0), 16) if match else None

    def _root_id(self):
        out = self._run(["xwininfo", "-root"]).stdout
        return int(re.search(r"Window id: (0x[0-9a-f]+)", out).group(1), 16)

    def wait_settled(self, wid, rounds=3, timeout=TIMEOUT):
        """Waits until the frame geometry reads the same several times running."""
        seen = []

        def steady():
            seen.append(repr(self.frame_geometry(wid)) + self.wm_state(wid))
            return len(seen) >= rounds and len(set(seen[-rounds:])) == 1
        wait_until(steady, timeout, "the window to settle", interval=0.1)
        return self.frame_geometry(wid)

    def move(self, wid, x, y):
        """Asks the window manager to put the frame's top-left corner at (x, y)."""
        self._run(["wmctrl", "-i", "-r", hex(wid), "-e", f"0,{x},{y},-1,-1"])

    def resize(self, wid, width, height):
        """Asks the window manager for this client (inner) size."""
        self._run(["wmctrl", "-i", "-r", hex(wid), "-e", f"0,-1,-1,{width},{height}"])

    def maximize(self, wid, on=True):
        self._run(["wmctrl", "-i", "-r", hex(wid), "-b",
                   f"{'add' if on else 'remove'},maximized_vert,maximized_horz"])

    def request_close(self, wid):
        """The close button: the window manager sends the client WM_DELETE_WINDOW."""
        self._run(["wmctrl", "-i", "-c", hex(wid)])


# ---- running a test module ----------------------------------------------------------------------

def enter_private_network():
    """Re-runs this process in a new network namespace with loopback up, if the system allows.

    Port 3000 is fixed by the program; a namespace keeps parallel runs and other servers on this
    machine out of the test's way. Where namespaces are not allowed the test runs as it is."""
    if os.environ.get("ORVU_E2E_NETNS") or not shutil.which("unshare"):
        return
    probe = subprocess.run(["unshare", "--net", "--", "ip", "link", "set", "lo", "up"],
                           capture_output=True)
    if probe.returncode != 0:
        return
    os.environ["ORVU_E2E_NETNS"] = "1"
    argv = [sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:]
    os.execvp("unshare", ["unshare", "--net", "--", "sh", "-c",
                          'ip link set lo up && exec "$@"', "sh"] + argv)


def main():
    enter_private_network()
    result = unittest.main(exit=False, verbosity=2,
                           testRunner=unittest.TextTestRunner(verbosity=2, stream=sys.stdout)).result
    # Count tests, not sub-tests: a test with several failing cases is one failed test.
    failing = {getattr(test, "test_case", test).id()
               for test, _ in result.failures + result.errors + list(zip(result.unexpectedSuccesses, result.unexpectedSuccesses))}
    skipped = {test.id() for test, _ in result.skipped}
    failed = len(failing)
    passed = result.testsRun - failed - len(skipped)
    print(f"{passed} passed, {failed} failed", flush=True)
    sys.exit(1 if failed or result.testsRun == 0 else 0)
