"""Runs the real druvin-cli executable and checks what it writes.

Usage: cli_test.py DRUVIN_CLI [unittest arguments, e.g. a test class name]
"""
import datetime
import json
import io
import os
import re
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

CLI = None

BLOCK_LENGTH = 3006
EMPTY = 0xC8  # any wavelength code of 6 or more marks an empty slot


def make_block(slots, header=b"\x01\x02\x03\x04\x05\x06"):
    """A memory block: slots maps slot index k to (wavelength code, raw power)."""
    block = bytearray(header) + bytes([EMPTY, 0, 0]) * 1000
    for k, (code, raw) in slots.items():
        block[6 + 3 * k:9 + 3 * k] = bytes([code, raw & 0xFF, raw >> 8])
    return bytes(block)


# Slots 1, 5, 9 and 1000 hold measurements; header bytes are arbitrary.
KNOWN_BLOCK = make_block({0: (0, 0), 4: (4, 47865), 8: (5, 65535), 999: (2, 65510)},
                         header=b"\xff\x00\x80\x1a\x0d\x0a")
# Columns 1..3 of the table it decodes to, with '.' as separator.
KNOWN_ROWS = [["1", "850", "-60.51"], ["5", "1550", "-12.64"], ["9", "1625", ">5"],
              ["1000", "1310", "5"]]


def records(rows, sep="."):
    """Record file bytes: rows of up to 11 cells (UTF-8 text), Windows-1251, CR LF."""
    out = []
    for row in rows:
        cells = list(row) + [""] * (11 - len(row))
        for cell in cells:
            out.append(cell.replace(".", sep).encode("cp1251") + b"\r\n")
    return b"".join(out)


def shown(rows):
    """Rows of columns 1..5 as records() takes them, prefixed by the empty column 0."""
    return [[""] + list(r) for r in rows]


# Downloads keep their runs here, never in the user's own history.
HISTORY_FOLDER = tempfile.TemporaryDirectory()


def environment(lang="C"):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
    env["LANG"] = lang
    env["DRUVIN_HISTORY"] = os.path.join(HISTORY_FOLDER.name, "history.sqlite")
    return env


class CliCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def get(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_cli(self, *args, lang="C", timeout=120):
        return subprocess.run([CLI, *args], capture_output=True, env=environment(lang),
                              cwd=self.dir, timeout=timeout)

    def run_shell(self, script, *args):
        """Runs the shell script with $0 the program and $@ the arguments."""
        return subprocess.run(["sh", "-c", script, CLI, *args], capture_output=True, env=environment(),
                              cwd=self.dir, timeout=120)

    def assert_ok(self, result):
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stderr, b"")

    def assert_fails(self, result, *needles):
        """Exit 1 with one line on standard error holding every needle."""
        err = result.stderr.decode()
        self.assertEqual(result.returncode, 1, err)
        self.assertTrue(err.startswith("druvin-cli: ") and err.endswith("\n"), err)
        self.assertEqual(err.count("\n"), 1, err)
        for needle in needles:
            self.assertIn(needle, err)
        return err

    def assert_usage(self, result, *needles):
        err = result.stderr.decode()
        self.assertEqual(result.returncode, 2, err)
        self.assertIn("druvin-cli show RECORDS [--all]", err)
        for needle in needles:
            self.assertIn(needle, err.splitlines()[0])

    def assert_files(self, *names):
        """The folder holds exactly these files: nothing half-written is left."""
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names))


class DecodeTest(CliCase):
    def test_known_block_with_each_separator(self):
        block = self.put("block.bin", KNOWN_BLOCK)
        cases = [  # (options, LANG, separator expected)
            ([], "C", "."),
            ([], "ru_RU.UTF-8", ","),
            ([], "en_US.UTF-8", "."),
            (["--decimal-separator", ","], "C", ","),
            (["--decimal-separator=."], "ru_RU.UTF-8", "."),
        ]
        for options, lang, sep in cases:
            with self.subTest(options=options, lang=lang):
                self.assert_ok(self.run_cli("decode", block, "-o", "out.txt", *options, lang=lang))
                self.assertEqual(self.get("out.txt"), records(shown(KNOWN_ROWS), sep))

    def test_block_without_measurements_gives_one_blank_row(self):
        block = self.put("block.bin", make_block({}))
        self.assert_ok(self.run_cli("decode", block, "-o", "out.txt"))
        self.assertEqual(self.get("out.txt"), b"\r\n" * 11)

    def test_wrong_size_names_file_and_size_and_keeps_previous_output(self):
        previous = self.put("out.txt", b"previous\r\n")
        for size in (0, BLOCK_LENGTH - 1, BLOCK_LENGTH + 1):
            with self.subTest(size=size):
                self.put("block.bin", KNOWN_BLOCK[:size] + b"\0" * max(0, size - BLOCK_LENGTH))
                err = self.assert_fails(self.run_cli("decode", "block.bin", "-o", previous),
                                        '"block.bin"', str(size), "3006")
                self.assertIn(f"{size} bytes", err)
                self.assertEqual(self.get("out.txt"), b"previous\r\n")
                self.assert_files("block.bin", "out.txt")

    def test_file_errors_name_the_file(self):
        self.put("block.bin", KNOWN_BLOCK)
        self.assert_fails(self.run_cli("decode", "missing.bin", "-o", "out.txt"),
                          '"missing.bin"', "No such file")
        self.assert_fails(self.run_cli("decode", "block.bin", "-o", "no/such/dir/out.txt"),
                          '"no/such/dir/out.txt"', "No such file")
        self.assert_files("block.bin")


class ShowTest(CliCase):
    # Lines end in LF alone; one cell holds a lone CR (dropped); a Windows-1251
    # verdict; Ctrl-Z ends the file inside the second row, whose other cells
    # read as empty.
    ODD_FILE = (b"\n1\n850\n-1.5\n3.5\n" + "Норма".encode("cp1251") + b"\nh6\nh7\nh8\nh9\nh10\n"
                + b"x\r\n5\na\rb\r\n\x1a-7\nignored\n")

    def test_odd_line_ends_and_ctrl_z(self):
        result = self.run_cli("show", self.put("r.txt", self.ODD_FILE))
        self.assert_ok(result)
        self.assertEqual(result.stdout.decode(),
                         "1\t850\t-1.5\t3.5\tНорма\n"
                         "5\tab\t\t\t\n")
        result = self.run_cli("show", "r.txt", "--all")
        self.assert_ok(result)
        self.assertEqual(result.stdout.decode(),
                         "\t1\t850\t-1.5\t3.5\tНорма\th6\th7\th8\th9\th10\n"
                         "x\t5\tab" + "\t" * 8 + "\n")

    def test_words_after_double_dash_are_operands(self):
        self.put("-r.txt", records(shown([["1", "850", "-1,5"]])))
        for args in (["show", "--", "-r.txt"], ["show", "--all", "--", "-r.txt"]):
            with self.subTest(args=args):
                result = self.run_cli(*args)
                self.assert_ok(result)
                self.assertIn("850", result.stdout.decode())
        result = self.run_cli("show", "--", "-r.txt", "--all")
        self.assert_usage(result, "got 2")

    def test_dash_reads_standard_input_and_writes_standard_output(self):
        graded = subprocess.run([CLI, "grade", "-", "--threshold", "0", "-o", "-"], input=self.ODD_FILE,
                                capture_output=True, env=environment(), cwd=self.dir, timeout=60)
        self.assert_ok(graded)
        shown = subprocess.run([CLI, "show", "-"], input=graded.stdout, capture_output=True,
                               env=environment(), cwd=self.dir, timeout=60)
        self.assert_ok(shown)
        self.assertEqual(shown.stdout.decode(), "1\t850\t-1.5\t-1.5\tБрак\n5\tab\t\t\t\n")
        self.assert_files()

    def test_empty_file_is_one_blank_row(self):
        result = self.run_cli("show", self.put("r.txt", b""))
        self.assert_ok(result)
        self.assertEqual(result.stdout, b"\t\t\t\t\n")

    def test_missing_file(self):
        self.assert_fails(self.run_cli("show", "missing.txt"), '"missing.txt"', "No such file")


