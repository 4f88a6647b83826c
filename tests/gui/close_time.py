"""The window program ends soon after its window closes, whatever it was
doing: the program closes its own window in each state (DRUVIN_CLOSE_WHEN)
and says when; the end must follow within the bound. The bound is a guard
against a wait (a thread join, a timer, a wait for the line), loose enough
for a sanitizer build on a busy machine.

Usage: close_time.py DRUVIN [unittest arguments]
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

DRUVIN = None
BOUND_S = float(os.environ.get("DRUVIN_CLOSE_BOUND", "1.5"))

# The state, and the arguments that lead there: the search runs for a
# bridge that is never attached.
STATES = {
    "searching": ["--port", "/nonexistent/ttyUSB9"],
    "connected": ["--simulate"],
    "downloading": ["--simulate"],
    "quiet": ["--simulate"],
    "session": ["--simulate"],
}


class CloseTime(unittest.TestCase):
    def test_the_program_ends_soon_after_its_window_closes(self):
        for state, args in STATES.items():
            with self.subTest(state=state), tempfile.TemporaryDirectory() as home:
                env = dict(os.environ, QT_QPA_PLATFORM="offscreen", DRUVIN_CLOSE_WHEN=state,
                           HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
                proc = subprocess.Popen([DRUVIN, *args], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                try:
                    out, err = proc.communicate(timeout=60)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    out, err = proc.communicate()
                    self.fail(f"{state}: no end within 60 s: {out!r} {err[-500:]!r}")
                ended = time.monotonic_ns()
                self.assertEqual(proc.returncode, 0, err[-2000:])
                closes = [line.split() for line in out.decode().splitlines() if line.startswith("closed ")]
                self.assertTrue(closes, out)
                _, reached, at = closes[-1]
                self.assertEqual(reached, state)
                lingered = (ended - int(at)) / 1e9
                print(f"{state}: ended {lingered:.3f} s after the close", file=sys.stderr)
                self.assertLess(lingered, BOUND_S)


if __name__ == "__main__":
    DRUVIN = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
