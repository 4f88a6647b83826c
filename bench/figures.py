"""Runs the benchmark programs and prints one table: figure, value, goal, ratio.
A ratio below 1 meets the goal (value / goal, or goal / value for 'at least')."""
import json
import os
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1])
BIN = os.path.join(BUILD, "bin")
HERE = os.path.dirname(os.path.abspath(__file__))
rows = []


def add(figure, value, unit, goal, at_least=False):
    if value is None:
        rows.append((figure, "n/a", f"{goal} {unit}", "-"))
        return
    ratio = goal / value if at_least else value / goal
    rows.append((figure, f"{value:.3g} {unit}", f"{'>=' if at_least else '<='} {goal:g} {unit}", f"{ratio:.2f}"))


def gbench(name, extra=()):
    exe = os.path.join(BIN, name)
    if not os.path.exists(exe):
        return {}
    with tempfile.TemporaryDirectory() as tmp:
        out = subprocess.run([exe, "--benchmark_format=json", *extra], cwd=tmp,
                             capture_output=True, text=True, check=True).stdout
    result = {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        key = b["name"].split("/min_time")[0]
        result[key] = b.get("median_ms", b["real_time"] * scale)
        for k, v in b.items():
            if k.startswith("fig_"):
                result[k] = v
    return result


core = gbench("core_bench")
add("decode full block (1000 records) into the table", core.get("BM_DecodeFullBlock"), "ms", 2)
add("load 100,000-row record file", core.get("BM_LoadRecords100k"), "ms", 300)
add("save 100,000-row record file", core.get("BM_SaveRecords100k"), "ms", 200)
add("grade 100,000 rows", core.get("BM_Grade100k"), "ms", 150)
add("report, 1000 rows", core.get("BM_Report/1000"), "ms", 50)
add("report, 100,000 rows", core.get("BM_Report/100000"), "ms", 3000)

with tempfile.TemporaryDirectory() as tmp:
    py = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "openpyxl_report.py"), "100000",
                         os.path.join(tmp, "o.xlsx")], capture_output=True, text=True, check=True)
    openpyxl_ms = float(py.stdout.strip())
ours = core.get("BM_Report/100000")
add("report 100,000 rows: speed-up over openpyxl", openpyxl_ms / ours if ours else None, "x", 10,
    at_least=True)

link = gbench("link_bench")
add("download at wire pacing: added to the 261 ms wire time (median of 10)", link.get("fig_download_added_ms"),
    "ms", 5)
add("idle, connected, receiver polling (link alone)", link.get("fig_idle_connected_pct"), "% of a core", 2)
add("idle, searching, no device (serial backend)", link.get("fig_idle_searching_serial_pct"), "% of a core", 1)
add("idle, searching, no device (simulated tester)", link.get("fig_idle_searching_sim_pct"), "% of a core", 1)

gui = gbench("gui_bench")
add("window: decode full block (1000 records) into the shown grid", gui.get("BM_WindowDecodeFullBlock"), "ms", 2)
add("window: the same, until the grid is painted", gui.get("BM_WindowDecodeFullBlockPainted"), "ms", 2)
add("window: load 100,000-row record file (open command)", gui.get("BM_WindowLoad100k"), "ms", 300)
add("window: save 100,000-row record file (save command)", gui.get("BM_WindowSave100k"), "ms", 200)
add("window: grade 100,000 rows (accept command)", gui.get("BM_WindowGrade100k"), "ms", 150)

whole = os.path.join(HERE, "whole_process.py")
if os.path.exists(whole):
    out = subprocess.run(["/usr/bin/python3", whole, BUILD], capture_output=True, text=True)
    sys.stderr.write(out.stderr)
    for line in out.stdout.splitlines():
        figure, value, unit, goal, at_least = line.split("\t")
        add(figure, float(value) if value != "n/a" else None, unit, float(goal), at_least == "1")

width = max(len(r[0]) for r in rows)
print(f"{'figure':<{width}}  {'value':>12}  {'goal':>14}  ratio")
for figure, value, goal, ratio in rows:
    print(f"{figure:<{width}}  {value:>12}  {goal:>14}  {ratio}")
