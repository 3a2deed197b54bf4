#!/usr/bin/env python3
"""Start-up benchmark: our program against a bare WebKitGTK program showing the same page.

Under one Xvfb + openbox + session bus (the end-to-end harness) it runs rounds of: start the bare
program, then ours; for each, the time from spawn to the page's load ping reaching the sample
server, then, after 2 s idle, the summed PSS of the whole process tree (UI process and its web
and network processes); then it ends the process. Each start gets fresh HOME and XDG folders, so
no run sees an earlier one's state file or caches. One unmeasured warm-up start of each comes
first. Prints the medians and the ratios ours / bare (goal: at most 1.05 for both).
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
os.environ.setdefault("ORVU_SOURCE_DIR", SOURCE_DIR)

import harness  # noqa: E402

IDLE_SECONDS = 2.0


def children(pid):
    """Direct children of pid, from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold blanks and parentheses; fields after its closing one are fixed.
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        if ppid == pid:
            found.append(int(entry))
    return found


def tree(pid):
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        todo.extend(children(p))
    return pids


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def fresh_dirs(root):
    path = tempfile.mkdtemp(prefix="round-", dir=root)
    env = {}
    for var, name in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                      ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
        os.mkdir(os.path.join(path, name), 0o700)
        env[var] = os.path.join(path, name)
    return path, env


def ping_time(desktop, count):
    """Wall-clock time the server logged for the count-th load ping of the main page."""
    pings = [line.split() for line in desktop._read(desktop.server_log).splitlines()]
    pings = [float(p[2]) for p in pings if p[:2] == ["loaded", "app"]]
    return pings[count - 1] if len(pings) >= count else None


def measure(desktop, argv, scratch):
    path, dirs = fresh_dirs(scratch)
    # The bus socket stays where the desktop put it; only the per-user folders are fresh.
    env = {**desktop.env, **dirs}
    loads = desktop.page_loads("app")
    started = time.time()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        harness.wait_until(lambda: ping_time(desktop, loads + 1) is not None or proc.poll() is not None,
                           harness.PAGE_LOAD_TIMEOUT, f"{argv[0]} to load the page")
        if proc.poll() is not None:
            raise RuntimeError(f"{argv[0]} exited with status {proc.returncode}")
        seconds = ping_time(desktop, loads + 1) - started
        time.sleep(IDLE_SECONDS)
        pss = sum(pss_kib(p) for p in tree(proc.pid))
        return seconds, pss
    finally:
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(proc.pid, sig)
                proc.wait(timeout=10)
                break
            except (ProcessLookupError, subprocess.TimeoutExpired):
                continue
        # Let the web processes of this start go before the next one begins.
        harness.wait_until(lambda: not harness._group_alive(proc.pid), 10, "the process tree to end")
        shutil.rmtree(path, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build"),
                        help="build folder holding src/orvu and bench/startup/bench_bare_webview")
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    ours = os.path.join(args.build, "src", "orvu")
    bare = os.path.join(args.build, "bench", "startup", "bench_bare_webview")
    for path in (ours, bare):
        if not os.access(path, os.X_OK):
            sys.exit(f"run.py: {path} is missing; build it first (ninja -C {args.build} orvu bench_bare_webview)")

    harness.enter_private_network()
    results = {"bare": [], "ours": []}
    with harness.Desktop() as desktop:
        scratch = tempfile.mkdtemp(prefix="orvu-bench-")
        try:
            for argv in ([bare], [ours]):
                measure(desktop, argv, scratch)  # warm-up
            for n in range(1, args.rounds + 1):
                for name, argv in (("bare", [bare]), ("ours", [ours])):
                    seconds, pss = measure(desktop, argv, scratch)
                    results[name].append((seconds, pss))
                    print(f"round {n:2d} {name}: {seconds * 1000:7.1f} ms to load, {pss / 1024:7.1f} MiB PSS",
                          flush=True)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)

    med = {name: (statistics.median(s for s, _ in rows), statistics.median(p for _, p in rows))
           for name, rows in results.items()}
    print()
    print(f"{'':6} {'load (ms)':>10} {'PSS (MiB)':>10}")
    for name in ("bare", "ours"):
        print(f"{name:6} {med[name][0] * 1000:10.1f} {med[name][1] / 1024:10.1f}")
    time_ratio = med["ours"][0] / med["bare"][0]
    pss_ratio = med["ours"][1] / med["bare"][1]
    print(f"{'ratio':6} {time_ratio:10.3f} {pss_ratio:10.3f}   (goal: <= 1.05 each)")


if __name__ == "__main__":
    main()
