"""Writes certificates with certificate_writer and reads them back with
poppler's tools: the text a reader finds (every power as the records write
it, Cyrillic verdicts, page numbers, the header on every page) and the fonts
(embedded and subset). Also summaries of a file long enough to come in batches.

Hostile data too: scales at the doubles' limits finish, many wavelengths
leave no text over other text or off the page (word boxes read back with
pdftotext -bbox), and SOURCE_DATE_EPOCH makes druvin-cli's reports
byte-identical.

Usage: check_certificates.py CERTIFICATE_WRITER SUMMARY_WRITER DRUVIN_CLI [unittest arguments]
"""
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import time
import unittest
from fractions import Fraction

WRITER = None
SUMMARY = None
CLI = None

OPERATOR = "Иванов И. И."
DATE = "16.12.2026 14:05"
HEADERS = ["№ записи", "Длина волны", "Мощность (dBm)", "Отклонение", "Итог"]
# A kept run's facts, as --trace takes them: label and value.
TRACE = [("Прогон", "0f6c2a4e-1d2b-4c3a-9e8f-7a6b5c4d3e2f"), ("Тестер", "FT232R USB UART"),
         ("Заводской номер", "A10K3ZQ1"), ("Стенд", "bench-7"), ("Время измерения", "15.12.2026 09:41:07 +03:00"),
         ("Программа", "druvin-cli 1.4.0")]
RULE = ("Запись проходит, если мощность не ниже порога своей длины волны (отклонение ≥ 0). "
        "Записи без мощности и выше 5 dBm («>5») не оцениваются.")
NOT_GRADED = "Записи не оценивались: пороги не заданы."
GRADED_BEFORE = "Оценки взяты из записей как есть, без порогов: запись проходит, если её отклонение ≥ 0."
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


def run(*args, timeout=600, env=None):
    return subprocess.run(list(args), capture_output=True, timeout=timeout, env=env)


def pdf_text(path, page=None):
    pages = ["-f", str(page), "-l", str(page)] if page else []
    # In the order the page draws its text, the blanks it holds kept.
    result = run("pdftotext", "-raw", "-enc", "UTF-8", *pages, path, "-")
    assert result.returncode == 0, result.stderr
    return result.stdout.decode("utf-8")


def word_boxes(path):
    """Per page: (width, height, [(xMin, yMin, xMax, yMax, word)])."""
    result = run("pdftotext", "-bbox", path, "-")
    assert result.returncode == 0, result.stderr
    html = result.stdout.decode("utf-8")
    pages = []
    for page in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', html, re.S):
        words = [(float(a), float(b), float(c), float(d), w) for a, b, c, d, w in re.findall(
            r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>',
            page.group(3))]
        pages.append((float(page.group(1)), float(page.group(2)), words))
    return pages


def text_faults(path):
    """Words off the page and pairs of words drawn over each other."""
    faults = []
    for number, (width, height, words) in enumerate(word_boxes(path), 1):
        faults += [(number, "off the page", w) for w in words
                   if w[0] < 0 or w[1] < 0 or w[2] > width or w[3] > height]
        words.sort()
        for i, a in enumerate(words):
            for b in words[i + 1:]:
                if b[0] >= a[2]:
                    break
                if min(a[3], b[3]) > max(a[1], b[1]):
                    faults.append((number, a, b))
    return faults


def flat(text):
    """The text with every run of blanks one space: wrapped lines joined."""
    return " ".join(text.split())


def page_count(path):
    info = run("pdfinfo", path).stdout.decode()
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


