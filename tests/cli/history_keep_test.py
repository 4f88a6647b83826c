"""druvin-cli download keeps every block in the history before it writes
its outputs, and never loses a download to a history it cannot write.

Usage: history_keep_test.py DRUVIN_CLI RUN_RECORD_FILE [unittest arguments]
"""
import os
import socket
import sqlite3
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

CLI = None
RUN_RECORD_FILE = None
NOT_KEPT = "druvin-cli: download complete, history not kept: "


def environment(**extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("LC_") and k not in ("LANG", "DRUVIN_HISTORY", "DRUVIN_STATION", "XDG_DATA_HOME")}
    env["LANG"] = "C"
    env.update(extra)
    return env


def runs(history):
    with sqlite3.connect(history) as db:
        db.row_factory = sqlite3.Row
        db.text_factory = bytes
        return [dict(r) for r in db.execute(
            "SELECT run.*, run_block.bytes AS block FROM run JOIN run_block ON run_block.run = run.id ORDER BY run.id")]


class KeepCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def get(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_cli(self, *args, env=None, program=None, **popen):
        return subprocess.run([program or CLI, *args], capture_output=True, cwd=self.dir, timeout=120,
                              env=environment(HOME=self.home, **(env or {})), **popen)

    def download(self, *args, env=None, **popen):
        return self.run_cli("download", "--simulate", "-o", "r.txt", "--block-out", "b.bin", *args, env=env,
                            **popen)

    def assert_outputs_complete(self):
        """The block file is the simulated tester's, the record file its decoding."""
        decoded = subprocess.run([CLI, "decode", self.path("b.bin"), "-o", "-"], capture_output=True,
                                 env=environment(), timeout=60)
        self.assertEqual(decoded.returncode, 0, decoded.stderr)
        self.assertEqual(len(self.get("b.bin")), 3006)
        self.assertEqual(self.get("r.txt"), decoded.stdout)


class DownloadKeepsTest(KeepCase):
    def test_the_run_holds_what_the_download_wrote(self):
        history = self.path("h.sqlite")
        result = self.download("--history", history, "--decimal-separator", ",")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        [run] = runs(history)
        self.assertEqual(run["block"], self.get("b.bin"))
        self.assertEqual(run["source"], b"cli")
        self.assertEqual(run["program"], b"druvin-cli")
        self.assertEqual((run["tester_serial"], run["tester_port"]), (b"SIM0", b"sim0"))
        self.assertEqual(run["decimal_separator"], b",")
        self.assertLessEqual(run["started_ms"], run["ended_ms"])
        rebuilt = subprocess.run([RUN_RECORD_FILE, history], capture_output=True, timeout=60)
        self.assertEqual(rebuilt.returncode, 0, rebuilt.stderr)
        self.assertEqual(rebuilt.stdout, self.get("r.txt"))
        self.assertIn(b",", rebuilt.stdout)

    def test_station_operator_and_file_by_precedence(self):
        named = self.path("named.sqlite")
        variable = self.path("variable.sqlite")
        default = os.path.join(self.home, ".local/share/druvin/history.sqlite")
        host = socket.gethostname().encode()
        cases = [
            # options, environment, the file kept in, station, operator
            ([], {}, default, host, None),
            ([], {"DRUVIN_STATION": "", "DRUVIN_HISTORY": ""}, default, host, None),
            ([], {"DRUVIN_STATION": "bench 2", "DRUVIN_HISTORY": variable}, variable, b"bench 2", None),
            (["--station", "bench 3", "--operator", "Ivan", "--history", named],
             {"DRUVIN_STATION": "bench 2", "DRUVIN_HISTORY": variable}, named, b"bench 3", b"Ivan"),
            ([], {"XDG_DATA_HOME": self.path("data")}, self.path("data/druvin/history.sqlite"), host, None),
            ([b"--station", b"\x1b[2J\xff\xfe", b"--operator", b"\xd0\x98\x07van"], {"DRUVIN_HISTORY": named},
             named, b"\x1b[2J\xff\xfe", b"\xd0\x98\x07van"),
            # The longest names kept.
            ([b"--operator", b"o" * 256], {"DRUVIN_STATION": "s" * 256, "DRUVIN_HISTORY": named}, named,
             b"s" * 256, b"o" * 256),
        ]
        for options, env, file, station, operator in cases:
            with self.subTest(options=options, env=env):
                before = len(runs(file)) if os.path.exists(file) else 0
                result = self.download(*options, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                kept = runs(file)
                self.assertEqual(len(kept), before + 1)
                self.assertEqual((kept[-1]["station"], kept[-1]["operator"]), (station, operator))
        self.assertEqual(os.stat(os.path.dirname(default)).st_mode & 0o777, 0o700)

    def test_no_history_keeps_nothing(self):
        result = self.download("--no-history", env={"DRUVIN_HISTORY": self.path("h.sqlite")})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(self.path("h.sqlite")))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".local")))
        self.assert_outputs_complete()

    def test_usage_errors_leave_every_file_alone(self):
        with open(self.path("blk.bin"), "wb") as f:
            f.write(bytes(6) + b"\xc8\0\0" * 1000)
        cases = [
            (["--no-history", "--history", "h.sqlite"], "--history cannot go with --no-history"),
            (["--no-history", "--station", "x"], "--station cannot go with --no-history"),
            (["--no-history", "--operator", "x"], "--operator cannot go with --no-history"),
            (["--history", ""], "--history"),
            (["--station", ""], "--station"),
            (["--history", "-"], "--history cannot be standard output"),
            (["--history", "r.txt"], "the history file"),
            (["--history", "./b.bin"], "the history file"),
            (["--history", "blk.bin", "--simulate=blk.bin"], "the block file --simulate reads"),
            # Names the line's server could not index: refused before the download.
            (["--station", "s" * 257], "--station is 257 bytes long; at most 256"),
            (["--operator", "\u0418" * 150], "--operator is 300 bytes long; at most 256"),
            (["--operator", "o", "DRUVIN_STATION=" + "s" * 3000], "DRUVIN_STATION is 3000 bytes long; at most 256"),
        ]
        for options, needle in cases:
            with self.subTest(options=options):
                for name, data in (("r.txt", b"earlier records"), ("b.bin", b"earlier block")):
                    with open(self.path(name), "wb") as f:
                        f.write(data)
                simulate = [] if any(o.startswith("--simulate") for o in options) else ["--simulate"]
                env = dict(o.split("=", 1) for o in options if o.startswith("DRUVIN_"))
                options = [o for o in options if not o.startswith("DRUVIN_")]
                result = self.run_cli("download", *simulate, "-o", "r.txt", "--block-out", "b.bin", *options,
                                      env=env)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(needle, result.stderr.decode(errors="replace").splitlines()[0])
                self.assertEqual(self.get("r.txt"), b"earlier records")
                self.assertEqual(self.get("b.bin"), b"earlier block")
                self.assertEqual(os.path.getsize(self.path("blk.bin")), 3006)
        # The default history is no output either.
        default = os.path.join(self.home, ".local/share/druvin/history.sqlite")
        self.assertEqual(self.download().returncode, 0)
        result = self.run_cli("download", "--simulate", "-o", default)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(len(runs(default)), 1)

    def test_four_downloads_at_once_are_four_runs(self):
        history = self.path("h.sqlite")
        procs = [subprocess.Popen([CLI, "download", "--simulate", "-o", f"r{i}.txt", "--history", history],
                                  cwd=self.dir, env=environment(), stderr=subprocess.PIPE) for i in range(4)]
        for p in procs:
            _, err = p.communicate(timeout=120)
            self.assertEqual(p.returncode, 0, err)
        self.assertEqual(len({r["uuid"] for r in runs(history)}), 4)

    def test_decode_keeps_nothing(self):
        self.assertEqual(self.download("--no-history").returncode, 0)
        result = self.run_cli("decode", "b.bin", "-o", "d.txt", env={"DRUVIN_HISTORY": self.path("h.sqlite")})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(self.path("h.sqlite")))


