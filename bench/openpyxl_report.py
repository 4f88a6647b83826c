"""Writes the same formatted report sheet as druvin's writer, with openpyxl,
for a side-by-side figure. Usage: openpyxl_report.py ROWS OUT.xlsx"""
import sys
import time

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

WAVES = ["850", "1300", "1310", "1490", "1550", "1625"]


def rows(n):
    for r in range(n):
        yield [str(r % 1000 + 1), WAVES[r % 6], "-12,65", "", ""]


def main():
    n = int(sys.argv[1])
    out = sys.argv[2]
    data = list(rows(n))
    start = time.perf_counter()
    wb = Workbook(write_only=False)
    ws = wb.active
    ws.title = "Отчет"
    for col, width in zip("ABCDE", (5, 7, 8, 10, 10)):
        ws.column_dimensions[col].width = width
    thin = Side(style="thin", color="000000")
    border = Border(left=thin, right=thin, top=thin, bottom=thin)
    bold8 = Font(size=8, bold=True)
    plain8 = Font(size=8)
    wrap = Alignment(wrap_text=True)
    ws.cell(1, 1, "Отчет от 16.12.2026").font = bold8
    for c, text in enumerate(["№ записи", "Длина волны", "Мощность (dBm)", "Отклонение", "Итог"], 1):
        cell = ws.cell(3, c, text)
        cell.font, cell.alignment, cell.border = bold8, wrap, border
    for i, row in enumerate(data, 4):
        for c, text in enumerate(row, 1):
            value = text
            try:
                value = float(text.replace(",", "."))
            except ValueError:
                pass
            cell = ws.cell(i, c, value if text else None)
            cell.font, cell.alignment, cell.border = plain8, wrap, border
    wb.save(out)
    print(f"{(time.perf_counter() - start) * 1000:.1f}")


main()
