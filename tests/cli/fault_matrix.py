"""Runs each output of druvin-cli (record file, report) under the resources a
real machine runs out of, and the window and the CLI with block files that
are no block. In every case the output is complete, or the program exits 1
naming the file with the earlier file intact; never a signal, never a
leftover temporary.

Usage: fault_matrix.py DRUVIN_CLI DRUVIN [unittest arguments]
"""
import os
import random
import re
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

CLI = None
GUI = None
ROOT = os.geteuid() == 0
NOBODY = 65534
TEMPORARY = re.compile(r"^\.druvin-[A-Za-z0-9]{6}$")


def records(count):
    """A record file of `count` measurement rows (11 cells each, CR LF)."""
    out = []
    for i in range(1, count + 1):
        power = ">5" if i % 7 == 0 else f"-{10 + i % 50}.{i % 100:02d}"
        out.append("\r\n".join(["", str(i), "1310", power] + [""] * 7))
    return ("\r\n".join(out) + "\r\n").encode("cp1251")


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
    env["LANG"] = "C"
    # The sanitizers' own files would count against a descriptor limit.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    env.update(extra)
    return env


def limited(limits=(), user=None):
    def apply():
        for which, value in limits:
            resource.setrlimit(which, (value, value))
        if user is not None:
            os.setgroups([])
            os.setgid(user)
            os.setuid(user)
    return apply


def sheet_rows(path):
    """Rows of a report's sheet; raises if the workbook is damaged."""
    with zipfile.ZipFile(path) as book:
        if book.testzip() is not None:
            raise ValueError("damaged part")
        sheet = book.read("xl/worksheets/sheet1.xml")
    if not sheet.rstrip().endswith(b"</worksheet>"):
        raise ValueError("sheet cut short")
    return sheet.count(b"<row ")


class Output:
    """One output path: the command that writes it and what complete means."""

    def __init__(self, name, command, check):
        self.name = name
        self.command = command
        self.check = check