class TerminalSafeTextTest(CliCase):
    """Cells and names reach a terminal as text, never as its control sequences."""
    HOSTILE = "\x1b]0;title\x07\x1b[2J"

    def test_show_escapes_what_a_terminal_would_act_on(self):
        cells = [(self.HOSTILE, "\\x1B]0;title\\x07\\x1B[2J"), ("a\tb", "a\\tb"), ("C:\\x", "C:\\\\x"),
                 ("\x7f\x01", "\\x7F\\x01"), ("Норма", "Норма")]
        self.put("r.txt", records(shown([["1", "1310", "-20", "", text] for text, _ in cells])))
        result = self.run_cli("show", "r.txt")
        self.assert_ok(result)
        self.assertEqual(result.stdout.decode().splitlines(),
                         ["1\t1310\t-20\t\t" + escaped for _, escaped in cells])

    def test_messages_escape_cells_and_names(self):
        self.put("r.txt", records(shown([["1", "1310", self.HOSTILE]])))
        cases = [  # (command line, what the message shows)
            (["summary", "r.txt"], "'\\x1B]0;title\\x07\\x1B[2J'"),
            (["grade", "r.txt", "--threshold", "-20", "-o", "-"], "'\\x1B]0;title\\x07\\x1B[2J'"),
            (["show", "\x1b[2J\udcff.txt"], '"\\x1B[2J\\xFF.txt"'),
            (["show", "r.txt", "--\x1b[2J"], "'--\\x1B[2J'"),
        ]
        for args, needle in cases:
            with self.subTest(args=args):
                result = subprocess.run([CLI] + [os.fsencode(a) for a in args], capture_output=True,
                                        env=environment(), cwd=self.dir, timeout=60)
                self.assertIn(result.returncode, (1, 2))
                first = result.stderr.splitlines()[0]
                self.assertNotIn(b"\x1b", first)
                self.assertIn(needle, first.decode())


class GradeTest(CliCase):
    ROWS = [["1", "850", "-12.34"], ["2", "1310", "-20"], ["3", "1550", ">5"], ["", "", ""],
            ["4", "1625", "-25.5"], ["5", "850", "1.5E-5"], ["6", "1300", "-20.11"]]

    def test_grades_with_either_separator(self):
        graded = [["1", "850", "-12.34", "7.66", "Норма"], ["2", "1310", "-20", "0", "Норма"],
                  ["3", "1550", ">5"], [], ["4", "1625", "-25.5", "-5.5", "Брак"],
                  ["5", "850", "1.5E-5", "20.000015", "Норма"], ["6", "1300", "-20.11", "-0.11", "Брак"]]
        for sep, options, lang in ((".", [], "C"), (",", [], "ru_RU.UTF-8"),
                                   (",", ["--decimal-separator", ","], "C")):
            with self.subTest(sep=sep, lang=lang):
                src = self.put("in.txt", records(shown(self.ROWS), sep))
                self.assert_ok(self.run_cli("grade", src, "--threshold", "-20", "-o", "out.txt",
                                            *options, lang=lang))
                self.assertEqual(self.get("out.txt"), records(shown(graded), sep))

    def test_verdict_texts_and_grading_in_place(self):
        src = self.put("in.txt", records(shown(self.ROWS[:2] + [["", "", "", "-99", "old"]])))
        self.assert_ok(self.run_cli("grade", src, "--threshold=-15", "--pass", "годен ",
                                    "--fail", "", "-o", src))
        self.assertEqual(self.get("in.txt"),
                         records(shown([["1", "850", "-12.34", "2.66", "годен "],
                                        ["2", "1310", "-20", "-5", ""],
                                        ["", "", "", "-99", "old"]])))

    def test_empty_verdict_after_equals_takes_no_next_word(self):
        src = self.put("in.txt", records(shown(self.ROWS[:2])))
        self.assert_ok(self.run_cli("grade", src, "--threshold=-15", "--pass=", "--fail=x", "-o", "out.txt"))
        self.assertEqual(self.get("out.txt"), records(shown([["1", "850", "-12.34", "2.66", ""],
                                                             ["2", "1310", "-20", "-5", "x"]])))

    def test_power_that_is_not_a_number_writes_nothing(self):
        src = self.put("in.txt", records(shown(self.ROWS), "."))
        self.put("out.txt", b"previous")
        err = self.assert_fails(self.run_cli("grade", src, "--threshold", "0", "-o", "out.txt",
                                             "--decimal-separator", ","),
                                '"' + src + '"')
        self.assertTrue(err.endswith(": '-12.34' is not a valid floating point value (it is a number with "
                                     "'.' as the decimal separator: try --decimal-separator .)\n"), err)
        self.assertEqual(self.get("out.txt"), b"previous")
        self.assert_files("in.txt", "out.txt")

    def test_error_quoting_a_huge_cell_keeps_its_start_and_reason(self):
        src = self.put("in.txt", records(shown([["1", "850", "Ж" * 200000]])))
        err = self.assert_fails(self.run_cli("grade", src, "--threshold", "0", "-o", "out.txt"),
                                '"' + src + '"', "Ж" * 100, "\u2026")
        self.assertTrue(err.endswith("' is not a valid floating point value\n"), err)
        self.assertLess(len(err), 1100)

    def test_long_file_is_graded_whole_and_a_late_bad_row_writes_nothing(self):
        # Longer than the pieces the file is read in, so the rows cross them.
        # Halves and wholes: deviations exact in any arithmetic.
        rows = [[str(r), "850", f"-{r % 60}.5" if r % 2 else f"-{r % 60}"] for r in range(60000)]
        graded = [row + [f"{float(row[2]) + 20:.15g}", "Норма" if float(row[2]) >= -20 else "Брак"]
                  for row in rows]
        src = self.put("in.txt", records(shown(rows)))
        self.assert_ok(self.run_cli("grade", src, "--threshold", "-20", "-o", "out.txt"))
        self.assertEqual(self.get("out.txt"), records(shown(graded)))
        self.put("in.txt", records(shown(rows[:-1] + [["9", "850", "x"]])))
        self.put("out.txt", b"previous")
        err = self.assert_fails(self.run_cli("grade", src, "--threshold", "-20", "-o", "out.txt"),
                                "row 60000: 'x' is not")
        self.assertEqual(self.get("out.txt"), b"previous")
        self.assert_files("in.txt", "out.txt")

    def test_bad_arguments_are_usage_errors(self):
        src = self.put("in.txt", records(shown(self.ROWS)))
        cases = [
            (["--threshold", "6"], "--threshold"),
            (["--threshold", "-61"], "--threshold"),
            (["--threshold", "1.5"], "--threshold"),
            (["--threshold", "-5", "--pass", "合格"], "Windows-1251"),
            (["--threshold", "-5", "--fail", "a\nb"], "--fail"),
            (["--threshold", "-5", "--decimal-separator", "1"], "--decimal-separator"),
            (["--threshold", "-5", "--decimal-separator", ".,"], "--decimal-separator"),
            # ">" would read the over-range mark ">5" as 0.5.
            (["--threshold", "-5", "--decimal-separator", ">"], "--decimal-separator"),
            ([], "--threshold"),
        ]
        for options, needle in cases:
            with self.subTest(options=options):
                self.assert_usage(self.run_cli("grade", src, "-o", "out.txt", *options), needle)
        self.assert_files("in.txt")


class ThresholdsPerWavelengthTest(CliCase):
    ROWS = [["1", "1310", "-21"], ["2", "1550", "-21"], ["3", "1550", ">5"], ["4", "850", ""],
            ["5", "1310", "-19.5"]]

    def test_each_row_at_its_wavelengths_threshold(self):
        src = self.put("in.txt", records(shown(self.ROWS)))
        self.assert_ok(self.run_cli("grade", src, "--threshold", "-20", "--threshold", "1550=-22",
                                    "-o", "out.txt"))
        self.assertEqual(self.get("out.txt"), records(shown([
            ["1", "1310", "-21", "-1", "Брак"], ["2", "1550", "-21", "1", "Норма"], ["3", "1550", ">5"],
            ["4", "850", ""], ["5", "1310", "-19.5", "0.5", "Норма"]])))
        # The same rows one wavelength at a time give the same cells.
        self.assert_ok(self.run_cli("grade", src, "--threshold=1310=-20", "--threshold", "1550=-22",
                                    "-o", "only.txt"))
        self.assertEqual(self.get("only.txt"), self.get("out.txt"))

    def test_a_row_without_a_threshold_names_row_and_wavelength_and_writes_nothing(self):
        src = self.put("in.txt", records(shown(self.ROWS)))
        self.put("out.txt", b"previous")
        err = self.assert_fails(self.run_cli("grade", src, "--threshold", "1550=-22", "-o", "out.txt"),
                                "row 1", "1310")
        self.assertNotIn("row 2", err)
        self.assertEqual(self.get("out.txt"), b"previous")

    def test_bad_thresholds_are_usage_errors(self):
        src = self.put("in.txt", records(shown(self.ROWS)))
        for thresholds in (["6"], ["1550=6"], ["x=-20"], ["-20", "-21"], ["1550=-20", "1550=-21"], ["1550="]):
            with self.subTest(thresholds=thresholds):
                args = [a for t in thresholds for a in ("--threshold", t)]
                self.assert_usage(self.run_cli("grade", src, *args, "-o", "out.txt"), "--threshold")
                self.assert_usage(self.run_cli("summary", src, *args), "--threshold")
        self.assert_files("in.txt")


