"""Writes the same formatted report sheet as druvin's writer from a record
file, with openpyxl: the peer of `druvin-cli report`.
Usage: openpyxl_report.py RECORDS OUT.xlsx"""
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

from peer_records import HEADERS, SHEET, TITLE, WIDTHS, read_rows, row_height, value


def main():
    data = read_rows(sys.argv[1])
    wb = Workbook(write_only=False)
    ws = wb.active
    ws.title = SHEET
    for col, width in zip("ABCDE", WIDTHS):
        ws.column_dimensions[col].width = width
    thin = Side(style="thin", color="000000")
    border = Border(left=thin, right=thin, top=thin, bottom=thin)
    bold8 = Font(size=8, bold=True)
    plain8 = Font(size=8)
    wrap = Alignment(wrap_text=True)
    # Each row carries its format and height, as in druvin's report.
    ws.cell(1, 1, TITLE).font = bold8
    ws.row_dimensions[1].font, ws.row_dimensions[1].height = bold8, row_height([])
    for c, text in enumerate(HEADERS, 1):
        cell = ws.cell(3, c, text)
        cell.font, cell.alignment, cell.border = bold8, wrap, border
    dims = ws.row_dimensions[3]
    dims.font, dims.alignment, dims.height = bold8, wrap, row_height(HEADERS, bold=True)
    for i, row in enumerate(data, 4):
        values = [value(text) if text else None for text in row]
        for c, v in enumerate(values, 1):
            cell = ws.cell(i, c, v)
            cell.font, cell.alignment, cell.border = plain8, wrap, border
        dims = ws.row_dimensions[i]
        dims.font, dims.alignment, dims.height = plain8, wrap, row_height(values)
    wb.save(sys.argv[2])


main()
