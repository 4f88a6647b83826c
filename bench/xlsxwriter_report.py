"""Writes the same formatted report sheet as druvin's writer from a record
file, with Python's xlsxwriter: the peer of `druvin-cli report`.
Usage: xlsxwriter_report.py RECORDS OUT.xlsx"""
import sys

import xlsxwriter

from peer_records import read_rows, value


def main():
    data = read_rows(sys.argv[1])
    wb = xlsxwriter.Workbook(sys.argv[2], {"constant_memory": True})
    ws = wb.add_worksheet("Отчет")
    for col, width in enumerate((5, 7, 8, 10, 10)):
        ws.set_column(col, col, width)
    title = wb.add_format({"font_size": 8, "bold": True})
    header = wb.add_format({"font_size": 8, "bold": True, "text_wrap": True, "border": 1})
    cell = wb.add_format({"font_size": 8, "text_wrap": True, "border": 1})
    ws.write_string(0, 0, "Отчет от 16.12.2026", title)
    for c, text in enumerate(["№ записи", "Длина волны", "Мощность (dBm)", "Отклонение", "Итог"]):
        ws.write_string(2, c, text, header)
    for r, row in enumerate(data, 3):
        for c, text in enumerate(row):
            v = value(text) if text else None
            if v is None:
                ws.write_blank(r, c, None, cell)
            elif isinstance(v, float):
                ws.write_number(r, c, v, cell)
            else:
                ws.write_string(r, c, v, cell)
    wb.close()


main()