class SummaryTest(CliCase):
    ROWS = [["1", "1550", "-21.5", "-1.5", "Брак"], ["2", "1310", "-18", "2", "Норма"],
            ["3", "1310", ">5"], ["4", "1310", "-20.25", "-0.25", "Брак"], ["5", "850", ""],
            ["6", "1310", "-17"]]

    def test_json_per_wavelength_and_total(self):
        src = self.put("in.txt", records(shown(self.ROWS), ","))
        result = self.run_cli("summary", src, "--format", "json", lang="ru_RU.UTF-8")
        self.assert_ok(result)
        summary = json.loads(result.stdout)
        # A row with neither power nor deviation is an empty slot, of no wavelength's.
        self.assertEqual([w["wavelength_nm"] for w in summary["wavelengths"]], [1310, 1550])
        nm1310, nm1550 = summary["wavelengths"]
        self.assertEqual({k: nm1310[k] for k in ("records", "over_range", "graded", "pass", "fail")},
                         {"records": 4, "over_range": 1, "graded": 2, "pass": 1, "fail": 1})
        self.assertEqual((nm1310["power_min_dbm"], nm1310["power_max_dbm"]), (-20.25, -17))
        self.assertEqual(nm1310["power_mean_dbm"], -18.42)  # -18.41(6), to the hundredth
        self.assertEqual(nm1550["fail"], 1)
        self.assertEqual({k: summary["total"][k] for k in ("records", "graded", "pass", "fail")},
                         {"records": 5, "graded": 3, "pass": 1, "fail": 2})
        self.assertNotIn("wavelength_nm", summary["total"])

    def test_thresholds_grade_in_memory_first_and_text_is_aligned(self):
        src = self.put("in.txt", records(shown(self.ROWS)))
        result = self.run_cli("summary", src, "--threshold", "-20", "--threshold", "1550=-22",
                              "--format=json", "-o", "s.json")
        self.assert_ok(result)
        self.assertEqual(result.stdout, b"")
        total = json.loads(self.get("s.json"))["total"]
        # -21.5 at -22 passes; -18 and -17 pass, -20.25 fails at -20.
        self.assertEqual((total["graded"], total["pass"], total["fail"]), (4, 3, 1))
        self.assertEqual(self.get("in.txt"), records(shown(self.ROWS)))
        text = self.run_cli("summary", src)
        self.assert_ok(text)
        lines = text.stdout.decode().splitlines()
        rows = [line for line in lines if re.match(r"\s*(1310|1550)\b", line)]
        self.assertEqual(len(rows), 2, lines)
        # Aligned: the counts of every row end in the same columns.
        ends = [[m.end() for m in re.finditer(r"\S+", line)] for line in rows]
        self.assertEqual(len({tuple(e[:6]) for e in ends}), 1, lines)

    def test_a_power_that_is_not_a_number_fails(self):
        src = self.put("in.txt", records(shown([["1", "1310", "abc"]])))
        self.assert_fails(self.run_cli("summary", src), '"' + src + '"', "row 1", "abc")


class ReportTest(CliCase):
    ROWS = [["1", "850", "-60,51", "-40,51", "Брак"], ["9", "1625", ">5"],
            ["12", "1550", "=1+1", "", "Норма"]]

    def read_back(self, name):
        import openpyxl
        book = openpyxl.load_workbook(self.path(name))
        self.assertEqual(book.sheetnames, ["Отчет"])
        sheet = book["Отчет"]
        return sheet, [[c.value for c in row] for row in sheet.iter_rows(min_row=3, max_col=5)]

    def test_report_of_a_record_file(self):
        src = self.put("in.txt", records(shown(self.ROWS)))
        self.assert_ok(self.run_cli("report", src, "-o", "report.xlsx", lang="ru_RU.UTF-8"))
        sheet, rows = self.read_back("report.xlsx")
        title = re.fullmatch(r"Отчет от (\d\d)\.(\d\d)\.(\d{4})", sheet["A1"].value)
        self.assertIsNotNone(title, sheet["A1"].value)
        day = datetime.date(int(title[3]), int(title[2]), int(title[1]))
        self.assertLessEqual(abs((datetime.date.today() - day).days), 1)
        self.assertEqual(rows, [
            ["№ записи", "Длина волны", "Мощность (dBm)", "Отклонение", "Итог"],
            [1, 850, -60.51, -40.51, "Брак"],
            [9, 1625, ">5", None, None],
            [12, 1550, "=1+1", None, "Норма"],
        ])

    def test_pdf_certificate_graded_first(self):
        rows = [["1", "850", "-60.51", "-40.51", "Брак"], ["9", "1625", ">5"], ["12", "1550", "-10.51"]]
        src = self.put("in.txt", records(shown(rows), ","))
        result = self.run_cli("report", src, "--format", "pdf", "-o", "c.pdf", "--threshold", "-50",
                              "--operator", "Иванов И. И.", "--title", "Протокол 7", lang="ru_RU.UTF-8")
        self.assert_ok(result)
        self.assertTrue(self.get("c.pdf").startswith(b"%PDF-"))
        text = subprocess.run(["pdftotext", "-raw", self.path("c.pdf"), "-"], capture_output=True,
                              check=True).stdout.decode()
        for needle in ("Протокол 7", "Иванов И. И.", "in.txt", "-60,51", "-10,51", "Брак", "1 / 1"):
            self.assertIn(needle, text)
        fonts = subprocess.run(["pdffonts", self.path("c.pdf")], capture_output=True, check=True,
                               text=True).stdout.splitlines()[2:]
        self.assertTrue(fonts and all(" yes yes " in line for line in fonts), fonts)
        # The records file itself is left as it was.
        self.assertEqual(self.get("in.txt"), records(shown(rows), ","))

    def test_pdf_options_go_with_pdf_only(self):
        src = self.put("in.txt", records(shown(self.ROWS)))
        for option in ("--operator", "--title"):
            with self.subTest(option=option):
                self.assert_usage(self.run_cli("report", src, "-o", "r.xlsx", option, "x"), option)
        self.assert_usage(self.run_cli("report", src, "-o", "r.pdf", "--format", "odt"), "--format")
        self.assert_files("in.txt")

    def test_separator_option_decides_what_is_a_number(self):
        src = self.put("in.txt", records(shown(self.ROWS)))
        result = self.run_cli("report", src, "-o", "report.xlsx", "--decimal-separator", ".")
        self.assertEqual(result.returncode, 0)
        # Complete, with a note that the powers look like the other separator's numbers.
        self.assertEqual(result.stderr.decode(),
                         f'druvin-cli: note: the report of "{src}" shows the power \'-60,51\' of row 1 as text '
                         "(it is a number with ',' as the decimal separator: try --decimal-separator ,)\n")
        _, rows = self.read_back("report.xlsx")
        self.assertEqual(rows[1], [1, 850, "-60,51", "-40,51", "Брак"])

    def test_failure_keeps_the_previous_report(self):
        self.put("report.xlsx", b"previous")
        self.assert_fails(self.run_cli("report", "missing.txt", "-o", "report.xlsx"),
                          '"missing.txt"')
        self.put("in.txt", records(shown(self.ROWS)))
        os.mkdir(self.path("dir.xlsx"))
        self.assert_fails(self.run_cli("report", "in.txt", "-o", "dir.xlsx"), '"dir.xlsx"')
        self.assertEqual(self.get("report.xlsx"), b"previous")
        self.assert_files("report.xlsx", "in.txt", "dir.xlsx")


