"""Runs the benchmark programs and the whole commands and prints one table:
figure, median, min and max of its runs, goal and verdict. Peers are run in
the same rounds as the commands they are compared with, interleaved, and a
speed-up is the median of the ratios of the same round.

Usage: figures.py BUILD [--check] [--runs N]
With --check the exit status is 1 when a median misses its goal (or could not
be taken); the missed figures are named at the end."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import whole_process  # noqa: E402
from peer_records import write_records  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("build")
parser.add_argument("--check", action="store_true")
parser.add_argument("--runs", type=int, default=5)
ARGS = parser.parse_args()
if ARGS.runs < 5:
    parser.error("--runs: at least 5")
BUILD = os.path.abspath(ARGS.build)
BIN = os.path.join(BUILD, "bin")
CLI = os.path.join(BIN, "druvin-cli")
PY = "/usr/bin/python3"
RUNS = ARGS.runs

rows = []    # (figure, median, min, max, unit, goal text, verdict)
missed = []


def add(figure, values, unit, goal=None, at_least=False):
    """values: the figure's runs (None or empty when it could not be taken).
    Without a goal the row is a peer or a floor, shown for comparison."""
    goal_text = "" if goal is None else f"{'>=' if at_least else '<='} {goal:g} {unit}"
    if not values:
        rows.append((figure, "n/a", "", "", unit, goal_text, "MISSED" if goal is not None else ""))
        if goal is not None:
            missed.append(f"{figure}: could not be taken")
        return
    med = statistics.median(values)
    verdict = ""
    if goal is not None:
        ok = med >= goal if at_least else med <= goal
        verdict = "ok" if ok else "MISSED"
        if not ok:
            missed.append(f"{figure}: median {med:.3g} {unit}, goal {goal_text}")
    rows.append((figure, f"{med:.3g}", f"{min(values):.3g}", f"{max(values):.3g}", unit, goal_text, verdict))


def gbench(name, extra=()):
    """Every repetition of every benchmark of one program: name -> list of
    real times in ms, and fig_* counters -> list of values."""
    exe = os.path.join(BIN, name)
    if not os.path.exists(exe):
        print(f"figures: {exe} not built", file=sys.stderr)
        return {}
    with tempfile.TemporaryDirectory() as tmp:
        run = subprocess.run([exe, "--benchmark_format=json", f"--benchmark_repetitions={RUNS}", *extra],
                             cwd=tmp, capture_output=True, text=True)
    if run.returncode != 0:
        print(f"figures: {name} failed: {run.stderr[-2000:]}", file=sys.stderr)
        return {}
    result = {}
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        if b.get("error_occurred"):
            print(f"figures: {b['name']}: {b.get('error_message')}", file=sys.stderr)
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        key = b.get("run_name", b["name"]).split("/min_time")[0].split("/iterations")[0]
        key = key.split("/manual_time")[0]
        result.setdefault(key, []).append(b["real_time"] * scale)
        for k, v in b.items():
            if k.startswith("fig_"):
                result.setdefault(k, []).append(v)
    return result


def timed(argv, shell=False):
    """Wall time of one whole command in ms, process start included."""
    start = time.perf_counter()
    run = subprocess.run(argv, shell=shell, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    ms = (time.perf_counter() - start) * 1000
    if run.returncode != 0:
        raise RuntimeError(f"{argv}: exit {run.returncode}: {run.stderr.decode()[-500:]}")
    return ms


def peak_mb(argv):
    """Peak resident size of one whole command, in MB. The kernel counts the
    child from the fork on, so this script's own size is in every figure;
    the figure of `true` shows how much."""
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode()
    proc.stderr.close()
    if proc.returncode != 0:
        raise RuntimeError(f"{argv}: exit {proc.returncode}: {err[-500:]}")
    return usage.ru_maxrss * 1024 / 1e6


def rounds(commands):
    """Runs each command once per round, RUNS rounds, the order rotating from
    round to round so that none always runs first; name -> list of ms."""
    times = {name: [] for name in commands}
    names = list(commands)
    for i in range(RUNS):
        for name in names[i % len(names):] + names[:i % len(names)]:
            times[name].append(commands[name]())
    return times


def ratios(slow, fast):
    return [s / f for s, f in zip(slow, fast)]


def whole_commands(tmp):
    if not os.path.exists(CLI):
        print(f"figures: {CLI} not built", file=sys.stderr)
        return
    sep = ["--decimal-separator", ","]
    r100k = os.path.join(tmp, "r100k.txt")
    r1m = os.path.join(tmp, "r1m.txt")
    r1k = os.path.join(tmp, "r1k.txt")
    write_records(r100k, 100000)
    write_records(r1m, 1000000)
    write_records(r1k, 1000)
    out = os.path.join(tmp, "out.txt")
    # The report peers are given graded tables, as a user's report would be.
    g1k = os.path.join(tmp, "g1k.txt")
    g100k = os.path.join(tmp, "g100k.txt")
    for src, dst in ((r1k, g1k), (r100k, g100k)):
        subprocess.run([CLI, "grade", src, "--threshold", "-20", "-o", dst, *sep], check=True)
    xlsx = os.path.join(tmp, "out.xlsx")
    # Every record a wavelength of its own: finding a record's group must not grow with their number.
    w100k = os.path.join(tmp, "w100k.txt")
    with open(w100k, "wb") as f:
        for r in range(100000):
            f.write("".join(c + "\r\n" for c in ["", str(r + 1), str(r + 1), "-20,00"] + [""] * 7).encode("cp1251"))

    # Short tester texts, as a download writes them: -NN,NN against one threshold.
    s100k = os.path.join(tmp, "s100k.txt")
    with open(s100k, "wb") as f:
        for r in range(100000):
            power = f"-{10 + r * 7 % 51},{r * 13 % 100:02d}"
            f.write("".join(c + "\r\n" for c in ["", str(r % 1000 + 1), "1550", power] + [""] * 7).encode("cp1251"))

    def cli(*argv):
        return lambda: timed([CLI, *argv])

    def py(script, *argv):
        return lambda: timed([PY, os.path.join(HERE, script), *argv])

    try:
        t = rounds({
            "grade": cli("grade", r100k, "--threshold", "-20", "-o", out, *sep),
            "peer": py("peer_grade.py", r100k, "-20", out),
            "grade_short": cli("grade", s100k, "--threshold", "-20", "-o", out, *sep),
            "peer_short": py("peer_grade.py", s100k, "-20", out),
            "show": cli("show", r100k),
            "iconv": lambda: timed(f"iconv -f CP1251 -t UTF-8 '{r100k}' | wc -l", shell=True),
            "cp": lambda: timed(["cp", r100k, out]),
        })
        add("druvin-cli grade, 100,000 rows (whole command)", t["grade"], "ms")
        add("  peer: Python script grading the same file", t["peer"], "ms")
        add("  grade: speed-up over the Python script (paired)", ratios(t["peer"], t["grade"]), "x", 6,
            at_least=True)
        add("druvin-cli grade, 100,000 rows of short tester texts -NN,NN (whole command)", t["grade_short"], "ms")
        add("  peer: Python script grading the same file", t["peer_short"], "ms")
        add("  grade short texts: speed-up over the Python script (paired)",
            ratios(t["peer_short"], t["grade_short"]), "x", 6, at_least=True)
        add("  floor: cp of the same file", t["cp"], "ms")
        add("druvin-cli show, 100,000 rows (whole command)", t["show"], "ms")
        add("  floor: iconv | wc -l of the same file", t["iconv"], "ms")
        add("  show: times the iconv floor (paired)", ratios(t["show"], t["iconv"]), "x")

        t = rounds({
            "ours": cli("report", g1k, "-o", xlsx, *sep),
            "openpyxl": py("openpyxl_report.py", g1k, xlsx),
            "xlsxwriter": py("xlsxwriter_report.py", g1k, xlsx),
        })
        add("druvin-cli report, 1000 graded rows (whole command)", t["ours"], "ms", 40)
        add("  peer: openpyxl, same file", t["openpyxl"], "ms")
        add("  peer: Python xlsxwriter, same file", t["xlsxwriter"], "ms")
        # At 1000 rows the whole command is mostly process start and the workbook
        # library's own start (libcrypto's relocations), not our writing: 12x
        # beside the 40 ms bound; the 100,000-row ratio below is the writer's.
        add("  report 1000: speed-up over openpyxl (paired)", ratios(t["openpyxl"], t["ours"]), "x", 12,
            at_least=True)
        add("  report 1000: speed-up over Python xlsxwriter (paired)", ratios(t["xlsxwriter"], t["ours"]), "x")

        t = rounds({
            "ours": cli("report", g100k, "-o", xlsx, *sep),
            "openpyxl": py("openpyxl_report.py", g100k, xlsx),
            "xlsxwriter": py("xlsxwriter_report.py", g100k, xlsx),
        })
        add("druvin-cli report, 100,000 graded rows (whole command)", t["ours"], "ms")
        add("  peer: openpyxl, same file", t["openpyxl"], "ms")
        add("  peer: Python xlsxwriter, same file", t["xlsxwriter"], "ms")
        add("  report 100,000: speed-up over openpyxl (paired)", ratios(t["openpyxl"], t["ours"]), "x", 10,
            at_least=True)
        add("  report 100,000: speed-up over Python xlsxwriter (paired)", ratios(t["xlsxwriter"], t["ours"]),
            "x")

        pdf = os.path.join(tmp, "out.pdf")
        t = rounds({
            "summary1k": cli("summary", g1k, "-o", out, *sep),
            "summary100k": cli("summary", g100k, "-o", out, *sep),
            "graded100k": cli("summary", r100k, "--threshold", "-20", "-o", out, *sep),
            "distinct100k": cli("summary", w100k, "-o", out, *sep),
            "pdf1k": cli("report", g1k, "--format", "pdf", "-o", pdf, *sep),
            "pdf100k": cli("report", g100k, "--format", "pdf", "-o", pdf, *sep),
        })
        add("druvin-cli summary, 1000 graded rows (whole command)", t["summary1k"], "ms")
        add("druvin-cli summary, 100,000 graded rows (whole command)", t["summary100k"], "ms", 150)
        add("  summary 100,000 rows graded first (--threshold)", t["graded100k"], "ms")
        add("druvin-cli summary, 100,000 distinct wavelengths (whole command)", t["distinct100k"], "ms", 1000)
        add("druvin-cli report --format pdf, 1000 graded rows (whole command)", t["pdf1k"], "ms", 1000)
        add("druvin-cli report --format pdf, 100,000 graded rows (whole command)", t["pdf100k"], "ms")

        add("  floor: peak memory of `true` measured the same way", [peak_mb(["true"]) for _ in range(RUNS)],
            "MB")
        add("druvin-cli show, 1,000,000 rows: peak memory", [peak_mb([CLI, "show", r1m]) for _ in range(RUNS)],
            "MB", 100)
        add("druvin-cli grade, 1,000,000 rows: peak memory",
            [peak_mb([CLI, "grade", r1m, "--threshold", "-20", "-o", out, *sep]) for _ in range(RUNS)], "MB")
    except (RuntimeError, OSError, subprocess.CalledProcessError) as e:
        print(f"figures: whole commands: {e}", file=sys.stderr)
        add("whole commands", None, "", 0)


core = gbench("core_bench")
add("decode full block (1000 records) into the table", core.get("BM_DecodeFullBlock"), "ms", 2)
add("load 100,000-row record file", core.get("BM_LoadRecords100k"), "ms", 300)
add("save 100,000-row record file", core.get("BM_SaveRecords100k"), "ms", 200)
add("grade 100,000 rows", core.get("BM_Grade100k"), "ms", 15)
add("report, 1000 graded rows", core.get("BM_Report/1000"), "ms", 50)
add("report, 100,000 graded rows", core.get("BM_Report/100000"), "ms", 3000)

with tempfile.TemporaryDirectory() as tmp:
    whole_commands(tmp)

# The simulated tester's block on the wire: 3006 bytes at 115200 baud, 8N1.
WIRE_MS = 3006 * 10 / 115.2


def whole_download(tmp):
    """druvin-cli download of a full block from the simulated tester, as a
    user runs it (process start, the wait for a quiet line, the run kept in a
    history of its own and the record file written), in rounds with the
    program's own start-up."""
    if not os.path.exists(CLI):
        print(f"figures: {CLI} not built", file=sys.stderr)
        return
    out = os.path.join(tmp, "download.txt")
    try:
        t = rounds({
            "download": lambda: timed([CLI, "download", "--simulate", "-o", out, "--history",
                                       os.path.join(tmp, "history.sqlite")]),
            "start": lambda: timed([CLI, "download", "--help"]),
        })
    except (RuntimeError, OSError) as e:
        print(f"figures: whole download: {e}", file=sys.stderr)
        add("druvin-cli download", None, "", 0)
        return
    add("druvin-cli download --simulate, full block (whole command)", t["download"], "ms")
    add(f"  download: times the {WIRE_MS:.0f} ms wire time", [ms / WIRE_MS for ms in t["download"]], "x", 1.15)
    add("  floor: druvin-cli start-up (download --help, paired)", t["start"], "ms")