class Certificate(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def write(self, rows, sep, *thresholds, name="out.pdf", trace=None):
        source = os.path.join(self.dir, "records.txt")
        with open(source, "wb") as f:
            f.write(records(rows))
        out = os.path.join(self.dir, name)
        traced = ["--trace", *trace] if trace is not None else []
        result = run(WRITER, *traced, source, out, sep, OPERATOR, *thresholds, timeout=120)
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

    def test_trace_decision_rule_and_thresholds(self):
        rows = measured(12, ".", 8)
        traced = [value for _, value in TRACE]
        # (trace values, thresholds, rows, words that must appear, words that must not)
        cases = [
            (traced, ["-20", "1550=-22", "1310=-25"], rows,
             [RULE, "Пороги 1310 нм: -25 dBm 1550 нм: -22 dBm прочие: -20 dBm"], [NOT_GRADED]),
            (None, ["-20"], rows, [RULE, "Пороги -20 dBm для всех длин волн"], [NOT_GRADED, "прочие"]),
            (None, ["1550=-22", "850=-20", "1310=-25", "1625=-21"], rows,
             [RULE, "Пороги 850 нм: -20 dBm 1310 нм: -25 dBm 1550 нм: -22 dBm 1625 нм: -21 dBm"],
             ["прочие", "всех длин"]),
            (None, [], rows, [NOT_GRADED], [RULE, "Пороги"]),
            # Verdicts a record file brings are counted: they are said to be its own.
            (None, [], [["", "1", "1550", "-21", "1", "Норма"]], [GRADED_BEFORE], [RULE, NOT_GRADED, "Пороги"]),
            ([""] * len(TRACE), [], rows, [NOT_GRADED], [RULE]),
        ]
        for trace, thresholds, case_rows, present, absent in cases:
            with self.subTest(trace=trace, thresholds=thresholds):
                result, out, source = self.write(case_rows, ".", *thresholds, trace=trace)
                self.assertEqual(result.returncode, 0, result.stderr)
                text = pdf_text(out)
                lines = text.splitlines()
                for fact in ["Время отчёта " + DATE, "Оператор " + OPERATOR, "Исходный файл " + source]:
                    self.assertIn(fact, lines)
                for i, (label, _) in enumerate(TRACE):
                    if trace is None:
                        self.assertNotIn(label, text)
                    else:
                        self.assertIn("%s %s" % (label, trace[i] or "–"), lines)
                for words in present:
                    self.assertIn(words, flat(text))
                for words in absent:
                    self.assertNotIn(words, flat(text))
                info = run("pdfinfo", out).stdout.decode()
                if trace and trace[0]:
                    self.assertRegex(info, r"\nSubject: +Протокол прогона %s\n" % trace[0])
                    self.assertRegex(info, r"\nKeywords: +%s\n" % trace[0])
                else:
                    self.assertNotRegex(info, r"Subject:|Keywords:")
                self.assertEqual(text_faults(out), [])
                self.check_fonts(out)

    def write_checked(self, rows, *thresholds, trace=None):
        """A certificate that must come within a minute, every word clear."""
        source = os.path.join(self.dir, "records.txt")
        with open(source, "wb") as f:
            f.write(records(rows))
        out = os.path.join(self.dir, "out.pdf")
        traced = ["--trace", *trace] if trace is not None else []
        result = run(WRITER, *traced, source, out, ".", OPERATOR, *thresholds, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(text_faults(out), [])
        return out

    def test_scales_at_the_limits_of_doubles(self):
        # Each once looped for ever: a step below the doubles' spacing, or an axis top of inf.
        cases = [
            ([["", "1", "1550", "0.3"], ["", "2", "1550", "0.30000000000000004"]], []),
            ([["", "10000000000000000", "1550", "-3"], ["", "10000000000000002", "1550", "-4"]], []),
            ([["", "1", "1550", "1.7e308"], ["", "2", "1550", "1.7e308"]], ["-20"]),
            ([["", "1", "1550", "-1.7e308"], ["", "2", "1550", "1.7e308"]], ["5"]),
            ([["", "-1.7e308", "1550", "-3"], ["", "1.7e308", "1550", "-4"]], []),
            ([["", "1", "1550", "4.9e-324"], ["", "1", "1550", "-4.9e-324"]], []),
            ([["", "1e300", "1550", "-3"], ["", "1e300", "1310", "-3"]], []),
        ]
        for rows, thresholds in cases:
            with self.subTest(rows=rows):
                self.write_checked(rows, *thresholds)

    def test_many_wavelengths_stay_legible(self):
        rnd = random.Random(5)
        long_cell = "1550-" + "x" * 80
        for count in (120, 300):
            with self.subTest(wavelengths=count):
                rows = [["", str(i), str(800 + i), "%.2f" % rnd.uniform(-40, -3)] for i in range(1, count + 1)]
                rows.append(["", str(count + 1), long_cell, "-10.00"])
                out = self.write_checked(rows, "-20", *("%d=-25" % (800 + i) for i in range(1, count, 3)))
                text = pdf_text(out)
                self.assertIn("… и ещё ", text)
                self.assertIn("не прошли (отклонение < 0)", text)
                # Cut short where drawn; the text a reader copies stays whole.
                for _, _, words in word_boxes(out):
                    for x0, _, x1, _, word in words:
                        if "xxxxxxxx" in word:
                            self.assertLess(x1 - x0, 120, word)

    def test_hostile_trace_and_many_thresholds(self):
        # Long values wrap, then end in an ellipsis; control bytes show as blanks; the
        # thresholds of many wavelengths, at the ends of their ranges, flow onto more pages.
        trace = ["r" * 500, "Тестер " * 80, "\x01\x1b[31m" + "9" * 200, "стенд\tс\x7fтабом", " \x01\x7f ",
                 "druvin-cli " + "1." * 150]
        own = ["1=-60", "2147483647=5"] + ["%d=-%d" % (900 + i, i % 61) for i in range(600)]
        out = self.write_checked(measured(30, ".", 9), "5", *own, trace=trace)
        text = pdf_text(out)
        self.assertNotIn("\x1b", text)
        self.assertIn("стенд с табом", text)
        self.assertIn("Время измерения –", text.splitlines())
        self.assertIn("Заводской номер [31m999", text)
        # The list goes on over the page, named again there.
        self.assertTrue(pdf_text(out, 2).startswith("Пороги "))
        self.assertIn("прочие: 5 dBm", flat(text))
        for threshold in own:
            nm, value = threshold.split("=")
            self.assertIn("%s нм: %d dBm" % (nm, int(value)), flat(text))
        self.assertGreaterEqual(page_count(out), 3)
        # A value takes three lines at most, broken with no hyphen added: the
        # text a reader copies stays whole.
        _, _, words = word_boxes(out)[0]
        broken = [w[4] for w in words if w[4].startswith("rrrr")]
        self.assertEqual(len(broken), 3)
        self.assertEqual("".join(broken), "r" * 500)
        self.check_fonts(out)

    def test_few_records_have_whole_record_ticks(self):
        for count in range(1, 5):
            with self.subTest(records=count):
                out = self.write_checked([["", str(i), "1550", "-1%d.25" % i] for i in range(1, count + 1)])
                _, _, words = word_boxes(out)[0]
                # The chart's record title is above the records table's.
                title = min((w for w in words if w[4] == "№"), key=lambda w: w[1])
                ticks = [w[4] for w in words if title[1] - 15 <= w[1] and w[3] <= title[1] + 0.5]
                self.assertTrue(all(re.fullmatch(r"\d+", t) for t in ticks), ticks)
                self.assertLessEqual({str(i) for i in range(1, count + 1)}, set(ticks))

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


class SourceDateEpoch(unittest.TestCase):
    """druvin-cli's reports dated by SOURCE_DATE_EPOCH, the same bytes each time."""

    def report(self, directory, name, epoch, fmt):
        out = os.path.join(directory, name)
        env = dict(os.environ, SOURCE_DATE_EPOCH=epoch)
        result = run(CLI, "report", os.path.join(directory, "records.txt"), "--format", fmt, "-o", out,
                     "--threshold", "-20", timeout=120, env=env)
        return result, out

    def test_reports_repeat_byte_for_byte(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "records.txt"), "wb") as f:
                f.write(records(measured(40, ".", 6)))
            for fmt in ("pdf", "xlsx"):
                with self.subTest(format=fmt):
                    first, a = self.report(d, "a." + fmt, "1700000000", fmt)
                    self.assertEqual(first.returncode, 0, first.stderr)
                    time.sleep(1.1)
                    second, b = self.report(d, "b." + fmt, "1700000000", fmt)
                    self.assertEqual(second.returncode, 0, second.stderr)
                    with open(a, "rb") as fa, open(b, "rb") as fb:
                        self.assertTrue(fa.read() == fb.read(), "%s and %s differ" % (a, b))
            info = run("pdfinfo", os.path.join(d, "a.pdf")).stdout.decode()
            self.assertRegex(info, r"CreationDate:\s+Tue Nov 14 22:13:20 2023 UTC")
            self.assertRegex(info, r"ModDate:\s+Tue Nov 14 22:13:20 2023 UTC")
            self.assertIn("22:13 UTC", pdf_text(os.path.join(d, "a.pdf")))
            core = subprocess.run(["unzip", "-p", os.path.join(d, "a.xlsx"), "docProps/core.xml"],
                                  capture_output=True, check=True).stdout.decode()
            self.assertIn(">2023-11-14T22:13:20Z<", core)

    def test_bad_values_are_refused_before_writing(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "records.txt"), "wb") as f:
                f.write(records(measured(3, ".", 7)))
            for value in ["abc", "-1", "1.5", " 1", "1e9", "253402300800", "9" * 30, "1\x1b]0;x"]:
                with self.subTest(value=value):
                    result, out = self.report(d, "bad.pdf", value, "pdf")
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(b"SOURCE_DATE_EPOCH", result.stderr)
                    self.assertNotIn(b"\x1b", result.stderr)
                    self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    WRITER = sys.argv[1]
    SUMMARY = sys.argv[2]
    CLI = sys.argv[3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