class ReportConventionsTest(CliCase):
    ROWS = [["1", "1310", "-20.5"], ["2", "1550", "-19.25"]]

    def test_format_follows_the_name_unless_given(self):
        self.put("in.txt", records(shown(self.ROWS)))
        cases = [  # (output name, options, what is written)
            ("c.pdf", [], b"%PDF-"),
            ("C.PdF", [], b"%PDF-"),
            ("r.xlsx", [], b"PK"),
            ("r.txt", [], b"PK"),
            ("pdf", [], b"PK"),
            ("dir.pdf/r", [], b"PK"),
            ("x.pdf", ["--format", "xlsx"], b"PK"),
            ("x.xlsx", ["--format", "pdf"], b"%PDF-"),
        ]
        os.mkdir(self.path("dir.pdf"))
        for name, options, magic in cases:
            with self.subTest(name=name, options=options):
                self.assert_ok(self.run_cli("report", "in.txt", "-o", name, *options))
                self.assertTrue(self.get(name).startswith(magic))
        result = self.run_cli("report", "in.txt", "-o", "-")
        self.assert_ok(result)
        self.assertTrue(result.stdout.startswith(b"PK"))
        self.assert_usage(self.run_cli("report", "in.txt", "-o", "r.xlsx", "--operator", "x"), "--operator")
        self.assert_ok(self.run_cli("report", "in.txt", "-o", "o.pdf", "--operator", "x"))

    def test_a_power_that_is_no_number_is_blamed_on_the_input_row(self):
        self.put("in.txt", records(shown(self.ROWS + [["3", "1310", "-20,75"]])))
        self.put("c.pdf", b"previous")
        err = self.assert_fails(self.run_cli("report", "in.txt", "-o", "c.pdf"),
                                'Cannot make the certificate of "in.txt", row 3: \'-20,75\'',
                                "try --decimal-separator ,")
        self.assertNotIn("Cannot write", err)
        self.assertEqual(self.get("c.pdf"), b"previous")

    def test_text_that_is_not_utf8(self):
        self.put("in.txt", records(shown(self.ROWS)))
        for option in ("--operator", "--title"):
            for text in (b"\xff", b"ok\xc3", b"\xed\xa0\x80"):
                with self.subTest(option=option, text=text):
                    result = subprocess.run([CLI, "report", "in.txt", "-o", "c.pdf", option, text],
                                            capture_output=True, env=environment(), cwd=self.dir, timeout=60)
                    self.assert_usage(result, option, "is not valid UTF-8")
        self.assert_files("in.txt")
        # A file's name is printed with its bad bytes replaced.
        name = b"n\xff\xc3.txt"
        shutil.copy(self.path("in.txt"), os.path.join(os.fsencode(self.dir), name))
        result = subprocess.run([CLI, "report", name, "-o", "c.pdf"], capture_output=True, env=environment(),
                                cwd=self.dir, timeout=120)
        self.assert_ok(result)
        text = subprocess.run(["pdftotext", "-raw", self.path("c.pdf"), "-"], capture_output=True,
                              check=True).stdout.decode()
        self.assertIn("n\ufffd\ufffd.txt", text)


class CertificateModuleTest(CliCase):
    """The certificate's and the workbook's modules come from the program's own place, of its own build, or not
    at all."""
    ROWS = [["1", "1310", "-20.5"]]

    def setUp(self):
        super().setUp()
        self.src = self.put("in.txt", records(shown(self.ROWS)))
        self.module = os.path.join(os.path.dirname(CLI), "druvin-certificate.so")

    def program_alone(self, module=None):
        """A copy of the program in a folder of its own, with `module` beside it if given."""
        folder = self.path("bin")
        os.mkdir(folder)
        program = shutil.copy(CLI, folder)
        if module:
            shutil.copy(module, os.path.join(folder, "druvin-certificate.so"))
        return program, folder

    def installed_folder(self, err):
        """The install folder the message names; the test is moot if a module lies there."""
        match = re.search(r"looked in (/[^ ,]+)", err)
        self.assertIsNotNone(match, err)
        for module in ("druvin-certificate.so", "druvin-report.so"):
            if os.path.exists(os.path.join(match[1], module)):
                self.skipTest("druvin-cli's modules are installed on this machine")
        return match[1]

    def hidden_own_path(self, how):
        """The command line that runs the program with /proc/self/exe unreadable, or None."""
        args = ["report", self.src, "--format", "pdf", "-o", "c.pdf"]
        if how == "no /proc":
            if shutil.which("unshare") is None:
                return None
            probe = subprocess.run(["unshare", "-m", "sh", "-c", 'mount -t tmpfs none /proc && exec "$0" --version',
                                    CLI], capture_output=True, timeout=60)
            # Not permitted here, or a sanitizer build, which cannot run without /proc.
            return None if probe.returncode != 0 else [
                "unshare", "-m", "sh", "-c", 'mount -t tmpfs none /proc && exec "$0" "$@"', CLI, *args]
        if shutil.which("strace") is None:
            return None
        probe = subprocess.run(["strace", "-o", "/dev/null", "true"], capture_output=True, timeout=60)
        return None if probe.returncode != 0 else [
            "strace", "-f", "-o", "/dev/null", "-e", "trace=readlink,readlinkat",
            "-e", "inject=readlink,readlinkat:error=ENOENT", CLI, *args]

    def test_a_module_in_the_working_folder_is_never_loaded(self):
        # The real module, planted where the user works and on LD_LIBRARY_PATH:
        # loaded, it would write the certificate.
        shutil.copy(self.module, self.path("druvin-certificate.so"))
        ran = 0
        for how in ("no /proc", "readlink fails"):
            with self.subTest(how=how):
                command = self.hidden_own_path(how)
                if command is None:
                    continue
                ran += 1
                env = environment()
                env["LD_LIBRARY_PATH"] = self.dir
                # The leak check cannot run under strace.
                env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
                result = subprocess.run(command, capture_output=True, env=env, cwd=self.dir, timeout=120)
                err = result.stderr.decode()
                self.assertEqual(result.returncode, 1, err)
                self.assertIn("its module druvin-certificate.so is not installed", err)
                self.assertIn("whose own path cannot be read (/proc/self/exe: ", err)
                self.assertNotIn(self.dir + " ", err)
                self.installed_folder(err)
                self.assertFalse(os.path.exists(self.path("c.pdf")))
        if ran == 0:
            self.skipTest("neither unshare nor strace can hide the program's path here")

    def test_not_installed_names_every_place_looked_in(self):
        program, folder = self.program_alone()
        # The workbook's module is found and refused the same way.
        for fmt, out, what, module in (("pdf", "c.pdf", "certificate", "druvin-certificate.so"),
                                       ("xlsx", "r.xlsx", "report", "druvin-report.so")):
            with self.subTest(fmt=fmt):
                self.put(out, b"earlier")
                result = subprocess.run([program, "report", self.src, "--format", fmt, "-o", out],
                                        capture_output=True, env=environment(), cwd=self.dir, timeout=120)
                err = self.assert_fails(result, f"Cannot write the {what}: its module {module} is not installed: "
                                        f"looked in {folder} and /")
                self.assertTrue(os.path.isabs(self.installed_folder(err.replace(folder + " and ", ""))))
                with open(self.path(out), "rb") as f:
                    self.assertEqual(f.read(), b"earlier")

    def test_a_module_of_another_build_is_refused_naming_both(self):
        program, folder = self.program_alone(os.environ["FOREIGN_CERTIFICATE_MODULE"])
        result = subprocess.run([program, "report", self.src, "--format", "pdf", "-o", "c.pdf"],
                                capture_output=True, env=environment(), cwd=self.dir, timeout=120)
        err = self.assert_fails(result, f"the module {folder}/druvin-certificate.so is of build 0.0+foreign (abi ")
        self.assertRegex(err, r"druvin-cli of build [0-9.]+\+[0-9a-f]{12} \(abi ")
        self.assertFalse(os.path.exists(self.path("c.pdf")))