class HistoryNotKeptTest(KeepCase):
    def assert_not_kept(self, result, history, *needles):
        err = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, 3, err)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertTrue(err.startswith(NOT_KEPT + history + ": "), err)
        for needle in needles:
            self.assertIn(needle, err)
        self.assert_outputs_complete()

    def test_each_history_that_cannot_be_written(self):
        os.mkdir(self.path("folder.sqlite"))
        with open(self.path("file"), "wb"):
            pass
        newer = self.path("newer.sqlite")
        self.assertEqual(self.download("--history", newer).returncode, 0)
        with sqlite3.connect(newer) as db:
            db.execute("PRAGMA user_version = 999")
        cases = [
            (self.path("folder.sqlite"), "a folder"),
            (self.path("file/h.sqlite"), "unable to open"),
            (self.path("missing/h.sqlite"), "unable to open"),
            (newer, "newer program"),
        ]
        for history, needle in cases:
            with self.subTest(history=history):
                self.assert_not_kept(self.download("--history", history), history, needle)
        self.assertEqual(len(runs(newer)), 1)

    def test_a_read_only_folder(self):
        folder = self.path("ro")
        os.mkdir(folder, 0o555)
        # Root writes anywhere: the download runs as nobody then, from a copy
        # of the program nobody can reach (the build folder may be closed).
        demote = {}
        if os.geteuid() == 0:
            os.chmod(self.dir, 0o777)
            program = self.path("druvin-cli")
            shutil.copy(CLI, program)
            os.chmod(program, 0o755)
            demote = {"user": 65534, "group": 65534, "extra_groups": [], "program": program}
        history = os.path.join(folder, "h.sqlite")
        self.assert_not_kept(self.download("--history", history, **demote), history)

    def test_a_history_locked_past_the_busy_timeout(self):
        history = self.path("h.sqlite")
        self.assertEqual(self.download("--history", history).returncode, 0)
        holder = sqlite3.connect(history, isolation_level=None)
        holder.execute("BEGIN IMMEDIATE")
        try:
            self.assert_not_kept(self.download("--history", history), history, "busy")
        finally:
            holder.execute("ROLLBACK")
            holder.close()
        self.assertEqual(len(runs(history)), 1)

    def test_failed_outputs_win_and_the_run_is_still_kept(self):
        history = self.path("h.sqlite")
        result = self.run_cli("download", "--simulate", "-o", "r.txt", "--block-out", "/dev/full",
                              "--history", history)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(len(runs(history)), 1)
        result = self.run_cli("download", "--simulate", "-o", "r.txt", "--block-out", "/dev/full",
                              "--history", self.path("missing/h.sqlite"))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"nor was the history kept: " + self.path("missing/h.sqlite").encode(), result.stderr)

    def test_a_damaged_history_is_moved_aside_and_the_download_goes_on(self):
        history = self.path("h.sqlite")
        with open(history, "wb") as f:
            f.write(b"not a history" * 1000)
        result = self.download("--history", history)
        err = result.stderr.decode()
        self.assertEqual(result.returncode, 0, err)
        self.assertEqual(err.count("\n"), 1, err)
        [aside] = [n for n in os.listdir(self.dir) if n.startswith("h.sqlite.damaged-")]
        self.assertIn(history, err)
        self.assertIn(os.path.join(self.dir, aside), err)
        with open(self.path(aside), "rb") as f:
            self.assertEqual(f.read(), b"not a history" * 1000)
        self.assertEqual(len(runs(history)), 1)
        self.assert_outputs_complete()

    def test_a_damaged_history_moved_aside_is_told_when_the_download_then_fails(self):
        history = self.path("h.sqlite")
        with open(history, "wb") as f:
            f.write(b"not a history" * 1000)
        result = self.download("--history", history, "--timeout", "0.05")
        err = result.stderr.decode()
        self.assertEqual(result.returncode, 1, err)
        self.assertIn("No memory block", err)
        [aside] = [n for n in os.listdir(self.dir) if n.startswith("h.sqlite.damaged-")]
        self.assertIn(f"the history {history} was damaged: moved to {os.path.join(self.dir, aside)}", err)
        with open(self.path(aside), "rb") as f:
            self.assertEqual(f.read(), b"not a history" * 1000)
        self.assertEqual(runs(history), [])


