#!/usr/bin/python3
"""The cluster driver, run as a user runs it, on a local Dask cluster of worker processes
talking over tcp://127.0.0.1, over a folder of generated interchanges: whole runs, runs
interrupted, and arguments refused before any copy is made.

    /usr/bin/python3 cluster_test.py --program BUILT_PROGRAM --claimgen BUILT_CLAIMGEN
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tools/cluster/x12_cluster.py")
ARGS = None  # set from the command line


def byte_class(b):
    if 0x41 <= b <= 0x5A:
        return 1
    if 0x61 <= b <= 0x7A:
        return 2
    if 0x30 <= b <= 0x39:
        return 3
    return 0


def copy_fault(source, copy):
    """None when copy is a de-identified copy of source, else what is wrong: the same length as
    the source, every letter and digit within its class, every other byte unchanged, and
    something replaced."""
    if len(copy) != len(source):
        return f"the copy has {len(copy)} bytes, the input {len(source)}"
    for i, (a, b) in enumerate(zip(source, copy)):
        if byte_class(a) != byte_class(b) or (byte_class(a) == 0 and a != b):
            return f"byte {i} is {b!r} where the input has {a!r}"
    return "nothing was replaced" if copy == source else None


class ClusterRun(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="edi-cluster-test-")
        self.dir = self.tmp.name
        self.inputs = {}
        for name, size, seed in [("in/a.x12", 60000, 1), ("in/b.x12", 30000, 2), ("in/sub/c.x12", 20000, 3),
                                 ("in/sub-x.x12", 5000, 6),
                                 ("in/victim.x12", 20000, 4), ("in/.hidden/h.x12", 5000, 5)]:
            self.make(name, size, seed)
        with open(self.path("in/notes.txt"), "wb") as f:
            f.write(b"not an interchange\n")

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def make(self, name, size, seed):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        subprocess.run([ARGS.claimgen, self.path(name), "--size", str(size)], check=True)
        with open(self.path(name), "rb") as f:
            self.inputs[name] = f.read()

    def killing_program(self):
        """The program behind a script that, the first time it is given victim.x12, kills the
        worker that started it, as a machine that goes down would (after a second, so that the
        results the worker held are in); and the first time it is given c.x12, is killed
        itself, as by a lack of memory."""
        script = self.path("program.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    'for last in "$@"; do :; done\n'
                    'case "$last" in\n'
                    f'  */victim.x12) if mkdir "{self.path("worker-killed")}" 2>/dev/null; then sleep 1; kill -9 "$PPID"; exit 3; fi;;\n'
                    f'  */c.x12) if mkdir "{self.path("program-killed")}" 2>/dev/null; then kill -9 $$; fi;;\n'
                    "esac\n"
                    f'exec "{ARGS.program}" "$@"\n')
        os.chmod(script, 0o755)
        return script

    def run_driver(self, *args):
        done = subprocess.run([sys.executable, DRIVER, "--report", self.path("report.json"), *args],
                              cwd=self.dir, capture_output=True, text=True, timeout=40)
        with open(self.path("report.json"), encoding="utf-8") as f:
            return done, json.load(f)

    def check_records(self, records, copy_of, where):
        """Every listed input in order, the text file failing and every other with its copy
        checked; copy_of maps an input to its copy's place, where maps a name to its path as
        reported."""
        # sub-x.x12 before sub/c.x12: whole paths in byte order, as the program lists them
        listed = ["in/a.x12", "in/b.x12", "in/notes.txt", "in/sub-x.x12", "in/sub/c.x12", "in/victim.x12"]
        self.assertEqual([r["input"] for r in records], [where(name) for name in listed])
        for name, record in zip(listed, records):
            with self.subTest(name):
                if name == "in/notes.txt":
                    self.assertIn("parser: ", record["error"])
                    continue
                self.assertIsNone(record["error"])
                self.assertEqual(record["output"], where(copy_of(name)))
                with open(self.path(copy_of(name)), "rb") as f:
                    copy = f.read()
                self.assertIsNone(copy_fault(self.inputs[name], copy))
                self.assertEqual(record["segments"], self.inputs[name].count(b"~"))

    def check_report(self, done, report, copy_of):
        self.assertEqual(done.returncode, 1, done.stderr)  # notes.txt fails
        self.check_records(report["files"], copy_of, self.path)
        self.assertEqual(report["failed"], 1)
        self.assertIn(self.path("in/notes.txt") + ": parser: ", done.stderr)

    def test_on_a_cluster_of_two_workers_over_loopback_a_dead_worker_costs_no_file(self):
        from distributed import Client, LocalCluster

        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                          protocol="tcp", dashboard_address=None) as cluster, Client(cluster) as client:
            self.assertTrue(cluster.scheduler_address.startswith("tcp://127.0.0.1:"))
            workers = set(client.run(os.getpid).values())
            self.assertEqual(len(workers), 2)
            os.makedirs(self.path("out"))
            done, report = self.run_driver("--scheduler", cluster.scheduler_address,
                                           "--program", self.killing_program(),
                                           "--no-date", "--no-time", "-r", "-o", "out", "in")
            self.assertTrue(workers - set(client.run(os.getpid).values()), "no worker died")
        self.assertTrue(os.path.isdir(self.path("worker-killed")))
        self.assertTrue(os.path.isdir(self.path("program-killed")))
        self.check_report(done, report, lambda i: "out/" + i[len("in/"):].replace(".x12", "_1.x12"))

    def test_without_a_scheduler_starts_a_local_cluster_and_writes_beside_the_inputs(self):
        done, report = self.run_driver("--workers", "2", "--program", ARGS.program,
                                       "--no-date", "--no-time", "-r", "in")
        self.check_report(done, report, lambda i: i.replace(".x12", "_1.x12"))
        self.assertFalse(os.path.exists(self.path("in/.hidden/h_1.x12")))

    def test_arguments_that_cannot_work_are_refused_before_any_copy_is_made(self):
        subprocess.run([ARGS.program, "--new-key", self.path("in/shared.key")], check=True, capture_output=True)
        os.chmod(self.path("in/shared.key"), 0o644)
        cases = [
            (["--workers", "0"], "argument --workers: not a whole number of at least 1: 0"),
            (["--report", "no/such/folder/report.json"], "argument --report: No such file or directory"),
            (["--report", "in"], "argument --report: Is a directory"),
            (["-o", "out"], "argument -o/--output-dir: not an existing folder: out"),
            (["--profile", "safe-harbor", "--keep-text"], "takes no --keep-text or --keep-numbers"),
            (["--keep-numbers", "--profile", "safe-harbor"], "takes no --keep-text or --keep-numbers"),
            # The program's own checks, asked before the local cluster starts.
            (["--key", "in/shared.key"], "x12_cluster: x12-deidentify: " + self.path("in/shared.key")
             + ": permissions 0644 let others read or change it"),
            (["--key", "in/no.key"], "x12_cluster: x12-deidentify: " + self.path("in/no.key") + ": "),
        ]
        before = sorted(os.listdir(self.path("in")))
        for args, message in cases:
            with self.subTest(args=args):
                done = subprocess.run([sys.executable, DRIVER, "--program", ARGS.program, "-r", *args, "in"],
                                      cwd=self.dir, capture_output=True, text=True, timeout=40)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(sorted(os.listdir(self.path("in"))), before)
                self.assertEqual(os.listdir(self.dir), ["in"])  # no report, no output folder

    def test_a_worker_that_refuses_the_key_stops_the_run_before_any_work(self):
        from distributed import Client, LocalCluster

        subprocess.run([ARGS.program, "--new-key", self.path("shared.key")], check=True, capture_output=True)
        os.chmod(self.path("shared.key"), 0o640)
        with LocalCluster(n_workers=1, threads_per_worker=1, processes=True, host="127.0.0.1",
                          protocol="tcp", dashboard_address=None) as cluster, Client(cluster):
            done = subprocess.run([sys.executable, DRIVER, "--scheduler", cluster.scheduler_address,
                                   "--program", ARGS.program, "--key", "shared.key", "-r", "in"],
                                  cwd=self.dir, capture_output=True, text=True, timeout=40)
            worker, = cluster.scheduler.workers
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertEqual(done.stderr, f"x12_cluster: on the worker at {worker}: x12-deidentify: "
                         f"{self.path('shared.key')}: permissions 0640 let others read or change it; "
                         f"make it private with: chmod 600 {self.path('shared.key')}\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["in", "shared.key"])

    def test_a_scheduler_that_cannot_be_reached_is_named_in_one_line_and_leaves_no_report(self):
        done = subprocess.run([sys.executable, DRIVER, "--scheduler", "tcp://127.0.0.1:9", "--program", ARGS.program,
                               "-r", "in"], cwd=self.dir, capture_output=True, text=True, timeout=40)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertRegex(done.stderr, r"^x12_cluster: cannot reach the scheduler at tcp://127.0.0.1:9: [^\n]+\n$")
        self.assertEqual(os.listdir(self.dir), ["in"])

    def test_a_usage_error_of_the_program_is_reported_and_not_tried_again(self):
        script = self.path("program.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    'for last in "$@"; do :; done\n'
                    f'echo "$last" >>"{self.path("starts.log")}"\n'
                    'case "$last" in\n'
                    "  */b.x12) echo 'x12-deidentify: refused for the test' >&2; exit 2;;\n"
                    "esac\n"
                    f'exec "{ARGS.program}" "$@"\n')
        os.chmod(script, 0o755)
        done, report = self.run_driver("--workers", "1", "--program", script, "--no-date", "--no-time", "in/b.x12")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(report["files"], [{"input": self.path("in/b.x12"), "output": None, "segments": 0,
                                            "error": "x12-deidentify: refused for the test"}])
        with open(self.path("starts.log")) as f:
            self.assertEqual(f.read().splitlines().count(self.path("in/b.x12")), 1)

    def test_output_sub_folders_are_made_only_for_copies_and_never_through_a_link(self):
        """A folder whose one file fails at its header leaves no folder in -o, and a link planted
        at a sub-folder's place in -o fails that folder's files instead of receiving them."""
        os.makedirs(self.path("tree/texts"))
        with open(self.path("tree/texts/readme.txt"), "wb") as f:
            f.write(b"not an interchange\n")
        os.makedirs(self.path("tree/deep/er"))
        with open(self.path("tree/deep/er/notes.txt"), "wb") as f:
            f.write(b"nor this\n")
        self.make("tree/linked/d.x12", 5000, 7)
        self.make("tree/kept/e.x12", 5000, 8)
        os.makedirs(self.path("out"))
        os.makedirs(self.path("elsewhere"))
        os.symlink(self.path("elsewhere"), self.path("out/linked"))
        done, report = self.run_driver("--workers", "1", "--program", ARGS.program, "--no-date", "--no-time",
                                       "-r", "-o", "out", "tree")
        self.assertEqual(done.returncode, 1, done.stderr)
        errors = {os.path.relpath(r["input"], self.dir): r["error"] for r in report["files"]}
        self.assertIsNone(errors["tree/kept/e.x12"])
        self.assertEqual(errors["tree/linked/d.x12"],
                         f"mkdir {self.path('out/linked')}: not a folder, and a symbolic link there is never followed")
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["kept", "linked"])
        self.assertEqual(os.listdir(self.path("out/kept")), ["e_1.x12"])
        self.assertEqual(os.listdir(self.path("elsewhere")), [])

    def test_the_profile_reaches_every_worker(self):
        done, report = self.run_driver("--workers", "2", "--program", ARGS.program, "--profile", "safe-harbor",
                                       "--no-date", "--no-time", "-r", "in")
        self.check_report(done, report, lambda i: i.replace(".x12", "_1.x12"))
        for record in report["files"]:
            if record["error"] is None:
                self.assertEqual(record["person_kept"], {}, record["input"])
                self.assertGreater(record["years_only"], 0, record["input"])

    def test_under_a_key_a_member_shared_by_files_gets_one_stand_in_in_every_copy(self):
        """An 834, an 837 and an 835 that name one member, on a cluster of two workers, and the
        parallel recipe with the same key: the member's ID is one stand-in in every copy, the
        claim number of the 837 is still the 835's, and both ways make the same copies."""
        member, claim = "MEMBER0042", "PCN31415926"
        isa = ("ISA*00*          *00*          *ZZ*SUBMITTER      *ZZ*RECEIVER       "
               "*180315*1407*U*00501*000000001*0*T*:~")
        files = {
            "834.x12": ["ST*834*0001", "INS*Y*18*021*28*A", f"REF*0F*{member}", "NM1*IL*1*LINDQVIST*MARGARETA",
                        "DMG*D8*19750704*F", "SE*5*0001"],
            "837.x12": ["ST*837*0001", "HL*1**22*0", f"NM1*IL*1*LINDQVIST*MARGARETA****MI*{member}",
                        "DMG*D8*19750704*F", f"CLM*{claim}*100***11:B:1*Y*A*Y*Y", "DTP*472*D8*20240229", "SE*7*0001"],
            "835.x12": ["ST*835*0001", f"CLP*{claim}*1*100*100", f"NM1*QC*1*LINDQVIST*MARGARETA****MI*{member}",
                        "DTM*232*20240229", "SE*5*0001"],
        }
        os.makedirs(self.path("shared"))
        for name, segments in files.items():
            with open(self.path("shared/" + name), "w") as f:
                f.write(isa + "".join(f"\n{s}~" for s in segments))
        subprocess.run([ARGS.program, "--new-key", self.path("member.key")], check=True, capture_output=True)
        os.makedirs(self.path("by-cluster"))
        os.makedirs(self.path("by-parallel"))
        flags = f"--key {self.path('member.key')} --shift-dates --no-date --no-time"
        done, report = self.run_driver("--workers", "2", "--program", ARGS.program, *flags.split(),
                                       "-r", "-o", "by-cluster", "shared")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(report["failed"], 0)
        recipe = ("find shared -type f -print0 | LC_ALL=C sort -z |"
                  f" parallel -0 -k --will-cite -j 2 {ARGS.program} --json -q -j 1 {flags} -o by-parallel -- {{}}"
                  " > parallel.jsonl")
        done = subprocess.run(["bash", "-c", recipe], cwd=self.dir, capture_output=True, text=True, timeout=40)
        self.assertEqual(done.returncode, 0, done.stderr)

        def elements(way, name):
            with open(self.path(f"{way}/{name.replace('.x12', '_1.x12')}")) as f:
                return [segment.strip().split("*") for segment in f.read().split("~")[1:] if segment.strip()]

        stand_ins, claims = set(), set()
        for name in files:
            copy = elements("by-cluster", name)
            self.assertEqual(copy, elements("by-parallel", name), name)
            for s in copy:
                if s[0] == "REF" or (s[0] == "NM1" and len(s) > 9):
                    stand_ins.add(s[-1])
                if s[0] in ("CLM", "CLP"):
                    claims.add(s[1])
        self.assertEqual(len(stand_ins), 1, stand_ins)
        self.assertNotIn(member, stand_ins)
        self.assertEqual(len(claims), 1, claims)
        self.assertNotIn(claim, claims)

    def test_the_parallel_recipe_of_the_readme(self):
        recipe = ("find in -type f -not -path '*/.*' -print0 | LC_ALL=C sort -z |"
                  f" parallel -0 -k --will-cite -j 2 {ARGS.program} --json -q -j 1 --no-date --no-time -- {{}}"
                  " > report.jsonl")
        done = subprocess.run(["bash", "-c", recipe], cwd=self.dir, capture_output=True, text=True, timeout=40)
        self.assertEqual(done.returncode, 1, done.stderr)  # parallel: the number of failed jobs
        with open(self.path("report.jsonl"), encoding="utf-8") as f:
            records = [json.loads(line) for line in f]
        self.check_records(records, lambda i: i.replace(".x12", "_1.x12"), lambda name: name)


