#!/usr/bin/env python3
"""No include runs from a lower layer to a higher one, and core and link use no Qt.

Layers, lowest first: core; link, system, certificate, report and history; link_texts
(the texts of the link's events) and fleet (the history on a central server); gui and cli (which do not include each other). A quoted include resolves against src/ (folder-qualified)
or, failing that, the including file's own folder. The system layer's table
of Qt's locale data is written by a program that runs at build time only.
"""
import pathlib
import re
import sys

SRC = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "src")
RANK = {"core": 0, "link": 1, "system": 1, "certificate": 1, "report": 1, "history": 1, "link_texts": 2, "fleet": 2, "gui": 3,
        "cli": 3}
NO_QT = {"core", "link", "system", "certificate", "report", "history", "link_texts", "fleet"}
BUILD_TIME_ONLY = {"system/make_locale_table.cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def folder_of(path):
    return path.relative_to(SRC).parts[0]


def resolve(including, name):
    for candidate in (SRC / name, including.parent / name):
        if candidate.is_file():
            return folder_of(candidate)
    return None


faults = []
for path in sorted(SRC.rglob("*")):
    if path.suffix not in (".h", ".cpp") or folder_of(path) not in RANK:
        continue
    layer = folder_of(path)
    for kind, name in INCLUDE.findall(path.read_text(encoding="utf-8")):
        where = f"{path.relative_to(SRC)}: #include {name}"
        if kind == "<":
            if layer in NO_QT and re.match(r"Q[A-Za-z]*(/|$)", name) and \
                    str(path.relative_to(SRC)) not in BUILD_TIME_ONLY:
                faults.append(f"{where}: {layer} uses no Qt")
            continue
        target = resolve(path, name)
        if target is None or target not in RANK or target == layer:
            continue
        if RANK[target] >= RANK[layer]:
            faults.append(f"{where}: {layer} may not include {target}")

print("\n".join(faults) if faults else "layers: no include runs upwards")
sys.exit(1 if faults else 0)