link = gbench("link_bench")
add(f"download at wire pacing: added to the {WIRE_MS:.0f} ms wire time (median of 10 each)",
    link.get("fig_download_added_ms"), "ms", 5)
with tempfile.TemporaryDirectory() as tmp:
    whole_download(tmp)
add("idle, connected, receiver polling (link alone)", link.get("fig_idle_connected_pct"), "% of a core", 2)
add("idle, searching, no device (serial backend)", link.get("fig_idle_searching_serial_pct"), "% of a core", 1)
add("idle, searching, no device (simulated tester)", link.get("fig_idle_searching_sim_pct"), "% of a core", 1)

history = gbench("history_bench")
add("history: keep one full download (1000 records) into an open history", history.get("BM_HistoryKeep"), "ms", 5)
add("  the same with opening and closing the history around it", history.get("BM_HistoryOpenKeepClose"), "ms")
add("  floor: one sync of a 4 KB write on this disk (keeping waits for one)", history.get("BM_FsyncFloor"), "ms")
add("history: list 100,000 runs", history.get("BM_HistoryList100k"), "ms", 200)
add("history: a busy bench's year (12,500 downloads of 1000 records) on disk", history.get("fig_history_year_mb"),
    "MB", 300)
add("history: summary per wavelength over that year, graded", history.get("BM_HistoryYearSummary"), "ms", 2000)
fleet = gbench("fleet_bench")
add("fleet: push 10,000 full runs (10 million records) to the central server", fleet.get("BM_FleetPush10k"), "ms",
    60000)