class ExportTest(CliCase):
    ROWS = [["1", "850", "-12.34"], ["3", "1550", ">5"], ["", "", ""], ["4", "1625", "-25.5"],
            ["5", "850", "1.5E-5"], ["", "", "", "", "", "hidden"]]
    # What export gives for ROWS graded at -20 dBm, verdicts with a quote and a comma.
    PASS, FAIL = 'годен, "А"', "брак"
    CSV = [["number", "wavelength_nm", "power_dbm", "deviation_db", "verdict"],
           ["1", "850", "-12.34", "7.66", PASS], ["3", "1550", ">5", "", ""],
           ["4", "1625", "-25.5", "-5.5", FAIL], ["5", "850", "1.5E-5", "20.000015", PASS]]
    JSON = [{"number": 1, "wavelength_nm": 850, "power_dbm": -12.34, "deviation_db": 7.66, "verdict": PASS},
            {"number": 3, "wavelength_nm": 1550, "power_dbm": ">5", "deviation_db": None, "verdict": None},
            {"number": 4, "wavelength_nm": 1625, "power_dbm": -25.5, "deviation_db": -5.5, "verdict": FAIL},
            {"number": 5, "wavelength_nm": 850, "power_dbm": 1.5e-5, "deviation_db": 20.000015,
             "verdict": PASS}]

    def export(self, src, fmt, *options, lang="C"):
        result = self.run_cli("export", src, "--format", fmt, "-o", "-", *options, lang=lang)
        self.assert_ok(result)
        return result.stdout

    def read_csv(self, data):
        import csv
        import io
        self.assertTrue(data.endswith(b"\r\n"))
        return list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))

    def test_graded_files_in_either_separator_read_back(self):
        import json
        for sep, options, lang in ((".", [], "C"), (",", [], "ru_RU.UTF-8"),
                                   (",", ["--decimal-separator", ","], "C")):
            with self.subTest(sep=sep, lang=lang):
                src = self.put("in.txt", records(shown(self.ROWS), sep))
                self.assert_ok(self.run_cli("grade", src, "--threshold", "-20", "--pass", self.PASS,
                                            "--fail", self.FAIL, "-o", src, *options, lang=lang))
                self.assertEqual(self.read_csv(self.export(src, "csv", *options, lang=lang)), self.CSV)
                self.assertEqual(json.loads(self.export(src, "json", *options, lang=lang)), self.JSON)

    def test_long_file_exports_every_row_across_the_pieces_it_is_read_in(self):
        import json
        rows = [[str(r), "850", f"-{r % 60}.5"] for r in range(1, 60001)]
        src = self.put("in.txt", records(shown(rows)))
        exported = json.loads(self.export(src, "json"))
        self.assertEqual([(e["number"], e["power_dbm"]) for e in exported],
                         [(int(r[0]), float(r[2])) for r in rows])
        self.assertEqual(len(self.read_csv(self.export(src, "csv"))), 60001)

    def test_numbers_keep_their_digits_and_other_texts_stay(self):
        import json
        src = self.put("in.txt", records(shown([["007", "850", "-1,50", "1,50E-05", "1,5 dB"]]), ","))
        data = self.export(src, "json", "--decimal-separator", ",")
        self.assertIn(b'"number": 7, "wavelength_nm": 850, "power_dbm": -1.50, "deviation_db": 1.50E-5, '
                      b'"verdict": "1,5 dB"', data)
        self.assertEqual(json.loads(data)[0]["power_dbm"], -1.5)
        self.assertEqual(self.read_csv(self.export(src, "csv", "--decimal-separator", ","))[1],
                         ["007", "850", "-1.50", "1.50E-05", "1,5 dB"])

    def test_empty_table(self):
        import json
        for data in (b"", records([["", "", "", "", "", "", "h6"]])):
            with self.subTest(data=data):
                src = self.put("in.txt", data)
                self.assertEqual(self.read_csv(self.export(src, "csv")), self.CSV[:1])
                self.assertEqual(json.loads(self.export(src, "json")), [])

    def test_piped_from_a_download_and_written_in_place_of_a_file(self):
        import json
        self.put("known.bin", KNOWN_BLOCK)
        download = subprocess.Popen([CLI, "download", "--simulate=known.bin", "-o", "-"], stdout=subprocess.PIPE,
                                    env=environment(), cwd=self.dir)
        export = subprocess.run([CLI, "export", "-", "--format=json", "-o", "-"], stdin=download.stdout,
                                capture_output=True, env=environment(), cwd=self.dir, timeout=60)
        download.stdout.close()
        self.assertEqual(download.wait(timeout=60), 0)
        self.assert_ok(export)
        self.assertEqual([[r["number"], r["wavelength_nm"], r["power_dbm"]] for r in json.loads(export.stdout)],
                         [[1, 850, -60.51], [5, 1550, -12.64], [9, 1625, ">5"], [1000, 1310, 5]])
        self.put("out.csv", b"previous")
        self.assert_fails(self.run_cli("export", "missing.txt", "-o", "out.csv"), '"missing.txt"')
        self.assertEqual(self.get("out.csv"), b"previous")
        self.put("r.txt", records(shown(KNOWN_ROWS)))
        self.assert_ok(self.run_cli("export", "r.txt", "-o", "out.csv"))
        self.assertEqual(self.read_csv(self.get("out.csv"))[1], ["1", "850", "-60.51", "", ""])
        self.assert_files("known.bin", "r.txt", "out.csv")

    def test_bad_format_is_a_usage_error(self):
        src = self.put("in.txt", b"")
        self.assert_usage(self.run_cli("export", src, "--format", "xml", "-o", "-"), "--format", "xml")
        self.assert_usage(self.run_cli("export", src), "-o")


class OutputIsNeverTheInputTest(CliCase):
    """Only grade writes over what it reads; every other output that is an input is refused."""

    def test_an_output_that_is_an_input_is_refused_before_anything_is_written(self):
        rows = records(shown([["1", "1310", "-20.5"]]))
        cases = [  # (command line, shell redirection, the option blamed)
            ("summary in.txt -o in.txt", "", "-o"),
            ("summary in.txt --format json -o ./in.txt", "", "-o"),
            ("export in.txt -o in.txt", "", "-o"),
            ("report in.txt -o in.txt", "", "-o"),
            ("report in.txt --format pdf -o soft.txt", "", "-o"),
            ("export in.txt --format json -o hard.txt", "", "-o"),
            ("summary - -o in.txt", "< in.txt", "-o"),
            ("export - -o soft.txt", "< hard.txt", "-o"),
            ("decode blk.bin -o blk.bin", "", "-o"),
            ("decode - -o blk.bin", "< blk.bin", "-o"),
            ("download --simulate=blk.bin -o blk.bin", "", "-o"),
            ("download --simulate=blk.bin -o r.txt --block-out blk.bin", "", "--block-out"),
            ("download --simulate=- -o blk.bin", "< blk.bin", "-o"),
            ("download --simulate -o out.bin --block-out out.bin", "", "-o"),
            ("download --simulate -o ./out.txt --block-out out.txt", "", "-o"),
        ]
        for line, redirection, option in cases:
            with self.subTest(line=line):
                self.put("in.txt", rows)
                self.put("blk.bin", KNOWN_BLOCK)
                os.symlink("in.txt", self.path("soft.txt"))
                os.link(self.path("in.txt"), self.path("hard.txt"))
                result = self.run_shell(f'"$0" {line} {redirection}')
                self.assert_usage(result, option, "which it would replace")
                self.assertEqual(self.get("in.txt"), rows)
                self.assertEqual(self.get("blk.bin"), KNOWN_BLOCK)
                self.assert_files("in.txt", "soft.txt", "hard.txt", "blk.bin")
                for name in ("soft.txt", "hard.txt"):
                    os.unlink(self.path(name))

    def test_distinct_files_and_standard_output_are_written(self):
        rows = records(shown([["1", "1310", "-20.5"]]))
        self.put("in.txt", rows)
        self.put("blk.bin", KNOWN_BLOCK)
        for line in ("summary in.txt -o in.txt.sum", "export in.txt -o - >> in.txt", "summary - -o copy.txt < in.txt",
                     "export - -o /dev/null < /dev/null",
                     "download --simulate=blk.bin -o r.txt --block-out b2.bin", "grade in.txt --threshold -30 -o in.txt"):
            with self.subTest(line=line):
                self.assert_ok(self.run_shell(f'"$0" {line}'))
        self.assertEqual(self.get("b2.bin"), KNOWN_BLOCK)
        self.assertIn("Норма".encode("cp1251"), self.get("in.txt"))


