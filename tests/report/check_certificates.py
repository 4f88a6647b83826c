"""Writes certificates with certificate_writer and reads them back with
poppler's tools: the text a reader finds (every power as the records write
it, Cyrillic verdicts, page numbers, the header on every page) and the fonts
(embedded and subset). Also summaries of a file long enough to come in batches.

Usage: check_certificates.py CERTIFICATE_WRITER SUMMARY_WRITER [unittest arguments]
"""
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction

WRITER = None
SUMMARY = None

OPERATOR = "Иванов И. И."
DATE = "16.12.2026 14:05"
HEADERS = ["№ записи", "Длина волны", "Мощность (dBm)", "Отклонение", "Итог"]
WAVELENGTHS = [850, 1310, 1550, 1625]


def records(rows):
    """Record file bytes: rows of up to 11 cells (UTF-8 text), Windows-1251, CR LF."""
    out = []
    for row in rows:
        for cell in list(row) + [""] * (11 - len(row)):
            out.append(cell.encode("cp1251") + b"\r\n")
    return b"".join(out)


def measured(count, sep, seed):
    """Rows of number, wavelength and a power with two decimals, every 37th over range."""
    rnd = random.Random(seed)
    rows = []
    for i in range(1, count + 1):
        power = ">5" if i % 37 == 0 else "%.2f" % rnd.uniform(-45, -3)
        rows.append(["", str(i), str(WAVELENGTHS[i % 4]), power.replace(".", sep)])
    return rows


def run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=600)


def pdf_text(path, page=None):
    pages = ["-f", str(page), "-l", str(page)] if page else []
    # In the order the page draws its text, the blanks it holds kept.
    result = run("pdftotext", "-raw", "-enc", "UTF-8", *pages, path, "-")
    assert result.returncode == 0, result.stderr
    return result.stdout.decode("utf-8")


def page_count(path):
    info = run("pdfinfo", path).stdout.decode()
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