class FaultMatrix(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory()
        cls.root = cls._tmp.name
        os.chmod(cls.root, 0o755)  # another user reads the inputs in some cases
        cls.inputs = {}
        for name, count in (("small", 50), ("kill", 5000), ("medium", 20000)):
            path = os.path.join(cls.root, name + ".txt")
            with open(path, "wb") as f:
                f.write(records(count))
            os.chmod(path, 0o644)
            cls.inputs[name] = (path, count)
        cls.graded = {}
        for name, (path, _) in cls.inputs.items():
            out = subprocess.run([CLI, "grade", path, "--threshold", "-20", "-o", "-"],
                                 capture_output=True, env=environment(), check=True)
            cls.graded[name] = out.stdout

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def setUp(self):
        self.case = tempfile.mkdtemp(dir=self.root)
        os.chmod(self.case, 0o755)
        self.mounts = []

    def tearDown(self):
        for m in reversed(self.mounts):
            subprocess.run(["umount", m], check=False)
        subprocess.run(["chmod", "-R", "u+w", self.case], check=False)
        subprocess.run(["rm", "-rf", self.case], check=False)

    def outputs(self, size):
        path, count = self.inputs[size]
        graded = self.graded[size]

        def same_records(target):
            with open(target, "rb") as f:
                return f.read() == graded

        def whole_report(target):
            try:
                return sheet_rows(target) == count + 2
            except Exception:
                return False

        return [
            Output("records", lambda t: ["grade", path, "--threshold", "-20", "-o", t], same_records),
            Output("report", lambda t: ["report", path, "-o", t], whole_report),
        ]

    def folder(self, name):
        path = os.path.join(self.case, name)
        os.mkdir(path)
        return path

    def tmpfs(self, name, size="1m"):
        path = self.folder(name)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", path], check=True)
        self.mounts.append(path)
        os.chmod(path, 0o755)
        return path

    def run_cli(self, args, limits=(), user=None, timeout=60, **env):
        return subprocess.run([CLI, *args], capture_output=True, env=environment(**env),
                              preexec_fn=limited(limits, user), timeout=timeout)

    def put_previous(self, target):
        with open(target, "wb") as f:
            f.write(b"previous\r\n")
        return b"previous\r\n"

    def assert_outcome(self, result, output, target, previous, expect=None):
        """Complete, or exit 1 naming the file with the earlier file intact."""
        err = result.stderr.decode(errors="replace")
        self.assertGreaterEqual(result.returncode, 0, f"killed by a signal: {err}")
        self.assertIn(result.returncode, (0, 1), err)
        if result.returncode == 0:
            self.assertTrue(output.check(target), f"{output.name}: reported success, output incomplete")
        else:
            self.assertIn(os.path.basename(target), err)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), previous, "the earlier file was harmed")
        if expect is not None:
            self.assertEqual(result.returncode, expect, err)
        left = [e for e in os.listdir(os.path.dirname(target)) if e.startswith(".")]
        self.assertEqual(left, [], "a temporary was left behind")

    def test_scratch_folder_full(self):
        if not ROOT:
            self.skipTest("mounting a small file system needs root")
        scratch = self.tmpfs("scratch", "512k")
        out = self.folder("out")
        for output in self.outputs("medium"):
            with self.subTest(output=output.name):
                target = os.path.join(out, output.name)
                previous = self.put_previous(target)
                result = self.run_cli(output.command(target), TMPDIR=scratch)
                # Only the report goes through scratch files.
                self.assert_outcome(result, output, target, previous,
                                    expect=1 if output.name == "report" else 0)
                self.assertEqual(os.listdir(scratch), [])

    def test_target_folder_full(self):
        if not ROOT:
            self.skipTest("mounting a small file system needs root")
        out = self.tmpfs("out", "256k")
        for output in self.outputs("medium"):
            with self.subTest(output=output.name):
                target = os.path.join(out, output.name)
                previous = self.put_previous(target)
                self.assert_outcome(self.run_cli(output.command(target)), output, target, previous, expect=1)

    def test_file_size_limit(self):
        out = self.folder("out")
        for output in self.outputs("medium"):
            with self.subTest(output=output.name):
                target = os.path.join(out, output.name)
                previous = self.put_previous(target)
                result = self.run_cli(output.command(target), limits=[(resource.RLIMIT_FSIZE, 64 * 1024)])
                self.assert_outcome(result, output, target, previous, expect=1)

    def test_few_descriptors(self):
        out = self.folder("out")
        for limit in range(4, 11):
            for output in self.outputs("small"):
                with self.subTest(limit=limit, output=output.name):
                    target = os.path.join(out, output.name)
                    previous = self.put_previous(target)
                    result = self.run_cli(output.command(target), limits=[(resource.RLIMIT_NOFILE, limit)])
                    self.assert_outcome(result, output, target, previous)

    def test_writable_file_in_read_only_folder(self):
        out = self.folder("out")
        user = NOBODY if ROOT else None
        for output in self.outputs("small"):
            with self.subTest(output=output.name):
                target = os.path.join(out, output.name)
                self.put_previous(target)
                os.chmod(target, 0o666)
                os.chmod(out, 0o555)
                try:
                    result = self.run_cli(output.command(target), user=user)
                finally:
                    os.chmod(out, 0o755)
                self.assert_outcome(result, output, target, None, expect=0)
        # No new file can be made there.
        os.chmod(out, 0o555)
        try:
            result = self.run_cli(self.outputs("small")[0].command(os.path.join(out, "new")), user=user)
        finally:
            os.chmod(out, 0o755)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Permission denied", result.stderr.decode())

    def test_longest_name(self):
        out = self.folder("out")
        for output in self.outputs("small"):
            with self.subTest(output=output.name):
                target = os.path.join(out, output.name[0] * 255)
                previous = self.put_previous(target)
                self.assert_outcome(self.run_cli(output.command(target)), output, target, previous, expect=0)

    def test_link_to_pipe_is_written_through(self):
        out = self.folder("out")
        for output in self.outputs("small"):
            with self.subTest(output=output.name):
                pipe = os.path.join(self.case, output.name + ".fifo")
                os.mkfifo(pipe)
                link = os.path.join(out, output.name)
                os.symlink(pipe, link)
                received = []

                def read_all():
                    with open(pipe, "rb") as f:
                        received.append(f.read())
                reader = threading.Thread(target=read_all)
                reader.start()
                result = self.run_cli(output.command(link))
                reader.join(10)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(stat.S_ISLNK(os.lstat(link).st_mode), "the link was replaced")
                copy = os.path.join(self.case, output.name + ".copy")
                with open(copy, "wb") as f:
                    f.write(received[0])
                self.assertTrue(output.check(copy))
                os.unlink(link)
                self.assertEqual(os.listdir(out), [])
        # Standard output as a pipe, named as a path and as "-".
        for name in ("/dev/stdout", "-"):
            result = self.run_cli(["grade", self.inputs["small"][0], "--threshold", "-20", "-o", name])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout, self.graded["small"])
        self.assertTrue(stat.S_ISLNK(os.lstat("/dev/stdout").st_mode))

    def test_killed_at_random_instants(self):
        out = self.folder("out")
        rng = random.Random(11)
        outputs = self.outputs("kill")
        durations = {}
        for output in outputs:
            target = os.path.join(out, output.name)
            started = time.monotonic()
            self.run_cli(output.command(target))
            durations[output.name] = time.monotonic() - started
        for i in range(20):
            output = outputs[i % 2]
            target = os.path.join(out, output.name)
            previous = self.put_previous(target)
            proc = subprocess.Popen([CLI, *output.command(target)], env=environment(),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, durations[output.name] * 1.1))
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            with self.subTest(kill=i, output=output.name):
                with open(target, "rb") as f:
                    whole = f.read() == previous or output.check(target)
                self.assertTrue(whole, "the file is neither the earlier one nor complete")
                left = [e for e in os.listdir(out) if e not in ("records", "report")]
                # Only a kill between naming the finished file and renaming
                # it can leave one, and the next save removes it.
                self.assertTrue(all(TEMPORARY.match(e) for e in left), left)
        for output in outputs:
            target = os.path.join(out, output.name)
            self.assert_outcome(self.run_cli(output.command(target)), output, target, None, expect=0)

    def test_block_files_that_are_no_block(self):
        fifo = os.path.join(self.case, "fifo")
        os.mkfifo(fifo)
        short = os.path.join(self.case, "short.bin")
        with open(short, "wb") as f:
            f.write(b"\0" * 3005)
        blocks = [self.case, "/proc/self/mem", fifo, "/dev/zero", short,
                  os.path.join(self.case, "missing.bin")]
        for block in blocks:
            for program, args in (
                    (CLI, ["download", "--simulate=" + block, "-o", os.path.join(self.case, "out")]),
                    (GUI, ["--simulate=" + block])):
                with self.subTest(program=os.path.basename(program), block=block):
                    result = subprocess.run(
                        [program, *args], capture_output=True, timeout=5,
                        env=environment(QT_QPA_PLATFORM="offscreen", DRUVIN_EXIT_WHEN_SHOWN="1"))
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(block, result.stderr.decode())
        self.assertFalse(os.path.exists(os.path.join(self.case, "out")))


if __name__ == "__main__":
    CLI, GUI = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