class DownloadTest(CliCase):
    def test_simulated_download_equals_decode_of_the_same_block(self):
        self.put("known.bin", KNOWN_BLOCK)
        self.assert_ok(self.run_cli("download", "--simulate=known.bin", "-o", "known.txt",
                                    "--block-out", "raw.bin"))
        self.assertEqual(self.get("known.txt"), records(shown(KNOWN_ROWS)))
        self.assertEqual(self.get("raw.bin"), KNOWN_BLOCK)

        # The built-in memory, under a comma locale.
        self.assert_ok(self.run_cli("download", "--simulate", "-o", "sim.txt", "--block-out",
                                    "sim.bin", lang="ru_RU.UTF-8"))
        self.assertEqual(len(self.get("sim.bin")), BLOCK_LENGTH)
        self.assert_ok(self.run_cli("decode", "sim.bin", "-o", "decoded.txt", lang="ru_RU.UTF-8"))
        self.assertEqual(self.get("sim.txt"), self.get("decoded.txt"))
        self.assertIn(b",", self.get("sim.txt"))

    def test_block_from_standard_input(self):
        for block, code in ((KNOWN_BLOCK, 0), (KNOWN_BLOCK[:-1], 2)):
            with self.subTest(size=len(block)):
                result = subprocess.run([CLI, "download", "--simulate=-", "-o", "-"], input=block,
                                        capture_output=True, env=environment(), cwd=self.dir, timeout=60)
                self.assertEqual(result.returncode, code, result.stderr)
                if code == 0:
                    self.assertEqual(result.stdout, records(shown(KNOWN_ROWS)))
                else:
                    self.assertIn(b"3005 bytes", result.stderr)
        self.assert_files()

    def test_timeout_says_how_many_bytes_came(self):
        # The simulated line needs about 0.26 s for a block: it cannot be done in 0.05 s.
        self.put("out.txt", b"previous")
        err = self.assert_fails(self.run_cli("download", "--simulate", "--timeout", "0.05",
                                             "-o", "out.txt", "--block-out", "raw.bin"),
                                '"FT232R USB UART"', "0.05 s")
        self.assertRegex(err, r": \d+ of 3006 bytes came\n$")
        self.assertEqual(self.get("out.txt"), b"previous")
        self.assert_files("out.txt")

    def test_outputs_are_checked_before_the_tester_is_asked(self):
        # Asked, the simulated tester would not be done within 0.05 s.
        self.put("out.txt", b"previous")
        for options, needle in ((["-o", "no/dir/out.txt", "--block-out", "raw.bin"], '"no/dir/out.txt"'),
                                (["-o", "out.txt", "--block-out", "no/dir/raw.bin"], '"no/dir/raw.bin"')):
            with self.subTest(options=options):
                self.assert_fails(self.run_cli("download", "--simulate", "--timeout", "0.05", *options),
                                  needle, "No such file")
                self.assertEqual(self.get("out.txt"), b"previous")
                self.assert_files("out.txt")

    def test_block_is_kept_when_the_records_cannot_be_written(self):
        self.put("known.bin", KNOWN_BLOCK)
        self.assert_fails(self.run_cli("download", "--simulate=known.bin", "--block-out", "raw.bin",
                                       "-o", "/dev/full"), '"/dev/full"', "No space left")
        self.assertEqual(self.get("raw.bin"), KNOWN_BLOCK)
        # The other way round, the record file is not written at all.
        self.put("out.txt", b"previous")
        self.assert_fails(self.run_cli("download", "--simulate=known.bin", "--block-out", "/dev/full",
                                       "-o", "out.txt"), '"/dev/full"', "No space left")
        self.assertEqual(self.get("out.txt"), b"previous")
        # Standard output for either one.
        result = self.run_cli("download", "--simulate=known.bin", "--block-out", "-", "-o", "out.txt")
        self.assert_ok(result)
        self.assertEqual(result.stdout, KNOWN_BLOCK)
        self.assertEqual(self.get("out.txt"), records(shown(KNOWN_ROWS)))

    def test_simulated_block_of_wrong_size(self):
        self.put("short.bin", KNOWN_BLOCK[:100])
        # A block file that is no block is refused as the window refuses it.
        self.assert_usage(self.run_cli("download", "--simulate=short.bin", "-o", "out.txt"),
                          "short.bin", "100 bytes")
        self.assert_usage(self.run_cli("download", "--simulate=missing.bin", "-o", "out.txt"),
                          "missing.bin")
        self.assert_files("short.bin")

    def test_without_simulation_uses_the_attached_devices(self):
        listed = self.run_cli("list")
        self.assertEqual(listed.returncode, 0)
        for line in listed.stdout.decode().splitlines():
            self.assertRegex(line, r"^\d+\t.*\t.+\t/dev/\S+\t(-|/dev/serial/by-id/\S+)\t(accepted|not accepted)$")
        if listed.stdout:
            self.skipTest("FTDI devices are attached to this machine")
        self.assertEqual(listed.stderr, b"druvin-cli: no FTDI device is attached\n")
        self.assert_fails(self.run_cli("download", "--timeout", "1", "-o", "out.txt"),
                          "No tester found", "no FTDI device")
        cases = [  # (options, what the message says)
            (["--port", "/dev/ttyUSB-none"], ["/dev/ttyUSB-none does not exist"]),
            (["--port=/dev/null"], ["/dev/null is not an attached FTDI USB-serial bridge", "druvin-cli list"]),
            (["--serial", "A50285BI"], ["the FTDI device with serial number A50285BI is not an attached"]),
        ]
        for options, needles in cases:
            with self.subTest(options=options):
                self.assert_fails(self.run_cli("download", *options, "--timeout", "1", "-o", "out.txt"),
                                  "No tester found", *needles)
        self.assert_usage(self.run_cli("download", "--simulate", "--port", "/dev/null", "-o", "out.txt"),
                          "--simulate", "--port")
        self.assert_files()


    def test_several_testers_are_refused_and_named(self):
        run = made_up_sys(self, [("ttyUSB0", b"FT232R USB UART", b"A50285BI"),
                                 ("ttyUSB1", b"Dual RS232", b"FT000002"), ("ttyUSB2", b"UB232R", None)])

        def download(*options):
            return run("download", *options, "--timeout", "1", "-o", "out.txt")

        err = self.assert_fails(download(), "/dev/ttyUSB0 (serial number A50285BI)",
                                "/dev/ttyUSB2 (serial number none)", "--port", "--serial")
        self.assertNotIn("ttyUSB1", err)
        # Named, the tester is looked for; its device file is not in this /dev.
        if os.path.exists("/dev/ttyUSB0"):
            self.skipTest("/dev/ttyUSB0 exists here: a real device would be talked to")
        err = self.assert_fails(download("--serial", "A50285BI"), "/dev/ttyUSB0")
        self.assertNotIn("ttyUSB2", err)
        self.assert_files()

    def test_testers_sharing_a_serial_number_are_told_apart_by_port(self):
        run = made_up_sys(self, [("ttyUSB0", b"FT232R USB UART", b"A50285BI"),
                                 ("ttyUSB1", b"FT232R USB UART", b"A50285BI")])
        for options in ([], ["--serial", "A50285BI"]):
            with self.subTest(options=options):
                err = self.assert_fails(run("download", *options, "--timeout", "1", "-o", "out.txt"),
                                        "sharing one serial number", "/dev/ttyUSB0", "/dev/ttyUSB1",
                                        "choose one with --port PATH")
                self.assertNotIn("--serial SERIAL", err)
        self.assert_files()


