"""Runs each output of druvin-cli (record file, report) and of the window
(record file, settings, report) under the resources a real machine runs out
of, and the window and the CLI with block files that are no block. In every
case the output is complete, or the program exits 1 (the window: shows an
error box) naming the file with the earlier file intact; never a signal,
never a leftover temporary.

Usage: fault_matrix.py DRUVIN_CLI DRUVIN WINDOW_OUTPUTS [unittest arguments]
"""
import fcntl
import os
import random
import re
import resource
import shutil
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
DRIVER = None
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


def lock_waiters(inode):
    """How many wait for a lock on the file with this inode (/proc/locks marks them "->")."""
    with open("/proc/locks") as f:
        return sum(1 for line in f
                   if "->" in line.split() and line.split()[6].split(":")[-1] == str(inode))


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


class Faults(unittest.TestCase):
    """Record files to write, and a fresh folder per case for the outputs."""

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

    def fill(self, folder):
        """Takes the last free block of the file system holding folder."""
        with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
            for chunk in (65536, 4096):
                try:
                    while True:
                        f.write(b"\0" * chunk)
                except OSError:
                    pass

    def put_previous(self, target, data=b"previous\r\n"):
        with open(target, "wb") as f:
            f.write(data)
        return data

    def assert_no_temporary(self, folder):
        left = [e for e in os.listdir(folder) if e.startswith(".")]
        self.assertEqual(left, [], "a temporary was left behind")

    def reader(self, pipe):
        """Reads what is written to the pipe; join() and then [0] is the data."""
        received = []

        def read_all():
            with open(pipe, "rb") as f:
                received.append(f.read())
        thread = threading.Thread(target=read_all)
        thread.start()
        return thread, received


