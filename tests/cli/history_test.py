"""druvin-cli's history commands against histories kept through the store's
own API (keep_run), compared with what the same block gives as a file.
Usage: history_test.py DRUVIN_CLI [unittest arguments]; KEEP_RUN names the helper.
"""
import json
import os
import sqlite3
import subprocess
import sys
import unittest

import cli_test
from cli_test import CliCase, KNOWN_BLOCK, make_block

# Every slot with a measurement, all six wavelengths, over range included.
FULL_BLOCK = make_block({k: (k % 6, (40000 + 23 * k) % 65536) for k in range(1000)})
HOSTILE = b"bench\t\x1b[31m\xff\xfe\\ \xd0\xb1\r\n\x7f"


class HistoryCase(CliCase):
    def setUp(self):
        super().setUp()
        self.history = self.path("h.sqlite")

    def keep(self, block=KNOWN_BLOCK, *fields):
        """Keeps a run of `block`; fields as keep_run takes them (bytes or str)."""
        self.put("kept.block", block)
        result = subprocess.run([os.environ["KEEP_RUN"], self.history, self.path("kept.block"), *fields],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        os.remove(self.path("kept.block"))
        return result.stdout.decode().strip()

    def cli(self, *args, env=None, lang="C"):
        """Runs with DRUVIN_HISTORY set to a history no test keeps in."""
        full = cli_test.environment(lang)
        full["DRUVIN_HISTORY"] = self.path("elsewhere.sqlite")
        full.update(env or {})
        return subprocess.run([cli_test.CLI, *args], capture_output=True, env=full, cwd=self.dir, timeout=120)

    def ok(self, *args, **kw):
        result = self.cli(*args, **kw)
        self.assert_ok(result)
        return result.stdout

    def downloaded(self, block, separator):
        """The record file a download of `block` writes."""
        self.put("d.block", block)
        self.ok("download", "--simulate=d.block", "-o", "d.txt", "--decimal-separator", separator)
        data = self.get("d.txt")
        os.remove(self.path("d.block"))
        os.remove(self.path("d.txt"))
        return data


class HistoryListTest(HistoryCase):
    def test_newest_first_filtered_and_in_json_of_the_agreed_shape(self):
        old = self.keep(KNOWN_BLOCK, "started=2026-03-01T23:30:00.000+00:00", "serial=S1", "station=A",
                        "operator=ivanova")
        mid = self.keep(FULL_BLOCK, "started=2026-03-02T10:00:00.000+03:00", "ended=2026-03-02T10:00:01.500+03:00",
                        "serial=S2", "station=B", "source=window", "version=1.4.0")
        new = self.keep(KNOWN_BLOCK, "started=2026-03-03T00:00:00.000Z", "serial=S1", "station=B")
        got = json.loads(self.ok("history", "list", "--history", self.history, "--format", "json"))
        self.assertEqual([r["id"] for r in got["runs"]], [new, mid, old])
        self.assertEqual(got["runs"][1], {
            "id": mid, "started_at": "2026-03-02T10:00:00.000+03:00", "ended_at": "2026-03-02T10:00:01.500+03:00",
            "station": "B", "operator": None,
            "tester": {"description": "FT232R USB UART", "serial": "S2", "port": "/dev/ttyUSB0"},
            "program": "druvin-cli 1.4.0", "source": "window", "records": 1000})
        self.assertEqual(got["runs"][2]["operator"], "ivanova")
        self.assertEqual(got["runs"][2]["records"], 4)
        utc = {"TZ": "UTC"}
        cases = [
            (["--tester", "S1"], [new, old]),
            (["--station", "B"], [new, mid]),
            (["--station", "B", "--tester", "S1"], [new]),
            (["--tester", ""], None),
            (["--since", "2026-03-02"], [new, mid]),
            # A plain --until takes that whole day.
            (["--until", "2026-03-01"], [old]),
            (["--until", "2026-03-02T07:00:00Z"], [mid, old]),
            (["--until", "2026-03-02T06:59:59.999Z"], [old]),
            (["--since", "2026-03-02T07:00:00+00:00", "--until", "2026-03-02T10:00:00+03:00"], [mid]),
            (["--since", "2026-03-04"], []),
            (["--since", "0001-01-01", "--until", "9999-12-31"], [new, mid, old]),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                result = self.cli("history", "list", "--history", self.history, "--format", "json", *args, env=utc)
                if want is None:
                    self.assertEqual(result.returncode, 2)
                    continue
                self.assert_ok(result)
                self.assertEqual([r["id"] for r in json.loads(result.stdout)["runs"]], want)
        # The local zone decides a plain day.
        east = self.cli("history", "list", "--history", self.history, "--format", "json", "--until", "2026-03-01",
                        env={"TZ": "Asia/Tokyo"})
        self.assertEqual(json.loads(east.stdout)["runs"], [])

    def test_text_is_one_aligned_line_a_run_whatever_its_texts_hold(self):
        plain = self.keep(KNOWN_BLOCK, "started=2026-03-01T10:00:00.000+03:00", "station=bench-1", "operator=ivanova")
        hostile = self.keep(KNOWN_BLOCK, "started=2026-03-02T10:00:00.000+03:00", b"station=" + HOSTILE,
                            b"operator=" + HOSTILE, b"serial=" + HOSTILE, b"description=" + HOSTILE)
        out = self.ok("history", "list", "--history", self.history)
        lines = out.decode().split("\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual(len(lines), 4, out)
        self.assertTrue(lines[0].startswith("ID "))
        self.assertTrue(lines[1].startswith(hostile + " ") and lines[2].startswith(plain + " "))
        # Columns line up under the header.
        for name in ("STARTED", "RECORDS", "SOURCE"):
            at = lines[0].index(name)
            self.assertNotEqual(lines[1][at], " ")
            self.assertEqual(lines[1][at - 1], " ")
        self.assertNotIn(b"\x1b", out)
        self.assertNotIn(b"\r", out)
        self.assertIn(b"bench\\t\\x1B[31m\\xFF\\xFE\\\\ \xd0\xb1\\r\\n\\x7F", out)
        # JSON: UTF-8 throughout, control characters escaped, foreign bytes as U+FFFD.
        runs = json.loads(self.ok("history", "list", "--history", self.history, "--format", "json"))["runs"]
        self.assertEqual(runs[0]["station"], "bench\t\x1b[31m\ufffd\ufffd\\ б\r\n\x7f")
        self.assertEqual(runs[0]["tester"]["description"], runs[0]["station"])

    def test_no_history_yet_lists_nothing_and_other_files_fail(self):
        self.assertEqual(self.ok("history", "list", "--history", self.history), b"")
        self.assertEqual(json.loads(self.ok("history", "list", "--history", self.history, "--format", "json")),
                         {"runs": []})
        self.assertEqual(self.ok("history", "list", env={"DRUVIN_HISTORY": self.path("none.sqlite")}), b"")
        self.put("notes.txt", b"not a database at all, but long enough to be read as one" * 100)
        os.mkdir(self.path("folder"))
        other = sqlite3.connect(self.path("other.sqlite"))
        other.execute("CREATE TABLE t (x)")
        other.commit()
        other.close()
        for name in ("notes.txt", "folder", "other.sqlite"):
            with self.subTest(name=name):
                self.assert_fails(self.cli("history", "list", "--history", self.path(name)), self.path(name))
        self.assertEqual(self.get("notes.txt"), b"not a database at all, but long enough to be read as one" * 100)
        self.assert_files("notes.txt", "folder", "other.sqlite")

    def test_history_from_the_environment_unless_named(self):
        run = self.keep()
        self.assertIn(run.encode(), self.ok("history", "list", env={"DRUVIN_HISTORY": self.history}))
        self.assertEqual(self.ok("history", "list", "--history", self.path("none.sqlite"),
                                 env={"DRUVIN_HISTORY": self.history}), b"")

    def test_wrong_command_lines_are_usage_errors(self):
        self.keep()
        before = self.get("h.sqlite")
        bad_dates = ["2026-3-1", "2026-02-30", "2026-03-01T25:00:00Z", "2026-03-01T10:00:00+24:00",
                     "2026-03-01T10:00:00+0300", "2026-03-01 10:00:00", "yesterday", "'%", "x" * 100000,
                     "2026-03-01T10:00Z", "-1", "\xff"]
        cases = [(["history", "list", "--since", d], "--since") for d in bad_dates]
        cases += [
            (["history", "list", "--until", "2026-13-01"], "--until"),
            (["history", "list", "--format", "yaml"], "--format"),
            (["history", "list", "-o", self.history], "the history file"),
            (["history", "list", "-o", self.history + "-wal"], "the history file"),
            (["history", "list", "extra"], "operand"),
            (["history"], "list, show, export or push"),
            (["history", "drop"], "'drop'"),
            (["history", "export", "latest", "--format", "sql"], "--format"),
            (["history", "export", "latest", "-o", self.history], "the history file"),
            (["history", "show"], "operand"),
            (["history", "show", ""], "RUN may not be empty"),
        ]
        for args, needle in cases:
            with self.subTest(args=args[:4]):
                result = self.cli(*args[:2], "--history", self.history, *args[2:])
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(needle, result.stderr.decode(errors="replace").splitlines()[0])
        self.assertEqual(self.get("h.sqlite"), before)


class HistoryRunTest(HistoryCase):
    def test_export_gives_back_what_the_download_wrote(self):
        for block in (KNOWN_BLOCK, FULL_BLOCK):
            run = self.keep(block, "separator=,")
            with self.subTest(block=len(block), run=run):
                file = self.downloaded(block, ",")
                self.assertEqual(self.ok("history", "export", run, "--history", self.history), file)
                self.ok("history", "export", run[:6], "--history", self.history, "--format", "records", "-o",
                        "r.txt")
                self.assertEqual(self.get("r.txt"), file)
                # Another separator rebuilds the file as a download with it writes it.
                self.assertEqual(self.ok("history", "export", run, "--history", self.history,
                                         "--decimal-separator", "."), self.downloaded(block, "."))
                self.assertEqual(self.ok("history", "export", run, "--history", self.history, "--format", "block"),
                                 block)
                self.put("d.txt", file)
                for form in ("csv", "json"):
                    self.assertEqual(
                        self.ok("history", "export", run, "--history", self.history, "--format", form),
                        self.ok("export", "d.txt", "--format", form, "-o", "-", "--decimal-separator", ","))

    def test_show_gives_the_facts_then_the_records(self):
        run = self.keep(KNOWN_BLOCK, "separator=,", "operator=ivanova", b"station=" + HOSTILE)
        self.put("d.txt", self.downloaded(KNOWN_BLOCK, ","))
        out = self.ok("history", "show", "latest", "--history", self.history)
        facts, rows = out.split(b"\n\n", 1)
        self.assertEqual(rows, self.ok("show", "d.txt"))
        self.assertIn(f"Run:      {run}\n".encode(), facts + b"\n")
        for needle in (b"Operator: ivanova", b"Serial:   A10KX3Z", b"Program:  druvin-cli 0.1", b"Records:  4",
                       b"Station:  bench\\t\\x1B[31m\\xFF\\xFE"):
            self.assertIn(needle, facts)
        self.assertNotIn(b"\x1b", out)

    def test_run_that_names_no_single_run_fails_naming_the_history(self):
        a = self.keep(KNOWN_BLOCK, "id=0123abcd-0000-4000-8000-000000000001")
        self.keep(KNOWN_BLOCK, "id=0123abcd-0000-4000-8000-000000000002")
        cases = [("0123ab", "ambiguous"), ("0123a", "too short"), ("ffffff", "no run"),
                 ("'%", "a run is named"), ("0123ab%", "a run is named"), ("x" * 100000, "a run is named"),
                 ("0123abcd-0000-4000-8000-0000000000012", "a run is named")]
        for run, needle in cases:
            with self.subTest(run=run[:20]):
                self.assert_fails(self.cli("history", "export", run, "--history", self.history), self.history, needle)
        self.assertEqual(self.ok("history", "export", a.upper(), "--history", self.history, "--format", "block"),
                         KNOWN_BLOCK)
        self.assert_fails(self.cli("history", "show", "latest", "--history", self.path("none.sqlite")),
                          self.path("none.sqlite"), "no history is kept there yet")

    def test_damaged_or_newer_history_is_told_and_left_as_it_is(self):
        self.keep()
        db = sqlite3.connect(self.history)
        db.execute("PRAGMA user_version = 999")
        db.commit()
        db.close()
        newer = self.get("h.sqlite")
        self.assert_fails(self.cli("history", "show", "latest", "--history", self.history), self.history, "newer")
        self.assert_fails(self.cli("summary", "--run", "latest", "--history", self.history), self.history, "newer")
        self.assertEqual(self.get("h.sqlite"), newer)
        damaged = b"SQLite format 3\x00" + b"\xff" * 8176
        self.put("h.sqlite", damaged)
        for args in (["history", "list"], ["history", "export", "latest"], ["report", "--run", "latest", "-o", "r.pdf"]):
            with self.subTest(args=args):
                self.assert_fails(self.cli(*args, "--history", self.history), self.history)
        self.assertEqual(self.get("h.sqlite"), damaged)
        self.assertNotIn("r.pdf", os.listdir(self.dir))

    def test_a_block_cut_short_in_the_file_is_refused(self):
        run = self.keep()
        db = sqlite3.connect(self.history)
        db.execute("UPDATE run_block SET bytes = x'0102'")
        db.commit()
        db.close()
        self.assert_fails(self.cli("history", "export", run, "--history", self.history), self.history, "2 bytes")


class RunInPlaceOfFileTest(HistoryCase):
    def test_summary_of_a_run_is_that_of_its_record_file(self):
        run = self.keep(FULL_BLOCK, "separator=,")
        self.put("d.txt", self.downloaded(FULL_BLOCK, ","))
        for args in ([], ["--format", "json"], ["--threshold", "-20", "--threshold", "1550=-10"]):
            with self.subTest(args=args):
                self.assertEqual(self.ok("summary", "--run", run[:8], "--history", self.history, *args),
                                 self.ok("summary", "d.txt", "--decimal-separator", ",", *args))
        self.assertEqual(self.ok("summary", "--run", "latest", "--decimal-separator", ".",
                                 env={"DRUVIN_HISTORY": self.history}),
                         self.ok("summary", "d.txt", "--decimal-separator", ","
                                 ).replace(b",", b"."))

    def test_report_of_a_run_is_that_of_its_record_file(self):
        import openpyxl
        run = self.keep(FULL_BLOCK, "separator=,")
        self.put("d.txt", self.downloaded(FULL_BLOCK, ","))
        self.ok("report", "--run", run, "--history", self.history, "-o", "run.xlsx", "--threshold", "-20")
        self.ok("report", "d.txt", "-o", "file.xlsx", "--threshold", "-20", "--decimal-separator", ",")

        def cells(name):
            sheet = openpyxl.load_workbook(self.path(name))["Отчет"]
            return [[c.value for c in row] for row in sheet.iter_rows()]
        self.assertEqual(cells("run.xlsx"), cells("file.xlsx"))

    def test_certificate_of_a_run_names_it_and_its_operator(self):
        run = self.keep(KNOWN_BLOCK, "separator=,", "operator=Иванова")
        env = {"SOURCE_DATE_EPOCH": "1800000000"}
        self.ok("report", "--run", run, "--history", self.history, "--format", "pdf", "-o", "c.pdf", env=env)
        text = subprocess.run(["pdftotext", "-raw", self.path("c.pdf"), "-"], capture_output=True,
                              check=True).stdout.decode()
        for needle in ("история: " + run, "Иванова", "-60,51"):
            self.assertIn(needle, text)
        self.ok("report", "--run", run, "--history", self.history, "-o", "c.pdf", "--operator", "Петров", env=env)
        text = subprocess.run(["pdftotext", "-raw", self.path("c.pdf"), "-"], capture_output=True,
                              check=True).stdout.decode()
        self.assertIn("Петров", text)
        self.assertNotIn("Иванова", text)

    def test_run_and_file_together_or_history_alone_are_usage_errors(self):
        self.keep()
        self.put("d.txt", b"")
        before = self.get("h.sqlite")
        for args, needle in [
            (["summary", "d.txt", "--run", "latest"], "--run"),
            (["report", "d.txt", "--run", "latest", "-o", "r.xlsx"], "--run"),
            (["summary", "d.txt", "--history", self.history], "--history goes with --run"),
            (["summary", "--run", "latest", "--history", self.history, "-o", self.history], "the history file"),
            (["report", "--run", "latest", "--history", self.history, "-o", self.history], "the history file"),
            (["summary", "--run", "", "--history", self.history], "empty"),
        ]:
            with self.subTest(args=args):
                result = self.cli(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(needle, result.stderr.decode().splitlines()[0])
        self.assertEqual(self.get("h.sqlite"), before)


if __name__ == "__main__":
    cli_test.CLI = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