def page_size_and_root(history, index):
    with sqlite3.connect(history) as db:
        size = db.execute("PRAGMA page_size").fetchone()[0]
        [root] = db.execute("SELECT rootpage FROM sqlite_schema WHERE name = ?", (index,)).fetchone()
    db.close()
    return size, root


def overwrite_pages(history, pages):
    """Garbage over whole pages (numbered from 1), the file's header and
    schema left as they were."""
    with sqlite3.connect(history) as db:
        size = db.execute("PRAGMA page_size").fetchone()[0]
    db.close()
    with open(history, "r+b") as f:
        for page in pages:
            f.seek((page - 1) * size)
            f.write(b"\xa5" * size)


def damage_inside(history):
    """The index of the runs' ids, which every run kept goes into, overwritten."""
    _, root = page_size_and_root(history, "sqlite_autoindex_run_1")
    overwrite_pages(history, [root])


def damage_all_but_the_schema(history):
    pages = os.path.getsize(history) // page_size_and_root(history, "sqlite_autoindex_run_1")[0]
    overwrite_pages(history, range(2, pages + 1))


def foreign_database(history):
    with sqlite3.connect(history) as db:
        db.execute("CREATE TABLE invoice (id INTEGER PRIMARY KEY, total TEXT)")
        db.execute("INSERT INTO invoice (total) VALUES ('12.50')")
    db.close()


