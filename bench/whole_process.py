"""Figures taken from the whole druvin program run offscreen.

figures(BUILD, RUNS) returns one (figure, values, unit, goal, at_least) per
figure, values being the RUNS measurements (None when the figure could not
be taken; the reason goes to stderr). Each figure is one function taking
RUNS; add new figures to FIGURES."""
import os
import subprocess
import sys
import tempfile
import time

from peer_records import write_records

BUILD = ""
DRUVIN = ""


def offscreen_env():
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def cpu_seconds(pid):
    """CPU time of every thread of a process so far, in seconds. The
    scheduler's nanosecond counts where the kernel has them; clock ticks
    (10 ms steps) otherwise."""
    total_ns = 0
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total_ns += int(f.read().split()[0])
        return total_ns / 1e9
    except (OSError, ValueError, IndexError):
        pass
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_connected(runs):
    """The window connected to the simulated tester, the receiver polling,
    nobody touching anything: CPU share of one core over 3 s, taken after a
    second for start-up; one program per run."""
    values = []
    for _ in range(runs):
        value = idle_connected_once()
        if value[1] is None:
            return value
        values.append(value[1])
    return (value[0], values, value[2], value[3], value[4])


def idle_connected_once():
    name, unit, goal = "idle, connected, receiver polling (druvin --simulate)", "% of a core", 2
    if not os.path.exists(DRUVIN):
        print(f"whole_process: {DRUVIN} not built", file=sys.stderr)
        return (name, None, unit, goal, False)
    with tempfile.TemporaryDirectory() as tmp:
        log = open(os.path.join(tmp, "stderr"), "w+")
        proc = subprocess.Popen([DRUVIN, "--simulate"], cwd=tmp, env=offscreen_env(),
                                stdout=subprocess.DEVNULL, stderr=log)
        try:
            time.sleep(1.0)
            if proc.poll() is not None:
                log.seek(0)
                print("whole_process: druvin ended early: " + log.read(), file=sys.stderr)
                return (name, None, unit, goal, False)
            wall0, cpu0 = time.monotonic(), cpu_seconds(proc.pid)
            time.sleep(3.0)
            wall1, cpu1 = time.monotonic(), cpu_seconds(proc.pid)
        finally:
            proc.kill()
            proc.wait()
            log.close()
    return (name, 100.0 * (cpu1 - cpu0) / (wall1 - wall0), unit, goal, False)


def startup_shown(runs):
    """From starting `druvin --simulate` to its window first painted
    (offscreen), twice RUNS starts. DRUVIN_EXIT_WHEN_SHOWN makes the program
    print the monotonic clock once painted, and quit."""
    name, unit, goal = "start-up to the window shown (druvin --simulate)", "ms", 300
    if not os.path.exists(DRUVIN):
        print(f"whole_process: {DRUVIN} not built", file=sys.stderr)
        return (name, None, unit, goal, False)
    env = offscreen_env()
    env["DRUVIN_EXIT_WHEN_SHOWN"] = "1"
    times = []
    with tempfile.TemporaryDirectory() as tmp:
        for _ in range(2 * runs):
            start = time.monotonic_ns()
            try:
                out = subprocess.run([DRUVIN, "--simulate"], cwd=tmp, env=env, capture_output=True,
                                     text=True, timeout=30)
            except subprocess.TimeoutExpired:
                print("whole_process: druvin never showed its window (a box waiting?)", file=sys.stderr)
                return (name, None, unit, goal, False)
            shown = [line.split()[1] for line in out.stdout.splitlines() if line.startswith("shown ")]
            if not shown:
                print("whole_process: druvin did not say when it was shown: " + out.stderr, file=sys.stderr)
                return (name, None, unit, goal, False)
            times.append((int(shown[0]) - start) / 1e6)
    return (name, times, unit, goal, False)


def peak_memory(rows, goal):
    """Peak memory of a process holding a record file of `rows` rows, one
    process per run. gui_hold builds the program's own window (simulated
    tester attached), loads the file through the open command, paints the
    grid at its top and bottom, and reports the process's peak resident size
    (VmHWM)."""
    def measure(runs):
        name, unit = f"peak memory holding {rows:,} rows (the window, gui_hold)", "MB"
        exe = os.path.join(BUILD, "bin", "gui_hold")
        if not os.path.exists(exe):
            print(f"whole_process: {exe} not built", file=sys.stderr)
            return (name, None, unit, goal, False)
        values = []
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "records.txt")
            write_records(path, rows, separator=".")
            for _ in range(runs):
                out = subprocess.run([exe, path], cwd=tmp, env=offscreen_env(), capture_output=True,
                                     text=True, timeout=120)
                kb = dict(line.split() for line in out.stdout.splitlines() if len(line.split()) == 2)
                if out.returncode != 0 or "peak" not in kb:
                    print("whole_process: gui_hold failed: " + out.stderr, file=sys.stderr)
                    return (name, None, unit, goal, False)
                values.append(int(kb["peak"]) * 1024 / 1e6)
        print(f"whole_process: gui_hold before the load: {int(kb['before']) * 1024 / 1e6:.3g} MB",
              file=sys.stderr)
        return (name, values, unit, goal, False)
    return measure


FIGURES = [
    idle_connected,
    startup_shown,
    peak_memory(100000, 200),
    peak_memory(1000000, 200),
]


def figures(build, runs):
    global BUILD, DRUVIN
    BUILD = os.path.abspath(build)
    DRUVIN = os.path.join(BUILD, "bin", "druvin")
    return [measure(runs) for measure in FIGURES]
