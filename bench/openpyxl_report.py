"""Writes the same formatted report sheet as druvin's writer from a record
file, with openpyxl: the peer of `druvin-cli report`.
Usage: openpyxl_report.py RECORDS OUT.xlsx"""
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

from peer_records import read_rows, value


def main():
    data = read_rows(sys.argv[1])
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
            cell = ws.cell(i, c, value(text) if text else None)
            cell.font, cell.alignment, cell.border = plain8, wrap, border
    wb.save(sys.argv[2])


main()