def garbage(history):
    with open(history, "wb") as f:
        f.write(b"not a history" * 1000)


def snapshot(history):
    """The bytes of the history and of the files SQLite keeps beside it."""
    got = {}
    for suffix in ("", "-wal", "-shm", "-journal"):
        if os.path.exists(history + suffix):
            with open(history + suffix, "rb") as f:
                got[suffix] = f.read()
    return got


class OnlyAWriterMovesAHistoryTest(KeepCase):
    # No server listens there: whatever the history holds is told first.
    URL = "postgresql://bench@127.0.0.1:1/line?connect_timeout=2"

    def history_of_three_runs(self):
        history = self.path("h.sqlite")
        for _ in range(3):
            self.assertEqual(self.download("--history", history).returncode, 0)
        return history

    def test_readers_tell_a_damaged_history_and_leave_it_byte_for_byte(self):
        readers = [
            ["history", "list"],
            ["history", "show", "latest"],
            ["history", "export", "latest", "-o", "out.txt"],
            ["summary", "--run", "latest"],
            ["report", "--run", "latest", "-o", "out.xlsx"],
            ["fleet", "summary"],
            ["history", "push", self.URL],
        ]
        for name, spoil in [("garbage", garbage), ("inside", damage_all_but_the_schema),
                            ("another program's", foreign_database)]:
            history = self.history_of_three_runs()
            if spoil is foreign_database:
                for suffix in ("", "-wal", "-shm"):
                    os.remove(history + suffix)
            spoil(history)
            # As a bench leaves it: the -wal and -shm beside it (the damage
            # left none).
            self.run_cli("history", "list", "--history", history)
            before = snapshot(history)
            for command in readers:
                with self.subTest(damage=name, command=command[:2]):
                    result = self.run_cli(*command, "--history", history)
                    err = result.stderr.decode(errors="replace")
                    self.assertEqual(result.returncode, 1, err)
                    # A push finds damage inside only in the runs it sends.
                    if command[1] != "push" or spoil is not damage_all_but_the_schema:
                        self.assertTrue(err.startswith(f"druvin-cli: {history}: "), err)
                    # SQLite may begin an empty -wal and -shm beside a file without them.
                    after = snapshot(history)
                    self.assertEqual({k: after.get(k) for k in before}, before)
            self.assertEqual([n for n in os.listdir(self.dir) if ".damaged-" in n], [])
            for suffix in ("", "-wal", "-shm"):
                if os.path.exists(history + suffix):
                    os.remove(history + suffix)

    def test_damage_inside_is_moved_aside_by_the_next_download_which_is_kept(self):
        for spoil in (damage_inside, damage_all_but_the_schema):
            with self.subTest(damage=spoil.__name__):
                history = self.history_of_three_runs()
                spoil(history)
                damaged = snapshot(history)[""]
                result = self.download("--history", history)
                err = result.stderr.decode()
                self.assertEqual(result.returncode, 0, err)
                [aside] = [n for n in os.listdir(self.dir) if n.startswith("h.sqlite.damaged-") and "-" not in n[17:]]
                self.assertEqual(err, f"druvin-cli: the history {history} was damaged: moved to "
                                      f"{self.path(aside)}, a new one begun\n")
                self.assertEqual(self.get(aside), damaged)
                self.assertEqual(len(runs(history)), 1)
                self.assert_outputs_complete()
                for name in os.listdir(self.dir):
                    if name.startswith("h.sqlite"):
                        os.remove(self.path(name))

    def test_another_programs_database_is_refused_untouched(self):
        other = self.path("other.db")
        foreign_database(other)
        before = snapshot(other)
        result = self.download("--history", other)
        err = result.stderr.decode()
        self.assertEqual(result.returncode, 3, err)
        self.assertTrue(err.startswith(NOT_KEPT + other + ": not a history"), err)
        self.assertEqual(snapshot(other), before)
        self.assert_outputs_complete()

    def test_push_of_a_history_named_and_not_there_fails(self):
        with open(self.path("file"), "wb"):
            pass
        for history, needle in [(self.path("typo.sqlite"), "no history is kept there"),
                                (self.path("file/h.sqlite"), "Not a directory")]:
            with self.subTest(history=history):
                result = self.run_cli("history", "push", self.URL, "--history", history)
                err = result.stderr.decode()
                self.assertEqual(result.returncode, 1, err)
                self.assertIn(f"{history}: ", err)
                self.assertIn(needle, err)
                self.assertEqual(result.stdout, b"")
        self.assertFalse(os.path.exists(self.path("typo.sqlite")))