class Certificate(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def write(self, rows, sep, *thresholds, name="out.pdf"):
        source = os.path.join(self.dir, "records.txt")
        with open(source, "wb") as f:
            f.write(records(rows))
        out = os.path.join(self.dir, name)
        result = run(WRITER, source, out, sep, OPERATOR, *thresholds)
        return result, out, source

    def check_fonts(self, path):
        lines = run("pdffonts", path).stdout.decode().splitlines()[2:]
        self.assertTrue(lines)
        for line in lines:
            # name, type (one or two words), encoding, then emb sub uni
            fields = line.split()
            self.assertEqual(fields[-5:-2], ["yes", "yes", "yes"], line)
            self.assertRegex(fields[0], r"^[A-Z]{6}\+DejaVuSans")

    def check_powers(self, text, rows):
        words = text.split()
        for row in rows:
            power = row[3]
            if power != ">5":
                self.assertIn(power, words)

    def test_small_certificate_on_one_page(self):
        rows = measured(12, ",", 1)
        result, out, source = self.write(rows, ",", "-20", "1550=-22")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(page_count(out), 1)
        text = pdf_text(out)
        for expected in ["Протокол измерений оптической мощности", OPERATOR, DATE, source, "1 / 1",
                         "Сводка по длинам волн", "порог 1550 нм: -22 dBm", "порог прочих: -20 dBm",
                         *HEADERS]:
            self.assertIn(expected, text)
        self.check_powers(text, rows)
        # The verdicts as grading wrote them, in Cyrillic; the total counts.
        verdicts = re.findall(r" (Норма|Брак)$", text, re.M)
        graded = [r for r in rows if r[3] != ">5"]
        self.assertEqual(len(verdicts), len(graded))
        failing = sum(1 for r in graded
                      if float(r[3].replace(",", ".")) < (-22 if r[2] == "1550" else -20))
        self.assertEqual(verdicts.count("Брак"), failing)
        self.check_fonts(out)

    def test_many_records_over_pages(self):
        rows = measured(1000, ".", 2)
        result, out, _ = self.write(rows, ".", "1310=-25", "850=-20", "1550=-22", "1625=-21")
        self.assertEqual(result.returncode, 0, result.stderr)
        pages = page_count(out)
        self.assertGreater(pages, 10)
        self.check_powers(pdf_text(out), rows)
        numbers = []
        for page in range(1, pages + 1):
            text = pdf_text(out, page)
            self.assertIn("%d / %d" % (page, pages), text)
            for header in HEADERS:
                self.assertIn(header, text, "page %d" % page)
            numbers += [int(n) for n in re.findall(r"^(\d+) (?:850|1310|1550|1625)(?: \S+)*$", text, re.M)]
        # Every record listed once, in order: none lost or doubled at a page break.
        self.assertEqual(numbers, list(range(1, 1001)))
        self.check_fonts(out)

    def test_ungraded_odd_cells(self):
        # Nothing graded, a power in the other separator's form is refused.
        rows = [["", "1", "1550", "-10,5"], ["", "2", "", ""], ["", "3", "1310", ">5"]]
        result, out, _ = self.write(rows, ",")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("-10,5", pdf_text(out).split())
        self.check_fonts(out)
        result, out, _ = self.write([["", "1", "1550", "-10.5"]], ",", name="bad.pdf")
        self.assertEqual(result.returncode, 1)
        self.assertIn("bad.pdf", result.stderr.decode())
        self.assertIn("row 1: '-10.5' is not a valid floating point value", result.stderr.decode())
        self.assertFalse(os.path.exists(out))

    def test_failure_names_the_file_and_leaves_it(self):
        result, out, _ = self.write(measured(3, ",", 3), ",", name="missing/out.pdf")
        self.assertEqual(result.returncode, 1)
        self.assertIn(out, result.stderr.decode())
        self.assertFalse(os.path.exists(os.path.dirname(out)))


class Summary(unittest.TestCase):
    def test_batches_add_up(self):
        # Long enough for the reader's batches; graded in memory per wavelength.
        rows = measured(60000, ".", 4)
        thresholds = {850: -20, 1310: -25}
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "records.txt")
            with open(path, "wb") as f:
                f.write(records(rows))
            result = run(SUMMARY, path, ".", "json", "-21", "850=-20", "1310=-25")
            self.assertEqual(result.returncode, 0, result.stderr)
            got = json.loads(result.stdout)
        self.assertEqual([w["wavelength_nm"] for w in got["wavelengths"]], WAVELENGTHS)
        for nm, w in zip(WAVELENGTHS, got["wavelengths"]):
            mine = [r[3] for r in rows if r[2] == str(nm)]
            values = [float(p) for p in mine if p != ">5"]
            t = thresholds.get(nm, -21)
            self.assertEqual(w["records"], len(mine))
            self.assertEqual(w["over_range"], len(mine) - len(values))
            self.assertEqual(w["graded"], len(values))
            self.assertEqual(w["pass"], sum(1 for v in values if v >= t))
            self.assertEqual(w["fail"], sum(1 for v in values if v < t))
            self.assertEqual(w["power_min_dbm"], min(values))
            self.assertEqual(w["power_max_dbm"], max(values))
            # The exact mean of the texts, rounded half away from zero to the hundredth.
            mean = sum(Fraction(p) for p in mine if p != ">5") / len(values)
            hundredths = math.floor(abs(mean) * 100 + Fraction(1, 2))
            self.assertEqual(w["power_mean_dbm"], float(Fraction(hundredths if mean >= 0 else -hundredths, 100)))
        self.assertEqual(got["total"]["records"], 60000)
        self.assertEqual(got["total"]["pass"] + got["total"]["fail"], got["total"]["graded"])


if __name__ == "__main__":
    WRITER = sys.argv[1]
    SUMMARY = sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
