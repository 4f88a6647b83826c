"""Reads the shown columns 1..5 of a record file (Windows-1251, 11 lines per
record) for the report peers, and turns number texts into numbers as the
report does."""


WAVES = ("850", "1300", "1310", "1490", "1550", "1625")


def write_records(path, count, separator=","):
    """A record file of `count` ungraded records, the benchmarks' input."""
    with open(path, "wb") as f:
        for r in range(count):
            cells = ["", str(r % 1000 + 1), WAVES[r % 6], f"-{r % 60}{separator}{r % 100:02d}"] + [""] * 7
            f.write("".join(c + "\r\n" for c in cells).encode("cp1251"))


def read_rows(path):
    lines = open(path, encoding="cp1251", newline="").read().split("\r\n")
    return [lines[i + 1:i + 6] for i in range(0, len(lines) - 10, 11)]


def value(text):
    try:
        return float(text.replace(",", "."))
    except ValueError:
        return text


WIDTHS = (5, 7, 8, 10, 10)
SHEET = "Отчет"
TITLE = "Отчет от 16.12.2026"
HEADERS = ("№ записи", "Длина волны", "Мощность (dBm)", "Отклонение", "Итог")
LINE_HEIGHT = 11.25


def wrapped_lines(text, width, bold):
    """Lines a text takes wrapped in its column, estimated as druvin's report
    does, so that the peers give every row the same height."""
    glyph, blank, room = (0.85 if bold else 0.78), 0.4, width + 0.5
    lines, x, word = 1, 0.0, 0.0

    def place(lines, x, word):
        if word <= 0:
            return lines, x
        if x > 0 and x + word > room:
            lines, x = lines + 1, 0.0
        while word > room:
            lines, word = lines + 1, word - room
        return lines, x + word

    for ch in text:
        if ch in " \t\n":
            lines, x = place(lines, x, word)
            word = 0.0
            if ch == "\n":
                lines, x = lines + 1, 0.0
            else:
                x += blank
        else:
            word += glyph
    lines, x = place(lines, x, word)
    return lines


def row_height(texts, bold=False):
    """The height druvin's report gives a row: numbers never wrap."""
    lines = max([1] + [wrapped_lines(t, w, bold) for t, w in zip(texts, WIDTHS) if isinstance(t, str)])
    return min(LINE_HEIGHT * lines, 409)