class OutputsNeverReplaceTheHistoryTest(KeepCase):
    def test_every_output_against_the_history_in_force_and_its_log(self):
        named = self.path("h.sqlite")
        variable = self.path("v.sqlite")
        default = os.path.join(self.home, ".local/share/druvin/history.sqlite")
        for history, env in [(named, {}), (variable, {"DRUVIN_HISTORY": variable}), (default, {})]:
            options = ["--history", history] if history == named else []
            self.assertEqual(self.download(*options, env=env).returncode, 0)
        self.put_block()
        url = "postgresql://bench@127.0.0.1:1/line"
        cases = [
            (named, {}, ["download", "--simulate", "--history", named, "-o", named + "-wal"]),
            (named, {}, ["download", "--simulate", "--history", named, "-o", "r.txt", "--block-out", named + "-shm"]),
            (variable, {"DRUVIN_HISTORY": variable}, ["download", "--simulate", "-o", variable + "-wal"]),
            (default, {}, ["download", "--simulate", "--no-history", "-o", default]),
            (default, {}, ["download", "--simulate", "-o", "r.txt", "--block-out", default + "-wal"]),
            (named, {}, ["fleet", "summary", "--history", named, "-o", named + "-wal"]),
            (named, {}, ["fleet", "summary", "--database", url, "--history", named, "-o", named]),
            (variable, {"DRUVIN_HISTORY": variable}, ["fleet", "summary", "--database", url, "-o", variable]),
            (variable, {"DRUVIN_HISTORY": variable}, ["decode", "blk.bin", "-o", variable + "-shm"]),
            (default, {}, ["decode", "blk.bin", "-o", default]),
            (named, {}, ["history", "list", "--history", named, "-o", named + "-shm"]),
            (named, {}, ["download", "--simulate", "--history", named, "-o", named + "-journal"]),
        ]
        for history, env, args in cases:
            with self.subTest(args=args):
                before = snapshot(history)
                result = self.run_cli(*args, env=env)
                err = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, 2, err)
                self.assertIn("the history file", err)
                self.assertEqual(snapshot(history), before)
        for history in (named, variable, default):
            self.assertEqual(len(runs(history)), 1)

    def put_block(self):
        with open(self.path("blk.bin"), "wb") as f:
            f.write(bytes(6) + b"\xc8\0\0" * 1000)