class InterruptedRun(unittest.TestCase):
    """A run of one worker over a file big enough to take seconds and two small ones after
    it, interrupted once the big file's copy has begun."""

    BIG = 300_000_000

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="edi-cluster-interrupt-test-")
        cls.big = os.path.join(cls.tmp.name, "big.x12")
        subprocess.run([ARGS.claimgen, cls.big, "--size", str(cls.BIG)], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def counting_program(self, folder):
        """The program behind a script that notes the input of every start in starts.log."""
        script = os.path.join(folder, "program.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    'for last in "$@"; do :; done\n'
                    f'echo "$last" >>"{folder}/starts.log"\n'
                    f'exec "{ARGS.program}" "$@"\n')
        os.chmod(script, 0o755)
        return script

    def test_an_interrupt_cancels_the_running_file_starts_no_other_and_is_reported(self):
        cases = [
            ("Ctrl+C at the terminal", lambda driver: os.killpg(driver.pid, signal.SIGINT)),
            ("SIGTERM to the driver alone", lambda driver: os.kill(driver.pid, signal.SIGTERM)),
        ]
        for name, interrupt in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(dir=self.tmp.name) as folder:
                inputs = [os.path.join(folder, "in", n) for n in ("a.x12", "b.x12", "c.x12")]
                os.mkdir(os.path.join(folder, "in"))
                os.link(self.big, inputs[0])
                for path in inputs[1:]:
                    subprocess.run([ARGS.claimgen, path, "--size", "20000"], check=True)
                partial = os.path.join(folder, "in", ".a_1.x12.partial")
                # In a process group of its own, as a command started from a shell.
                driver = subprocess.Popen([sys.executable, DRIVER, "--workers", "1", "--report", "report.json",
                                           "--program", self.counting_program(folder),
                                           "--no-date", "--no-time", "-r", "in"],
                                          cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                          start_new_session=True)
                try:
                    deadline = time.monotonic() + 40
                    while not os.path.exists(partial) and driver.poll() is None and time.monotonic() < deadline:
                        time.sleep(0.01)
                    interrupt(driver)
                    _, stderr = driver.communicate(timeout=40)
                finally:
                    if driver.poll() is None:  # the driver and its local workers
                        os.killpg(driver.pid, signal.SIGKILL)
                        driver.wait()
                self.assertEqual(driver.returncode, 130, stderr)
                self.assertIn("x12_cluster: interrupted; 2 of 3 files not started", stderr)
                with open(os.path.join(folder, "starts.log")) as f:  # - is the check of the flags
                    self.assertEqual(f.read().splitlines(), ["-", inputs[0]])  # never again, nor another
                # The cancelled copy leaves nothing, its partial file included.
                self.assertEqual(sorted(os.listdir(os.path.join(folder, "in"))), ["a.x12", "b.x12", "c.x12"])
                with open(os.path.join(folder, "report.json"), encoding="utf-8") as f:
                    report = json.load(f)
                not_started = "x12_cluster: not started: the run was interrupted"
                self.assertEqual(report, {"files": [
                    {"input": inputs[0], "output": None, "segments": 0, "error": "deidentify: cancelled"},
                    {"input": inputs[1], "output": None, "segments": 0, "error": not_started},
                    {"input": inputs[2], "output": None, "segments": 0, "error": not_started},
                ], "failed": 3})


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--claimgen", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
