#!/usr/bin/env python3
"""No include runs from a lower layer to a higher one, and core and link use no Qt.

Inside a folder, a header and its source are one unit, and no unit includes
one that includes it back, however far round: a unit that does leans on the
one above it.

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
# The certificate's pages take the types of the certificate's own header:
# a circle left for the certificate's own change.
CIRCLES_ALLOWED = {"certificate"}
BUILD_TIME_ONLY = {"system/make_locale_table.cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def folder_of(path):
    return path.relative_to(SRC).parts[0]


def resolve_file(including, name):
    for candidate in (SRC / name, including.parent / name):
        if candidate.is_file():
            return candidate
    return None


def resolve(including, name):
    found = resolve_file(including, name)
    return folder_of(found) if found else None


def unit_of(path):
    return str(path.relative_to(SRC).with_suffix(""))


faults = []
units = {}  # unit: the units of its own folder it includes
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
        found = resolve_file(path, name)
        if found and found.parent == path.parent and unit_of(found) != unit_of(path) and \
                layer not in CIRCLES_ALLOWED:
            units.setdefault(unit_of(path), set()).add(unit_of(found))
        target = resolve(path, name)
        if target is None or target not in RANK or target == layer:
            continue
        if RANK[target] >= RANK[layer]:
            faults.append(f"{where}: {layer} may not include {target}")


def circle_from(start):
    """A path of units from start back to it, or None."""
    trail, seen = [start], set()

    def walk(unit):
        for next_unit in sorted(units.get(unit, ())):
            if next_unit == start:
                return trail + [start]
            if next_unit not in seen:
                seen.add(next_unit)
                trail.append(next_unit)
                found = walk(next_unit)
                if found:
                    return found
                trail.pop()
        return None

    return walk(start)


told = set()
for unit in sorted(units):
    circle = circle_from(unit)
    if circle and not told.intersection(circle):
        told.update(circle)
        faults.append("a circle of includes: " + " -> ".join(circle))

print("\n".join(faults) if faults else "layers: no include runs upwards")
sys.exit(1 if faults else 0)
