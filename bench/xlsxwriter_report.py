"""Writes the same formatted report sheet as druvin's writer from a record
file, with Python's xlsxwriter: the peer of `druvin-cli report`.
Usage: xlsxwriter_report.py RECORDS OUT.xlsx"""
import sys

import xlsxwriter

from peer_records import HEADERS, SHEET, TITLE, WIDTHS, read_rows, row_height, value


def main():
    data = read_rows(sys.argv[1])
    wb = xlsxwriter.Workbook(sys.argv[2], {"constant_memory": True})
    ws = wb.add_worksheet(SHEET)
    for col, width in enumerate(WIDTHS):
        ws.set_column(col, col, width)
    title = wb.add_format({"font_size": 8, "bold": True})
    header = wb.add_format({"font_size": 8, "bold": True, "text_wrap": True, "border": 1})
    cell = wb.add_format({"font_size": 8, "text_wrap": True, "border": 1})
    # Each row carries its format and height, as in druvin's report.
    header_row = wb.add_format({"font_size": 8, "bold": True, "text_wrap": True})
    cell_row = wb.add_format({"font_size": 8, "text_wrap": True})
    ws.set_row(0, row_height([]), title)
    ws.write_string(0, 0, TITLE, title)

    ws.set_row(2, row_height(HEADERS, bold=True), header_row)
    for c, text in enumerate(HEADERS):
        ws.write_string(2, c, text, header)
    for r, row in enumerate(data, 3):
        values = [value(text) if text else None for text in row]
        ws.set_row(r, row_height(values), cell_row)
        for c, v in enumerate(values):
            if v is None:
                ws.write_blank(r, c, None, cell)
            elif isinstance(v, float):
                ws.write_number(r, c, v, cell)
            else:
                ws.write_string(r, c, v, cell)
    wb.close()


main()
