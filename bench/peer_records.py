"""Reads the shown columns 1..5 of a record file (Windows-1251, 11 lines per
record) for the report peers, and turns number texts into numbers as the
report does."""


def read_rows(path):
    lines = open(path, encoding="cp1251", newline="").read().split("\r\n")
    return [lines[i + 1:i + 6] for i in range(0, len(lines) - 10, 11)]


def value(text):
    try:
        return float(text.replace(",", "."))
    except ValueError:
        return text