class FaultMatrix(Faults):
    """druvin-cli's outputs."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.graded = {}
        for name, (path, _) in cls.inputs.items():
            out = subprocess.run([CLI, "grade", path, "--threshold", "-20", "-o", "-"],
                                 capture_output=True, env=environment(), check=True)
            cls.graded[name] = out.stdout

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

    def run_cli(self, args, limits=(), user=None, timeout=60, **env):
        return subprocess.run([CLI, *args], capture_output=True, env=environment(**env),
                              preexec_fn=limited(limits, user), timeout=timeout)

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
        self.assert_no_temporary(os.path.dirname(target))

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

    def test_concurrent_writers_in_read_only_folder(self):
        # Written in place, each run holds the file locked while it writes:
        # six held up together by a lock of the test's own all write at
        # once when it goes, and one whole output stands, never a mix.
        out = self.folder("out")
        user = NOBODY if ROOT else None
        path, _ = self.inputs["medium"]
        target = os.path.join(out, "records")
        previous = self.put_previous(target)
        os.chmod(target, 0o666)
        inode = os.stat(target).st_ino
        verdicts = [f"pass {i}" for i in range(6)]
        os.chmod(out, 0o555)
        try:
            with open(target, "rb") as holder:
                fcntl.flock(holder, fcntl.LOCK_EX)
                runs = [subprocess.Popen([CLI, "grade", path, "--threshold", "-20", "--pass", verdict,
                                          "-o", target], env=environment(), stderr=subprocess.PIPE,
                                         preexec_fn=limited((), user)) for verdict in verdicts]
                while all(proc.poll() is None for proc in runs) and lock_waiters(inode) < len(runs):
                    time.sleep(0.01)
                finished = [proc.args for proc in runs if proc.poll() is not None]
                with open(target, "rb") as f:
                    held = f.read()
                fcntl.flock(holder, fcntl.LOCK_UN)
            for proc in runs:
                _, err = proc.communicate(timeout=120)
                self.assertEqual(proc.returncode, 0, err)
        finally:
            os.chmod(out, 0o755)
        self.assertEqual(finished, [], "written without waiting for the lock")
        self.assertEqual(held, previous)
        with open(target, "rb") as f:
            self.assertIn(f.read(), [self.graded["medium"].replace("Норма".encode("cp1251"), v.encode("cp1251"))
                                     for v in verdicts])
        self.assertEqual(os.listdir(out), ["records"])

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
                reader, received = self.reader(pipe)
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

SETTINGS = "5\r\nБрак\r\nНорма\r\n".encode("cp1251")
# What the window writes on closing after its threshold moved to -23.
SAVED_SETTINGS = "-23\r\nБрак\r\nНорма\r\n".encode("cp1251")
REPORT = re.compile(r"^druvin-report-[A-Za-z0-9]{6}\.xlsx$")
# The report's private folder for the spreadsheet library's scratch files.
SCRATCH_FOLDER = re.compile(r"^druvin-scratch-[A-Za-z0-9]{6}$")
# The undefined-behaviour sanitizer tells a virtual call's object from a
# wrong one through a pipe of its own; with no descriptor left for that, it
# takes an object it has not met before for a wrong one, says it could not
# read it, and ends the process.
SANITIZER_NOISE = re.compile(
    r"[^\n]*runtime error: member call on address \S+ which does not point to an object of type '[^']*'\n"
    r"\S+: note: object has invalid vptr\n<memory cannot be printed>\n(    #.*\n|\n)*")


class WindowFaultMatrix(Faults):
    """The window's outputs, through its own commands (tests/gui/window_outputs):
    the record file it saves, the settings file it writes on closing, and the
    report it builds in the temporary folder before handing it on. The limits
    apply once the window is up, so `free` counts the descriptors left to the
    command rather than a total."""

    def window(self, args, free=None, fsize=None, loop=False, user=None, **env):
        options = []
        if free is not None:
            options += ["--free-descriptors", str(free)]
        if fsize is not None:
            options += ["--fsize", str(fsize)]
        if loop:
            options.append("--loop")
        env.setdefault("TMPDIR", self.scratch)
        # Else Qt makes one in TMPDIR.
        env.setdefault("XDG_RUNTIME_DIR", self.runtime)
        return subprocess.Popen([DRIVER, *options, *args], env=environment(**env), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL if loop else subprocess.PIPE,
                                preexec_fn=limited((), user))

    def setUp(self):
        super().setUp()
        self.scratch = self.folder("scratch")
        self.runtime = self.folder("runtime")
        os.chmod(self.runtime, 0o700)

    def whole_report(self, path, count=None):
        try:
            return count is None or sheet_rows(path) == count + 2
        except Exception:
            return False

    def home(self, output, folder):
        """Where output goes: the report always to the temporary folder."""
        return self.scratch if output == "report" else folder

    def reports(self, folder):
        return sorted(e for e in os.listdir(folder) if REPORT.match(e))

    def prepare(self, output, size, folder, name=None):
        """The target of output ("records", "settings" or "report") of the
        `size` records in folder with its earlier content in place, and the
        window's command, its environment and the complete content."""
        path, count = self.inputs[size]
        if output == "records":
            target = os.path.join(folder, name or "records.txt")
            return target, self.put_previous(target), ["save", path, target], {}, records(count)
        if output == "settings":
            target = os.path.join(folder, name or "Cfg.txt")
            return target, self.put_previous(target, SETTINGS), ["settings", target], {}, SAVED_SETTINGS
        return folder, None, ["report", path], {"TMPDIR": folder}, None

    def run_case(self, output, size, folder, expect=None, name=None, before_run=None, **options):
        self.run_cases([(output, size, folder, expect, name, before_run, options)])

    def run_cases(self, cases):
        """Runs the cases side by side, then checks each: complete, or an
        error box naming the file with the earlier file intact; no signal,
        no temporary left. A case: output, size, folder, expected exit
        status or None, target name or None, a function to call before the
        run or None, and the window's options."""
        started = []
        for output, size, folder, expect, name, before_run, options in cases:
            target, previous, args, env, complete = self.prepare(output, size, folder, name)
            earlier = self.reports(folder) if output == "report" else None
            if before_run:
                before_run()
            started.append((output, size, folder, expect, target, previous, complete, earlier,
                            self.window(args, **options, **env)))
        finished = []
        for *case, proc in started:
            out, err = proc.communicate(timeout=60)
            finished.append((*case, subprocess.CompletedProcess(proc.args, proc.returncode, out, err)))
        for case in finished:
            with self.subTest(output=case[0], folder=os.path.basename(case[2])):
                self.check(*case)

    def check(self, output, size, folder, expect, target, previous, complete, earlier, result):
        count = self.inputs[size][1]
        err = result.stderr.decode(errors="replace")
        self.assertGreaterEqual(result.returncode, 0, f"killed by a signal: {err}")
        self.assertIn(result.returncode, (0, 1), err)
        # Then only what the program left can be checked.
        cut_short = result.returncode == 1 and SANITIZER_NOISE.search(err) is not None
        self.assertNotIn("runtime error", SANITIZER_NOISE.sub("", err))
        if output == "report":
            made = sorted(set(self.reports(folder)) - set(earlier))
            if result.returncode == 0:
                shown = result.stdout.decode().split()
                self.assertEqual(made, [os.path.basename(shown[1])])
                self.assertTrue(self.whole_report(shown[1], count), "reported success, output incomplete")
            elif cut_short:
                # Ended as if killed: at most an empty file holds a name,
                # which the next report removes.
                self.assertEqual([m for m in made if os.path.getsize(os.path.join(folder, m))], [])
            else:
                self.assertIn("error box: ", err)
                self.assertEqual(made, [], "a failed report was left")
        elif result.returncode == 0:
            with open(target, "rb") as f:
                self.assertEqual(f.read(), complete, "reported success, output incomplete")
        elif cut_short:
            with open(target, "rb") as f:
                self.assertIn(f.read(), (previous, complete), "neither the earlier file nor complete")
        else:
            self.assertIn("error box: ", err)
            self.assertIn(os.path.basename(target), err)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), previous, "the earlier file was harmed")
        if expect is not None:
            self.assertEqual(result.returncode, expect, err)
        self.assert_no_temporary(folder)
        if output == "report":
            # Ended as if killed, the report's scratch folder stays until the next report.
            stray = [e for e in os.listdir(folder) if not REPORT.match(e) and e != "filler"
                     and not (cut_short and SCRATCH_FOLDER.match(e))]
            self.assertEqual(stray, [], "a temporary was left behind")
            for name in set(self.reports(folder)) - set(made if cut_short else []):
                self.assertTrue(self.whole_report(os.path.join(folder, name)), f"{name} is left incomplete")

    def test_scratch_folder_full(self):
        if not ROOT:
            self.skipTest("mounting a small file system needs root")
        self.scratch = self.tmpfs("full-scratch", "256k")
        self.fill(self.scratch)
        out = self.folder("out")
        # The report's folder is the temporary folder itself.
        self.run_cases([(output, "small", folder, expect, None, None, {}) for output, folder, expect in
                        (("records", out, 0), ("settings", out, 0), ("report", self.scratch, 1))])

    def test_target_folder_full(self):
        if not ROOT:
            self.skipTest("mounting a small file system needs root")
        cases = []
        for output in ("records", "settings", "report"):
            out = self.tmpfs("full-" + output, "256k")
            cases.append((output, "small", out, 1, None, lambda out=out: self.fill(out), {}))
        self.run_cases(cases)

    def test_file_size_limit(self):
        out = self.folder("out")
        # The settings file is a few bytes long.
        self.run_cases([(output, "kill", self.home(output, out), 1, None, None,
                         {"fsize": 8 if output == "settings" else 64 * 1024})
                        for output in ("records", "settings", "report")])

    def test_few_descriptors(self):
        out = self.folder("out")
        for free in range(0, 8):
            with self.subTest(free=free):
                self.run_cases([(output, "small", self.home(output, out), None, None, None, {"free": free})
                                for output in ("records", "settings", "report")])

    def test_writable_file_in_read_only_folder(self):
        out = self.folder("out")
        user = NOBODY if ROOT else None
        os.chmod(self.scratch, 0o777)
        if ROOT:
            os.chown(self.runtime, NOBODY, NOBODY)
        for output in ("records", "settings"):
            with self.subTest(output=output):
                def lock():
                    os.chmod(os.path.join(out, "records.txt" if output == "records" else "Cfg.txt"), 0o666)
                    os.chmod(out, 0o555)
                try:
                    self.run_case(output, "small", out, expect=0, before_run=lock, user=user)
                finally:
                    os.chmod(out, 0o755)
        # The report is a new file: a temporary folder that takes none is an error.
        os.chmod(self.scratch, 0o555)
        try:
            self.run_case("report", "small", self.scratch, expect=1, user=user)
        finally:
            os.chmod(self.scratch, 0o755)

    def test_longest_name(self):
        # The report's name is the program's own.
        out = self.folder("out")
        self.run_cases([(output, "small", out, 0, name, None, {})
                        for output, name in (("records", "r" * 251 + ".txt"), ("settings", "s" * 255))])

    def test_link_to_pipe_is_written_through(self):
        # Only the record file can be one: settings are read from their file
        # first, and the report's name is the program's own.
        out = self.folder("out")
        pipe = os.path.join(self.case, "records.fifo")
        os.mkfifo(pipe)
        link = os.path.join(out, "records.txt")
        os.symlink(pipe, link)
        reader, received = self.reader(pipe)
        path, count = self.inputs["small"]
        proc = self.window(["save", path, link])
        _, err = proc.communicate(timeout=60)
        reader.join(10)
        self.assertEqual(proc.returncode, 0, err)
        self.assertTrue(stat.S_ISLNK(os.lstat(link).st_mode), "the link was replaced")
        self.assertEqual(received[0], records(count))
        self.assertEqual(os.listdir(out), ["records.txt"])

    def test_killed_at_random_instants(self):
        out = self.folder("out")
        rng = random.Random(11)
        count = self.inputs["small"][1]
        outputs = ("records", "settings", "report")
        # The three at once, each killed at an instant of its own. Each
        # saves over and over, so any instant falls within some save.
        for i in range(7):
            runs = {}
            for output in outputs:
                target, previous, args, env, complete = self.prepare(output, "small", self.home(output, out))
                runs[output] = (self.window(args, loop=True, **env), target, previous, complete)
            for proc, *_ in runs.values():
                self.assertEqual(proc.stdout.readline(), b"ready\n")
            started = time.monotonic()
            for instant, output in sorted((rng.uniform(0, 0.3), o) for o in outputs):
                time.sleep(max(0, started + instant - time.monotonic()))
                runs[output][0].send_signal(signal.SIGKILL)
            for output, (proc, target, previous, complete) in runs.items():
                proc.wait()
                proc.stdout.close()
                with self.subTest(kill=i, output=output):
                    if output == "report":
                        # An empty one held a name for a report that was
                        # killed; the next report removes it.
                        for name in self.reports(self.scratch):
                            report = os.path.join(self.scratch, name)
                            self.assertTrue(os.path.getsize(report) == 0 or self.whole_report(report, count), name)
                    else:
                        with open(target, "rb") as f:
                            self.assertIn(f.read(), (previous, complete))
            left = [e for e in os.listdir(out) + os.listdir(self.scratch) if e.startswith(".")]
            # Only a kill between naming the finished file and renaming
            # it can leave one, and the next save removes it.
            self.assertTrue(all(TEMPORARY.match(e) for e in left), left)
        self.run_cases([(output, "small", self.home(output, out), 0, None, None, {}) for output in outputs])