def made_up_sys(case, bridges):
    """FTDI bridges (tty name, product bytes, serial bytes or None) in a
    made-up /sys, mounted over the real one in a mount namespace of the
    program's own; returns a function running druvin-cli there. Skips the
    case where that cannot be done."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        case.skipTest("needs root and unshare(1) to show the program a made-up /sys")
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        case.skipTest("no mount namespace here: " + probe.stderr.decode(errors="replace").strip())
    fake = tempfile.TemporaryDirectory()
    case.addCleanup(fake.cleanup)
    for n, (name, product, serial) in enumerate(bridges):
        usb = os.path.join("devices/pci0000:00/usb1", "1-%d" % n)
        os.makedirs(os.path.join(fake.name, usb))
        for attribute, value in {"idVendor": b"0403", "product": product, "serial": serial}.items():
            if value is not None:
                with open(os.path.join(fake.name, usb, attribute), "wb") as f:
                    f.write(value + b"\n")
        tty = os.path.join(usb, "1-%d:1.0" % n, name)
        os.makedirs(os.path.join(fake.name, tty))
        os.makedirs(os.path.join(fake.name, "class/tty", name))
        os.symlink("../../../" + tty, os.path.join(fake.name, "class/tty", name, "device"))

    def run(*args, before=""):
        # `before`: more of the namespace, made before the program starts.
        return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                               'mount --bind "$0" /sys && ' + before + 'exec "$@"', fake.name, CLI, *args],
                              capture_output=True, env=environment(), cwd=case.dir, timeout=120)
    return run


class TalkingTesterTest(CliCase):
    def test_a_tester_that_never_falls_silent_is_told_so(self):
        # A bridge whose tty is a pseudo-terminal that talks all the time.
        run_in_sys = made_up_sys(self, [("ttyUSB0", b"FT232R USB UART", b"A1")])
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        # Held open, so that the line talks whether or not the program has it open.
        self.addCleanup(os.close, slave)
        slave_name = os.ttyname(slave)
        stop = threading.Event()

        def talk():
            while not stop.is_set():
                try:
                    os.write(master, b"\x55" * 8)
                    while select.select([master], [], [], 0)[0]:
                        os.read(master, 4096)
                except OSError:
                    return
                time.sleep(0.005)
        talker = threading.Thread(target=talk, daemon=True)
        talker.start()
        self.addCleanup(talker.join)
        self.addCleanup(stop.set)
        dev = os.path.join(self.dir, "dev")
        os.makedirs(dev)
        for name in ("ttyUSB0", "null"):
            open(os.path.join(dev, name), "wb").close()
        # The made-up /dev holds the talking tty and /dev/null alone.
        tty, dev = shlex.quote(slave_name), shlex.quote(dev)
        result = run_in_sys("download", "--timeout", "0.5", "-o", "out.txt",
                            before=f"mount --bind {tty} {dev}/ttyUSB0 && mount --bind /dev/null {dev}/null && "
                                   f"mount --rbind {dev} /dev && ")
        err = self.assert_fails(result, '"FT232R USB UART"', "0.5 s")
        self.assertIn("the line never went quiet", err)
        self.assertNotIn("of 3006 bytes came", err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "out.txt")))


class ListTest(CliCase):
    def test_each_device_is_one_line_whatever_its_strings_hold(self):
        run = made_up_sys(self, [("ttyUSB0", b"FT232R USB UART", b"A\tB\nC"),
                                 ("ttyUSB1", b"Odd\\name \xff\x01", None)])
        result = run("list")
        self.assert_ok(result)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual(lines[0].split("\t")[:3], ["0", "FT232R USB UART", "A\\tB\\nC"])
        self.assertEqual(lines[0].split("\t")[-1], "accepted")
        self.assertEqual(lines[1].split("\t")[:3], ["1", "Odd\\\\name \\xFF\\x01", "-"])
        self.assertEqual(lines[1].split("\t")[-1], "not accepted")


class StreamsTest(CliCase):
    """Standard input and output as the shell gives them."""
    ROWS = [["1", "850", "-12.34"], ["2", "1310", "-20"]]

    def commands(self):
        """Each command writing to -o -, and the file it writes to -o FILE."""
        self.put("in.txt", records(shown(self.ROWS)))
        self.put("known.bin", KNOWN_BLOCK)
        return {
            "export": ["export", "in.txt"],
            "grade": ["grade", "in.txt", "--threshold", "-15"],
            "decode": ["decode", "known.bin"],
            "report": ["report", "in.txt"],
            "download": ["download", "--simulate=known.bin"],
        }

    def assert_same_output(self, name, data, reference):
        if name == "report":
            # Its parts carry the time they were made: judged whole instead.
            self.assertEqual(zipfile.ZipFile(io.BytesIO(data)).testzip(), None)
            self.assertIn("xl/worksheets/sheet1.xml", zipfile.ZipFile(io.BytesIO(data)).namelist())
        else:
            self.assertEqual(data, reference)

    def test_closed_or_unwritable_output_fails_and_touches_no_file(self):
        commands = self.commands()
        listed = {name: self.get(name) for name in os.listdir(self.dir)}
        # The input itself read-only as standard output: it once took the output.
        ways = [(">&-", "it is closed"), ("1<in.txt", "it is open for reading only"),
                (">/dev/full", "No space left on device")]
        runs = [(name, [*args, "-o", "-"]) for name, args in commands.items()]
        runs += [("show", ["show", "in.txt"]), ("help", ["--help"]), ("help", ["grade", "--help"]),
                 ("version", ["--version"])]
        for redirection, reason in ways:
            for name, args in runs:
                with self.subTest(args=args, redirection=redirection):
                    result = self.run_shell('"$0" "$@" ' + redirection, *args)
                    self.assert_fails(result, "Cannot write to standard output: " + reason)
                    self.assertEqual({n: self.get(n) for n in os.listdir(self.dir)}, listed)

    def test_output_goes_after_what_stands_there(self):
        for name, args in self.commands().items():
            with self.subTest(command=name):
                self.assert_ok(self.run_cli(*args, "-o", "reference"))
                reference = self.get("reference")
                self.assert_ok(self.run_shell('(echo header; "$0" "$@") > out', *args, "-o", "-"))
                self.assertTrue(self.get("out").startswith(b"header\n"))
                self.assert_same_output(name, self.get("out")[7:], reference)
                self.put("all", b"prior\n")
                self.assert_ok(self.run_shell('"$0" "$@" >> all', *args, "-o", "-"))
                self.assertTrue(self.get("all").startswith(b"prior\n"))
                self.assert_same_output(name, self.get("all")[6:], reference)

    def test_records_stream_into_a_pipe_while_the_input_is_read(self):
        first = records(shown(self.ROWS[:1]))
        cases = [(["show", "-"], [b"1\t850\t-12.34\t\t\n"]),
                 (["export", "-", "-o", "-"], [b"number,wavelength_nm,power_dbm,deviation_db,verdict\r\n",
                                               b"1,850,-12.34,,\r\n"])]
        for args, lines in cases:
            with self.subTest(args=args):
                proc = subprocess.Popen([CLI, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=environment(), cwd=self.dir)
                proc.stdin.write(first)
                proc.stdin.flush()
                received = []
                reader = threading.Thread(target=lambda: received.extend(
                    proc.stdout.readline() for _ in lines))
                reader.start()
                # Only a guard against hanging: the lines come or never do.
                reader.join(60)
                arrived = not reader.is_alive()
                proc.stdin.write(records(shown(self.ROWS[1:])))
                proc.stdin.close()
                reader.join()
                proc.stdout.read()
                proc.wait(timeout=60)
                self.assertTrue(arrived, "nothing came before the input ended")
                self.assertEqual(received, lines)
                self.assertEqual(proc.returncode, 0, proc.stderr.read())
                proc.stdout.close()
                proc.stderr.close()

    def test_closed_or_unreadable_input_fails_with_a_clear_message(self):
        cases = [["show", "-"], ["export", "-", "-o", "out"], ["grade", "-", "--threshold", "0", "-o", "out"],
                 ["report", "-", "-o", "out"], ["decode", "-", "-o", "out"],
                 ["download", "--simulate=-", "-o", "out"]]
        for redirection, reason in (("<&-", "it is closed"), ("0>in", "it is open for writing only")):
            for args in cases:
                with self.subTest(args=args, redirection=redirection):
                    result = self.run_shell('"$0" "$@" ' + redirection, *args)
                    self.assert_fails(result, "Cannot read standard input: " + reason)
                    self.assertEqual(result.stdout, b"")
                    self.assertNotIn("out", os.listdir(self.dir))

    def test_overlong_line_names_the_file_and_the_line(self):
        # The record of row 2 starts at line 12; its power line never ends within the bound.
        self.put("long.txt", records(shown(self.ROWS[:1])) + b"\r\n2\r\n" + b"7" * (65 << 20) + b"\r\n")
        for args in (["export", "long.txt", "-o", "out"], ["report", "long.txt", "-o", "out"]):
            with self.subTest(args=args):
                self.assert_fails(self.run_cli(*args), '"long.txt": line 14 is longer than 64 MiB')
        result = self.run_shell('"$0" "$@" < /dev/zero', "show", "-")
        self.assert_fails(result, "Cannot read standard input: line 1 is longer than 64 MiB")
        self.assertEqual(result.stdout, b"")
        self.assert_files("long.txt")


class DurabilityTest(CliCase):
    """A file reported written is on disk with its name: its folder is flushed after the rename."""

    def traced(self, *args, inject=None):
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        env = environment()
        # The leak check cannot run under strace.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        trace = self.path("trace")
        command = ["strace", "-f", "-y", "-o", trace, "-e", "trace=fsync,rename,linkat"]
        if inject:
            command += ["-e", inject]
        result = subprocess.run(command + [CLI, *args], capture_output=True, env=env, cwd=self.dir, timeout=120)
        with open(trace) as f:
            calls = [line.split(None, 1)[1] for line in f if "(" in line]
        os.unlink(trace)
        return result, calls

    def test_folder_is_flushed_after_the_name_is_in_place(self):
        self.put("in.txt", records(shown([["1", "1310", "-20.5"]])))
        for previous in (False, True):  # a new file (linked in), an earlier one replaced (renamed over)
            with self.subTest(previous=previous):
                _, calls = self.traced("export", "in.txt", "-o", "out.csv")
                named = [i for i, c in enumerate(calls) if c.startswith(("rename(", "linkat(")) and "out.csv" in c]
                self.assertEqual(len(named), 1, calls)
                folder = f"<{os.path.realpath(self.dir)}>)"
                self.assertTrue(any(c.startswith("fsync(") and folder in c for c in calls[named[0] + 1:]), calls)

    def test_a_folder_that_cannot_be_flushed_is_a_failure(self):
        self.put("in.txt", records(shown([["1", "1310", "-20.5"]])))
        # The first fsync is the file's, the second its folder's.
        result, _ = self.traced("export", "in.txt", "-o", "out.csv", inject="inject=fsync:error=EIO:when=2")
        self.assert_fails(result, '"out.csv"', "its folder cannot be flushed to disk: Input/output error")


class HiddenProcTest(CliCase):
    """Without /proc an output is still written whole, through a named temporary, and none is left behind."""

    def test_outputs_are_written_without_proc(self):
        if shutil.which("unshare") is None:
            self.skipTest("unshare is not installed")
        hide = ["unshare", "-m", "sh", "-c", 'mount -t tmpfs none /proc && exec "$0" "$@"', CLI]
        probe = subprocess.run(hide + ["--version"], capture_output=True, timeout=60)
        if probe.returncode != 0:
            self.skipTest("cannot hide /proc here (no root, or a sanitizer build, which needs it)")
        self.put("in.txt", records(shown([["1", "1310", "-20.5"], ["2", "1550", "-30.25"]])))
        for args, out in ((["grade", "in.txt", "--threshold", "-25", "-o", "in.txt"], "in.txt"),
                          (["download", "--simulate", "--no-history", "-o", "d.txt"], "d.txt"),
                          (["export", "in.txt", "-o", "e.csv"], "e.csv")):
            with self.subTest(command=args[0]):
                expected = self.run_cli(*args[:-1], "expected-" + out)
                self.assert_ok(expected)
                result = subprocess.run(hide + args, capture_output=True, env=environment(), cwd=self.dir,
                                        timeout=120)
                self.assert_ok(result)
                self.assertEqual(self.get(out), self.get("expected-" + out))
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith(".druvin-")), [])


class UsageTest(CliCase):
    SYNOPSIS = [
        "druvin-cli list",
        "druvin-cli download [--simulate[=BLOCK]] [--port PATH] [--serial SERIAL] [--timeout SECONDS] "
        "[--block-out FILE] -o RECORDS [--no-history] [--history PATH] [--station NAME] [--operator NAME]",
        "druvin-cli decode BLOCK -o RECORDS",
        "druvin-cli grade RECORDS --threshold N [--pass TEXT] [--fail TEXT] -o RECORDS",
        "druvin-cli report RECORDS [--format xlsx|pdf] -o REPORT [--threshold N] [--operator TEXT] "
        "[--title TEXT] [--run RUN] [--history PATH]",
        "druvin-cli show RECORDS [--all]",
    ]
    EXIT_CODES = ["Exit status:", "  0  done", "  1  the command failed; standard error says what failed and why",
                  "  2  the command line is wrong; standard error says what, then the usage"]
    # Only download has it; the program's help tells it too.
    DOWNLOAD_EXIT = "  3  download complete, history not kept; standard error names the file and why"

    def help_of(self, *args):
        result = self.run_cli(*args)
        self.assert_ok(result)
        text = result.stdout.decode()
        self.assertTrue(all(len(line) <= 79 or line.startswith(("druvin-cli", "Usage:"))
                            for line in text.splitlines()), text)
        lines = text.splitlines()
        if "download" in args or args[0] in ("--help", "-h"):
            self.assertEqual(lines[-1], self.DOWNLOAD_EXIT)
            lines = lines[:-1]
        self.assertEqual(lines[-4:], self.EXIT_CODES)
        return text

    def test_help_prints_the_interface(self):
        for args in (["--help"], ["-h"], ["--help", "show"]):
            with self.subTest(args=args):
                text = self.help_of(*args)
                self.assertEqual(text.splitlines()[:len(self.SYNOPSIS)], self.SYNOPSIS)
                # One line a command; its full help is left to COMMAND --help.
                self.assertNotIn("Usage:", text)
                for line in self.SYNOPSIS:
                    self.assertEqual(len(re.findall(r"^  " + line.split()[1] + r" +\S", text, re.M)), 1, text)
        for line in self.SYNOPSIS:
            with self.subTest(command=line.split()[1]):
                self.assertIn("Usage: " + line + "\n", self.help_of(line.split()[1], "--help"))

    def test_command_help_tells_each_option_with_its_default_and_unit(self):
        text = " ".join(self.help_of("download", "--help").split())
        self.assertIn("Usage: " + self.SYNOPSIS[1], text)
        for needle in ("--simulate[=BLOCK] Use the built-in simulated tester",
                       "--timeout SECONDS How long to wait for the memory block, in seconds. Default: 10.",
                       "--block-out FILE", "-o RECORDS", "--decimal-separator C",
                       "Default: the separator of the user's locale."):
            self.assertIn(needle, text)
        text = " ".join(self.help_of("grade", "-h").split())
        self.assertNotIn("druvin-cli show", text)
        for needle in ("--threshold N The threshold in dBm, a whole number from -60 to 5. Required.",
                       'Default: "Норма".', 'Default: "Брак".', "RECORDS The record file to read"):
            self.assertIn(needle, text)

    def test_version_names_the_program(self):
        result = self.run_cli("--version")
        self.assert_ok(result)
        self.assertRegex(result.stdout.decode(), r"^druvin-cli [0-9]+(\.[0-9]+)+\n$")

    def test_bad_usage(self):
        self.put("r.txt", b"")
        cases = [
            ([], "no command"),
            (["frobnicate"], "frobnicate"),
            (["show", "r.txt", "--bogus"], "--bogus"),
            (["show", "r.txt", "--decimal-separator", ","], "--decimal-separator"),
            (["show"], "show"),
            (["show", "r.txt", "r.txt"], "show"),
            (["decode", "b.bin"], "-o"),
            (["decode", "b.bin", "-o"], "-o"),
            (["decode", "b.bin", "-o", "a", "-o", "b"], "-o"),
            (["show", "r.txt", "--all=yes"], "--all"),
            (["list", "extra"], "extra"),
            (["download", "-o", "r.txt", "--simulate="], "--simulate"),
            (["download", "-o", "r.txt", "--timeout", "soon"], "--timeout"),
            (["download", "-o", "r.txt", "--timeout", "0"], "--timeout"),
            (["download", "-o", "r.txt", "--timeout", "1e7"], "at most 1000000"),
            # An option that needs a value takes no empty one, nor the next word for it.
            (["download", "-o", "r.txt", "--port", ""], "--port"),
            (["download", "-o", "r.txt", "--serial="], "--serial"),
            (["download", "-o", ""], "-o"),
            (["download", "-o", "r.txt", "--block-out="], "--block-out"),
            (["grade", "r.txt", "--threshold=", "5", "-o", "r.txt"], "--threshold"),
            (["export", "r.txt", "--format=", "csv", "-o", "r.txt"], "--format"),
            (["grade", "r.txt", "--threshold", "5", "--pass=", "ok", "-o", "r.txt"], "got 2"),
            (["download", "-o", "-", "--block-out", "-"], "standard output"),
        ]
        for args, needle in cases:
            with self.subTest(args=args):
                self.assert_usage(self.run_cli(*args), needle)
        self.assertEqual(self.get("r.txt"), b"")


def main():
    global CLI
    CLI = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)


if __name__ == "__main__":
    main()