add("fleet: summary by day over them, on the server", fleet.get("BM_FleetSummaryByDayServer"), "ms", 2000)
add("fleet: push with nothing new against 100,000 acknowledged runs", fleet.get("BM_FleetPushNothingNew100k"), "ms",
    1000)
add("fleet: the same from the local history", fleet.get("BM_FleetSummaryByDayLocal"), "ms", 5000)

gui = gbench("gui_bench")
add("window: decode full block (1000 records) into the shown grid", gui.get("BM_WindowDecodeFullBlock"), "ms", 2)
add("window: the same, until the grid is painted", gui.get("BM_WindowDecodeFullBlockPainted"), "ms", 2)
add("window: load 100,000-row record file (open command)", gui.get("BM_WindowLoad100k"), "ms", 100)
add("window: save 100,000-row record file (save command)", gui.get("BM_WindowSave100k"), "ms", 200)
add("window: grade 100,000 rows (accept command)", gui.get("BM_WindowGrade100k"), "ms", 150)

for figure, values, unit, goal, at_least in whole_process.figures(BUILD, RUNS):
    add(figure, values, unit, goal, at_least)

width = max(len(r[0]) for r in rows)
print(f"{'figure':<{width}}  {'median':>8}  {'min':>8}  {'max':>8}  {'unit':<11}  {'goal':<18}  verdict")
for figure, med, lo, hi, unit, goal, verdict in rows:
    print(f"{figure:<{width}}  {med:>8}  {lo:>8}  {hi:>8}  {unit:<11}  {goal:<18}  {verdict}")
print(f"each figure: median, min and max of {RUNS} runs; load average at the end: "
      f"{os.getloadavg()[0]:.2f}")
if missed:
    print("\nmissed goals:")
    for m in missed:
        print("  " + m)
    if ARGS.check:
        sys.exit(1)
