"""druvin-cli summary on data an adversary would pick: wavelengths written
several ways, means on a rounding tie or near the largest double, verdicts
beside no measurement, cells that would drive a terminal.
Usage: summary_test.py DRUVIN_CLI [unittest arguments]
"""
import json
import os
import sys
import unittest

import cli_test
from cli_test import CliCase, records, shown


class SummaryFiguresTest(CliCase):
    def summary(self, rows, *args):
        src = self.put("in.txt", records(shown(rows)))
        result = self.run_cli("summary", src, *args, timeout=60)
        self.assert_ok(result)
        self.assertEqual(self.get("in.txt"), records(shown(rows)))
        return result.stdout

    def test_one_wavelength_is_one_group(self):
        rows = [["1", w, "-21"] for w in ("1550", "01550", " 1550", "+1550")] + [["5", "0x60E", "-30"]]
        got = json.loads(self.summary(rows, "--format", "json", "--threshold", "-25", "--threshold", "1550=-20"))
        self.assertEqual([(w["wavelength_nm"], w["records"], w["fail"]) for w in got["wavelengths"]],
                         [(1550, 4, 4), ("0x60E", 1, 1)])
        # 0x60E is no wavelength: graded at the plain threshold, and without one it has none.
        src = self.put("in.txt", records(shown(rows)))
        self.assert_fails(self.run_cli("summary", src, "--threshold", "1550=-20"), "row 5", "'0x60E'")
        self.assertEqual(self.run_cli("summary", src, "--threshold", "0x60E=-20").returncode, 2)

    def test_means_are_exact_to_the_hundredth(self):
        cases = [(["-22.00", "-21.99"], "-22.00"), (["1.00", "1.01"], "1.01"), (["-0.005"], "-0.01"),
                 (["1.7976931348623157e308"] * 3, "1.79769313486232E308")]
        for powers, mean in cases:
            with self.subTest(powers=powers):
                rows = [[str(i + 1), "1550", p] for i, p in enumerate(powers)]
                raw = self.summary(rows, "--format", "json")
                self.assertIn(b'"power_mean_dbm": ' + mean.encode() + b",", raw)
                self.assertEqual(json.loads(raw)["total"]["power_mean_dbm"], float(mean))
                self.assertIn(" " + mean + " ", self.summary(rows).decode())

    def test_verdicts_only_beside_a_measurement(self):
        # Old results beside an empty and an over-range power.
        rows = [["1", "1550", "", "-3", "Брак"], ["2", "1550", ">5", "-1", "Брак"], ["3", "1550", "-10"]]
        total = json.loads(self.summary(rows, "--format", "json", "--threshold", "-20"))["total"]
        self.assertEqual((total["graded"], total["pass"], total["fail"]), (1, 1, 0))
        total = json.loads(self.summary(rows, "--format", "json"))["total"]
        self.assertEqual((total["graded"], total["pass"], total["fail"]), (0, 0, 0))

    def test_text_table_cannot_drive_a_terminal(self):
        rows = [["1", "\x1b]0;title\x07\x1b[2J", "-1"], ["2", "1310", "-2"]]
        text = self.summary(rows).decode()
        self.assertNotIn("\x1b", text)
        self.assertNotIn("\x07", text)
        lines = text.splitlines()
        self.assertIn("\\x1B]0;title\\x07\\x1B[2J", lines[2])
        # Aligned by what is shown: the counts end in the same columns.
        self.assertEqual(len({line.index(" 1 ") for line in lines[1:3]}), 1, text)


if __name__ == "__main__":
    cli_test.CLI = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