def reachable_by_others(path):
    """True when a user of no group of ours may run `path`: every folder on the
    way lets others through."""
    path = os.path.realpath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def runnable_by_nobody(programs, keep):
    """The programs, copied where the unprivileged user of some cases can run
    them when the checkout lies in a folder closed to others (a clone in
    /root, or in a mktemp -d folder)."""
    if not ROOT or all(reachable_by_others(p) for p in programs):
        return programs
    folder = tempfile.mkdtemp(prefix="druvin-programs-")
    keep.append(folder)
    os.chmod(folder, 0o755)
    copies = []
    for p in programs:
        copy = os.path.join(folder, os.path.basename(p))
        shutil.copy2(p, copy)
        os.chmod(copy, 0o755)
        copies.append(copy)
    # druvin-cli writes workbooks and certificates through the modules beside it.
    for module in ("druvin-report.so", "druvin-certificate.so"):
        built = os.path.join(os.path.dirname(programs[0]), module)
        if os.path.exists(built):
            shutil.copy2(built, folder)
            os.chmod(os.path.join(folder, module), 0o755)
    return copies


if __name__ == "__main__":
    made = []
    try:
        CLI, GUI, DRIVER = runnable_by_nobody(sys.argv[1:4], made)
        passed = unittest.main(argv=[sys.argv[0], *sys.argv[4:]], exit=False).result.wasSuccessful()
    finally:
        for folder in made:
            shutil.rmtree(folder, ignore_errors=True)
    sys.exit(0 if passed else 1)