class WhatTheRunSaysTest(KeepCase):
    def test_a_zone_whose_offset_has_seconds_writes_the_right_instant(self):
        history = self.path("h.sqlite")
        for zone in ("ABC+0:00:30", "ABC-5:30:45", "ABC+24", "ABC-24:00:00", "UTC"):
            with self.subTest(zone=zone):
                before = int(time.time() * 1000)
                result = self.download("--history", history, env={"TZ": zone})
                after = int(time.time() * 1000)
                self.assertEqual(result.returncode, 0, result.stderr)
                run = runs(history)[-1]
                self.assertGreaterEqual(run["started_ms"], before - 1000, run["started_at"])
                self.assertLessEqual(run["started_ms"], after, run["started_at"])

    def test_text_for_people_escapes_bidirectional_controls(self):
        history = self.path("h.sqlite")
        controls = ["\u202e", "\u2066", "\u200f", "\u061c"]
        station = "A" + "".join(controls) + "B"
        self.assertEqual(self.download("--history", history, "--station", station).returncode, 0)
        escaped = "A" + "".join("".join(f"\\x{b:02X}" for b in c.encode()) for c in controls) + "B"
        for args in (["history", "list"], ["fleet", "summary"]):
            with self.subTest(args=args):
                result = self.run_cli(*args, "--history", history)
                out = result.stdout.decode()
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(escaped, out)
                for c in controls:
                    self.assertNotIn(c, out)
        # The history keeps the bytes as given.
        self.assertEqual(runs(history)[0]["station"], station.encode())
        result = self.run_cli("history", "show", "nosuchrun", "--history", history + "\u202e")
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("\u202e", result.stderr.decode())


class DatesTest(KeepCase):
    def test_the_year_zero_is_no_date_locally_or_for_a_server(self):
        for args in (["fleet", "summary"], ["fleet", "summary", "--database", "postgresql://bench@127.0.0.1:1/line"],
                     ["history", "list"]):
            for bound in ("--since", "--until"):
                for date in ("0000-01-01", "0000-12-31T23:00:00Z"):
                    with self.subTest(args=args, bound=bound, date=date):
                        result = self.run_cli(*args, bound, date, env={"DRUVIN_HISTORY": self.path("h.sqlite")})
                        self.assertEqual(result.returncode, 2, result.stderr)
                        self.assertIn(bound, result.stderr.decode())
        for date in ("0001-01-01", "9999-12-31"):
            result = self.run_cli("fleet", "summary", "--since", date, env={"DRUVIN_HISTORY": self.path("h.sqlite")})
            self.assertEqual(result.returncode, 0, result.stderr)


def main():
    global CLI, RUN_RECORD_FILE
    CLI = os.path.abspath(sys.argv[1])
    RUN_RECORD_FILE = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
