"""Reads the report workbooks written by report_tests back and checks their
layout and cells. Usage: check_workbooks.py FOLDER"""
import os
import re
import sys

import openpyxl

DATE = "16.12.2026"
HEADERS = ["№ записи", "Длина волны", "Мощность (dBm)", "Отклонение", "Итог"]
# What the file stores for the widths 5, 7, 8, 10 and 10.
WIDTHS = {"A": 5.7109375, "B": 7.7109375, "C": 8.7109375, "D": 10.7109375, "E": 10.7109375}
BLACK = "FF000000"
# Row heights in points: a line of 8-point text takes 11.25. Rows whose text
# wraps must be tall enough to show it all; 409 is the largest row height.
LINE = 11.25
TALL_ROWS = {
    "texts.xlsx": {7: (409, 409), 9: (4 * LINE, 5 * LINE)},
    "escapes.xlsx": {4: (LINE, 2 * LINE)},
}


class N(float):
    """An expected number (a str is an expected text, None an empty cell)."""


GRADED = [
    [N(1), N(1310), N(-12.34), N(2.66), "Норма"],
    [N(2), N(1550), ">5", None, None],
    [N(3), N(1550), N(-45.5), N(-30.5), "Брак"],
]

CASES = {
    "graded_dot.xlsx": GRADED,
    "graded_comma.xlsx": GRADED,
    "cleared.xlsx": [[None] * 5],
    "texts.xlsx": [
        ["=1+1", "@SUM(A1)", "+x", "-x", "=A1"],
        [">5", "-", "+", "1.2.3", "12,5"],
        [N(7), N(3), N(0), N(1000), N(0.5)],
        ["1e999", "Норма", "\ufffd", "Ж" * 32767, " "],
        [None] * 5,
        [None, None, None, None, "Отклонение по мощности больше допустимого"],
    ],
    # As spreadsheet applications decode "_xHHHH_", each cell shows its text
    # whole and literally (see shown()).
    "escapes.xlsx": [
        ["before\0after", "\x01\x1f\t_x0000_", "_x005F_x0041_", "_x41_ _xZZZZ_", "__x0041__"],
    ],
    "rows1000.xlsx": [[N(i), N(1550), None, None, "Норма" if i % 2 else "Брак"]
                      for i in range(1, 1001)],
}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def framed(cell):
    b = cell.border
    return all(side.style == "thin" and side.color is not None and side.color.rgb == BLACK
               for side in (b.left, b.right, b.top, b.bottom))


def unframed(cell):
    b = cell.border
    return all(side.style is None for side in (b.left, b.right, b.top, b.bottom))


def looks(obj, bold, wrap):
    """Font size 8, the given boldness and wrapping (of a cell or a whole row)."""
    return obj.font.sz == 8 and bool(obj.font.b) == bold and bool(obj.alignment.wrap_text) == wrap


def same(got, want):
    if want is None:
        return got is None
    if isinstance(want, N):
        return isinstance(got, (int, float)) and not isinstance(got, bool) and got == float(want)
    return isinstance(got, str) and got == want


def shown(value):
    """A text as spreadsheet applications show it: "_xHHHH_" is the character HHHH."""
    if not isinstance(value, str):
        return value
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value)


def check_book(folder, name, rows):
    book = openpyxl.load_workbook(os.path.join(folder, name))
    check(book.sheetnames == ["Отчет"], f"{name}: sheets {book.sheetnames}")
    ws = book.worksheets[0]
    where = lambda ref: f"{name} {ref}"

    title = ws["A1"]
    check(title.value == "Отчет от " + DATE, where(f"A1 is {title.value!r}"))
    check(looks(title, True, False) and unframed(title), where("A1 format"))
    check(looks(ws.row_dimensions[1], True, False), where("row 1 format"))
    check(all(c.value is None for c in ws[1][1:]), where("row 1 holds more than the title"))
    check(not ws.row_dimensions[2].customFormat and all(c.value is None for c in ws[2]),
          where("row 2 not empty"))

    check(ws.row_dimensions[1].height == LINE, where(f"row 1 height {ws.row_dimensions[1].height}"))
    check(looks(ws.row_dimensions[3], True, True), where("row 3 format"))
    check(ws.row_dimensions[3].height == 2 * LINE, where(f"row 3 height {ws.row_dimensions[3].height}"))
    for cell, text in zip(ws[3], HEADERS):
        check(cell.value == text, where(f"{cell.coordinate} is {cell.value!r}"))
        check(looks(cell, True, True) and framed(cell), where(f"{cell.coordinate} format"))

    for col, width in WIDTHS.items():
        got = ws.column_dimensions[col].width
        check(got == width, where(f"column {col} width {got}"))

    check(ws.max_row == 3 + len(rows), where(f"last row {ws.max_row}"))
    check(ws.max_column == 5, where(f"last column {ws.max_column}"))
    for i, want in enumerate(rows, start=1):
        r = 3 + i
        check(looks(ws.row_dimensions[r], False, True), where(f"row {r} format"))
        low, high = TALL_ROWS.get(name, {}).get(r, (LINE, LINE))
        height = ws.row_dimensions[r].height
        check(height is not None and low <= height <= high, where(f"row {r} height {height}"))
        for cell, value in zip(ws[r], want):
            check(same(shown(cell.value), value),
                  where(f"{cell.coordinate} is {cell.value!r}, expected {value!r}"))
            check(looks(cell, False, True) and framed(cell), where(f"{cell.coordinate} format"))

    check(all(c.data_type != "f" for row in ws.iter_rows() for c in row), where("holds a formula"))


def main():
    folder = sys.argv[1]
    for name, rows in CASES.items():
        check_book(folder, name, rows)
    for f in failures[:50]:
        print(f)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print(f"{len(CASES)} workbooks as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
