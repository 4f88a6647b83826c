"""The window program's command line, answered without any display: Qt never
starts for the help, the version or a wrong argument.

Usage: no_display.py DRUVIN [unittest arguments]
"""
import os
import subprocess
import sys
import unittest

DRUVIN = None


def run(*args, stdout=subprocess.PIPE):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    return subprocess.run([DRUVIN, *args], env=env, stdout=stdout, stderr=subprocess.PIPE, timeout=60)


class NoDisplay(unittest.TestCase):
    def test_help_and_version_need_no_display(self):
        for args in (["--help"], ["-h"], ["--simulate", "--help"], ["--port", "/dev/ttyUSB0", "-h"]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                out = result.stdout.decode()
                self.assertTrue(out.startswith("usage: druvin "), out)
                self.assertIn("-h, --help", out)
                self.assertIn("--version", out)
        version = run("--version")
        self.assertEqual((version.returncode, version.stderr), (0, b""))
        self.assertRegex(version.stdout.decode(), r"^druvin [0-9]+(\.[0-9]+)+\n$")

    def test_help_that_cannot_be_written_fails(self):
        with open("/dev/full", "wb") as full:
            for args in (["--help"], ["--version"]):
                with self.subTest(args=args):
                    self.assertEqual(run(*args, stdout=full).returncode, 1)

    def test_wrong_arguments_exit_2_before_qt(self):
        cases = [
            (["--bogus"], b"druvin: unknown argument '--bogus'"),
            (["-platform", "offscreen"], b"druvin: unknown argument '-platform'"),
            (["--port"], b"druvin: --port needs a value"),
            (["--serial="], b"druvin: --serial needs a value"),
            (["--simulate", "--port", "/dev/ttyUSB0"], b"druvin: --simulate cannot go with --port or --serial"),
            (["--simulate=/nonexistent/block.bin"], b"druvin: "),
            # A terminal shows the argument back, not what its bytes would do.
            (["--\x1b]0;title\x07\x1b[2J"], b"'--\\x1B]0;title\\x07\\x1B[2J'"),
            ([os.fsdecode(b"--\xff\xc2\x9b31m")], b"'--\\xFF\\xC2\\x9B31m'"),
            (["--\u00e9\u0446"], "'--\u00e9\u0446'".encode()),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertIn(said, result.stderr)
                self.assertNotIn(b"qt.qpa", result.stderr)
                self.assertFalse(any(b < 0x20 and b != 0x0A for b in result.stderr), result.stderr)

    def test_the_window_says_why_it_cannot_open(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["QT_QPA_PLATFORM"] = "xcb"
        result = subprocess.run([DRUVIN, "--simulate"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"druvin: cannot open the window: no usable display", result.stderr)


if __name__ == "__main__":
    DRUVIN = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
