"""The window's report on a Russian desktop: the C library's ru_RU.UTF-8
locale (decimal comma) generated into a private LOCPATH, the window's own
report command run under it, and the workbook read back.

Usage: russian_report.py WINDOW_OUTPUTS
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

import openpyxl

WINDOW_OUTPUTS = None

# Columns 1..5 as the grid shows them: numbers with the desktop's comma, and
# texts that must stay texts (a dot is no separator here, ">5" is over range).
ROWS = [
    ["1", "1310", "-5,13", "-12,34", "Брак"],
    ["2", "1550", "-0,5", "4,5", "Норма"],
    ["3", "850", ">5", "", ""],
    ["4", "1625", "-60,51", "0,01", "Норма"],
    ["5", "1310", "-5.13", "", ""],
]


def records(rows):
    out = []
    for row in rows:
        for cell in [""] + row + [""] * 5:
            out.append(cell.encode("cp1251") + b"\r\n")
    return b"".join(out)


def number(text):
    """The grid's text as a number, read with ',' as the separator; None for a text."""
    if not re.fullmatch(r"-?\d+(,\d+)?", text):
        return None
    return float(text.replace(",", "."))


class RussianDesktopReport(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name
        self.locales = os.path.join(self.dir, "locales")
        os.mkdir(self.locales)
        made = subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8",
                               os.path.join(self.locales, "ru_RU.UTF-8")],
                              capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
        self.env.update(LOCPATH=self.locales, LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8",
                        TMPDIR=self.dir, QT_QPA_PLATFORM="offscreen")
        # Without a real decimal comma in the C library this test shows nothing.
        probe = subprocess.run(
            ["/usr/bin/python3", "-c",
             "import locale; locale.setlocale(locale.LC_ALL, ''); "
             "print(locale.localeconv()['decimal_point'])"],
            env=self.env, capture_output=True, text=True)
        self.assertEqual(probe.stdout.strip(), ",", probe.stderr)

    def tearDown(self):
        self._tmp.cleanup()

    def test_numbers_in_the_workbook_do_not_take_the_locale_comma(self):
        path = os.path.join(self.dir, "rec.txt")
        with open(path, "wb") as f:
            f.write(records(ROWS))
        run = subprocess.run([WINDOW_OUTPUTS, "report", path], env=self.env,
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        report = re.search(r"^report (.+)$", run.stdout, re.M).group(1)

        with zipfile.ZipFile(report) as book:
            for name in book.namelist():
                if not name.endswith(".xml"):
                    continue
                xml = book.read(name).decode("utf-8")
                self.assertNotRegex(xml, r"<v>[^<]*,", name)
                self.assertNotRegex(xml, r'="-?\d+,\d+"', name)

        sheet = openpyxl.load_workbook(report).active
        for i, row in enumerate(ROWS):
            for c, text in enumerate(row):
                value = sheet.cell(row=4 + i, column=1 + c).value
                with self.subTest(row=i + 1, column=c + 1, text=text):
                    expected = number(text)
                    if expected is None:
                        self.assertEqual(value if value is not None else "", text)
                    else:
                        self.assertIsInstance(value, (int, float))
                        self.assertAlmostEqual(value, expected, places=12)
        # The layout's own numbers (widths, heights) read back as numbers too.
        self.assertGreater(sheet.column_dimensions["A"].width, 5)
        self.assertGreater(sheet.row_dimensions[4].height, 11)


if __name__ == "__main__":
    WINDOW_OUTPUTS = sys.argv.pop(1)
    unittest.main()
