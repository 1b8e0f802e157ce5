#!/usr/bin/python3
"""The cluster driver, run as a user runs it, on a local Dask cluster of worker processes
talking over tcp://127.0.0.1, over a folder of generated interchanges: whole runs, runs
interrupted, and arguments refused before any copy is made.

    /usr/bin/python3 cluster_test.py --program BUILT_PROGRAM --claimgen BUILT_CLAIMGEN
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tools/cluster/x12_cluster.py")
ARGS = None  # set from the command line

# The program behind a wrapper that misbehaves as told in behaviour.json, the first time it is
# given a file of a name there: "kill-worker" runs the program on the files before it, then
# kills the worker that started it, as a machine that goes down would (after a second, so that
# the records are in); "kill-self" is killed, as by a lack of memory; "hang" never ends;
# "stop-worker" stops its worker and never ends; "deaf-stop-worker" does so deaf to SIGINT and
# SIGTERM. Every start is noted in runs.jsonl: the jobs, the parent's and grandparent's process
# IDs, and the files the program was run on.
WRAPPER = """#!/usr/bin/python3
import json, os, signal, subprocess, sys, time
here = os.path.dirname(os.path.abspath(__file__))
program, args = sys.argv[1], sys.argv[2:]
if "--" not in args:  # the check of the flags
    os.execv(program, [program, *args])
flags, paths = args[:args.index("--")], args[args.index("--") + 1:]
with open(os.path.join(here, "behaviour.json")) as f:
    behaviour = json.load(f)
act, ran = None, paths
for k, path in enumerate(paths):
    name = os.path.basename(path)
    if name in behaviour:
        try:
            os.mkdir(os.path.join(here, "seen-" + name))
        except FileExistsError:
            continue
        act, ran = behaviour[name], (paths[:k] if behaviour[name] == "kill-worker" else [])
        break
with open("/proc/%d/stat" % os.getppid()) as f:
    grandparent = int(f.read().rsplit(")", 1)[1].split()[1])
with open(os.path.join(here, "runs.jsonl"), "a") as f:
    f.write(json.dumps({"jobs": flags[flags.index("-j") + 1], "parent": os.getppid(), "grandparent": grandparent,
                        "pid": os.getpid(), "ran": ran, "act": act}) + "\\n")
if act is None:
    os.execv(program, [program, *args])
if act == "kill-worker":
    subprocess.run([program, *flags, "--", *ran])
    sys.stdout.flush()
    time.sleep(1)
    os.kill(os.getppid(), signal.SIGKILL)
    sys.exit(3)
if act == "kill-self":
    os.kill(os.getpid(), signal.SIGKILL)
if act == "deaf-stop-worker":
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if act in ("stop-worker", "deaf-stop-worker"):
    os.kill(os.getppid(), signal.SIGSTOP)
os.execvp("sleep", ["sleep", "600"])
"""


def wrapped_program(folder, behaviour):
    """The program behind WRAPPER in folder, as a script the driver can be given."""
    with open(os.path.join(folder, "behaviour.json"), "w") as f:
        json.dump(behaviour, f)
    with open(os.path.join(folder, "wrapper.py"), "w") as f:
        f.write(WRAPPER)
    script = os.path.join(folder, "program.sh")
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nexec /usr/bin/python3 "{folder}/wrapper.py" "{ARGS.program}" "$@"\n')
    os.chmod(script, 0o755)
    return script


def runs(folder):
    try:
        with open(os.path.join(folder, "runs.jsonl")) as f:
            return [json.loads(line) for line in f]
    except FileNotFoundError:
        return []


def cluster(workers, threads=1):
    from distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True, host="127.0.0.1",
                        protocol="tcp", dashboard_address=None, scheduler_kwargs={"dashboard_address": ":0"})


def is_running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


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

    def run_driver(self, *args):
        done = subprocess.run([sys.executable, DRIVER, "--report", self.path("report.json"), *args],
                              cwd=self.dir, capture_output=True, text=True, timeout=40)
        with open(self.path("report.json"), encoding="utf-8") as f:
            return done, json.load(f)

    def check_records(self, records, copy_of, where):
        """Every listed input in order, the text file failing and every other with its copy
        checked; copy_of maps an input to its copy's place without its number (which runs in a
        batch), where maps a name to its path as reported."""
        # sub-x.x12 before sub/c.x12: whole paths in byte order, as the program lists them
        listed = ["in/a.x12", "in/b.x12", "in/notes.txt", "in/sub-x.x12", "in/sub/c.x12", "in/victim.x12"]
        self.assertEqual([r["input"] for r in records], [where(name) for name in listed])
        for name, record in zip(listed, records):
            with self.subTest(name):
                if name == "in/notes.txt":
                    self.assertIn("parser: ", record["error"])
                    continue
                self.assertIsNone(record["error"])
                self.assertRegex(record["output"], "^" + re.escape(where(copy_of(name))) + r"_\d+\.x12$")
                with open(self.path(record["output"]), "rb") as f:
                    copy = f.read()
                self.assertIsNone(copy_fault(self.inputs[name], copy))
                self.assertEqual(record["segments"], self.inputs[name].count(b"~"))

    def check_report(self, done, report, copy_of):
        self.assertEqual(done.returncode, 1, done.stderr)  # notes.txt fails
        self.check_records(report["files"], copy_of, self.path)
        self.assertEqual(report["failed"], 1)
        self.assertIn(self.path("in/notes.txt") + ": parser: ", done.stderr)

    def test_a_killed_worker_and_a_killed_program_cost_no_file_and_no_finished_file_runs_again(self):
        """Thirteen small files on two workers of two threads: the batch that holds f05 has its
        worker killed once the files before f05 are reported, the one that holds f09 its program
        killed before it starts. Each file is run on exactly once, f05 and f09 and those after
        them in their batches on the other worker, and each has one copy, named in the report."""
        from distributed import Client

        names = [f"many/f{n:02}.x12" for n in range(1, 14)]
        for n, name in enumerate(names):
            self.make(name, 4000, 10 + n)
        program = wrapped_program(self.dir, {"f05.x12": "kill-worker", "f09.x12": "kill-self"})
        os.makedirs(self.path("out"))
        with cluster(2, threads=2) as local, Client(local) as client:
            workers = set(client.run(os.getpid).values())
            done, report = self.run_driver("--scheduler", local.scheduler_address, "--program", program,
                                           "--no-date", "--no-time", "-r", "-o", "out", "many")
            self.assertTrue(workers - set(client.run(os.getpid).values()), "no worker died")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([r["input"] for r in report["files"]], [self.path(n) for n in names])
        for name, record in zip(names, report["files"]):
            with self.subTest(name):
                self.assertIsNone(record["error"])
                with open(record["output"], "rb") as f:
                    self.assertIsNone(copy_fault(self.inputs[name], f.read()))
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(os.path.basename(r["output"]) for r in report["files"]))
        started = runs(self.dir)
        ran = [path for run in started for path in run["ran"]]
        self.assertEqual(sorted(ran), [self.path(n) for n in names])  # once each
        killer, = (run for run in started if run["act"] == "kill-worker")
        self.assertTrue(killer["ran"], "f05 came first in its batch: no finished file to keep")
        self.assertEqual({run["jobs"] for run in started}, {"2"})

    def test_without_a_scheduler_starts_a_local_cluster_of_processes_and_writes_beside_the_inputs(self):
        driver = subprocess.Popen([sys.executable, DRIVER, "--report", self.path("report.json"), "--workers", "2",
                                   "--program", wrapped_program(self.dir, {}), "--no-date", "--no-time", "-r", "in"],
                                  cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        _, stderr = driver.communicate(timeout=40)
        with open(self.path("report.json"), encoding="utf-8") as f:
            report = json.load(f)
        self.check_report(subprocess.CompletedProcess(driver.args, driver.returncode, "", stderr), report,
                          lambda i: i[:-len(".x12")])
        self.assertFalse(os.path.exists(self.path("in/.hidden/h_1.x12")))
        # Each program's parent is a worker process, a child of the driver and not the driver.
        started = runs(self.dir)
        self.assertTrue(started)
        self.assertEqual({run["grandparent"] for run in started}, {driver.pid})
        self.assertNotIn(driver.pid, {run["parent"] for run in started})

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

    def test_a_worker_that_cannot_read_the_key_stops_the_run_before_any_work(self):
        """A second worker that sees the key's folder empty, as a machine without the key would:
        it is started in a mount namespace of its own with an empty folder mounted there."""
        from distributed import Client

        before = sorted(os.listdir(self.path("in")))
        os.makedirs(self.path("keys"))
        key = self.path("keys/member.key")
        subprocess.run([ARGS.program, "--new-key", key], check=True, capture_output=True)
        hide = ["unshare", "--mount", "--map-root-user", "sh", "-c", f'mount -t tmpfs none "{self.path("keys")}" && exec "$@"', "-"]
        if subprocess.run(hide + ["true"], capture_output=True).returncode != 0:
            self.skipTest("no mount namespace can be made here (unshare --mount --map-root-user)")
        with cluster(1) as local, Client(local) as client:
            seen = set(local.scheduler.workers)
            blind = subprocess.Popen(hide + ["/usr/bin/dask", "worker", local.scheduler_address, "--nthreads", "1",
                                             "--no-dashboard", "--host", "127.0.0.1"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                client.wait_for_workers(2, timeout=30)
                worker, = set(local.scheduler.workers) - seen
                done = subprocess.run([sys.executable, DRIVER, "--scheduler", local.scheduler_address,
                                       "--program", ARGS.program, "--key", key, "-r", "in"],
                                      cwd=self.dir, capture_output=True, text=True, timeout=40)
            finally:
                os.killpg(blind.pid, signal.SIGKILL)
                blind.wait()
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertEqual(done.stderr, f"x12_cluster: on the worker at {worker}: x12-deidentify: {key}: "
                                      "No such file or directory\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["in", "keys"])  # no report
        self.assertEqual(sorted(os.listdir(self.path("in"))), before)  # no copy

    def test_a_scheduler_that_cannot_be_reached_is_named_in_one_line_and_leaves_no_report(self):
        done = subprocess.run([sys.executable, DRIVER, "--scheduler", "tcp://127.0.0.1:9", "--program", ARGS.program,
                               "-r", "in"], cwd=self.dir, capture_output=True, text=True, timeout=40)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertRegex(done.stderr, r"^x12_cluster: cannot reach the scheduler at tcp://127.0.0.1:9: [^\n]+\n$")
        self.assertEqual(os.listdir(self.dir), ["in"])

    def test_without_dask_the_driver_says_what_to_install_and_leaves_no_report(self):
        hidden = self.path("no-dask")
        os.mkdir(hidden)
        with open(os.path.join(hidden, "distributed.py"), "w") as f:
            f.write("raise ImportError('No module named distributed')\n")
        env = dict(os.environ, PYTHONPATH=hidden)
        done = subprocess.run([sys.executable, DRIVER, "--program", ARGS.program, "-r", "in"], cwd=self.dir,
                              env=env, capture_output=True, text=True, timeout=40)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stderr, "x12_cluster: Dask's distributed package cannot be loaded (No module named "
                                      "distributed): install python3-distributed\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["in", "no-dask"])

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
                         f"open {self.path('out/linked')}: a symbolic link, which copies are never written through")
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["kept", "linked"])
        self.assertEqual(os.listdir(self.path("out/kept")), ["e_1.x12"])
        self.assertEqual(os.listdir(self.path("elsewhere")), [])

    def test_the_profile_reaches_every_worker(self):
        done, report = self.run_driver("--workers", "2", "--program", ARGS.program, "--profile", "safe-harbor",
                                       "--no-date", "--no-time", "-r", "in")
        self.check_report(done, report, lambda i: i[:-len(".x12")])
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

        def elements(copy):
            with open(copy) as f:
                return [segment.strip().split("*") for segment in f.read().split("~")[1:] if segment.strip()]

        by_cluster = {os.path.basename(r["input"]): r["output"] for r in report["files"]}
        stand_ins, claims = set(), set()
        for name in files:
            copy = elements(by_cluster[name])
            self.assertEqual(copy, elements(self.path(f"by-parallel/{name.replace('.x12', '_1.x12')}")), name)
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
        self.check_records(records, lambda i: i[:-len(".x12")], lambda name: name)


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
                with open(os.path.join(folder, "starts.log")) as f:  # - is a check of the flags
                    self.assertEqual([p for p in f.read().splitlines() if p != "-"], inputs[:1])  # never again, nor another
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


class StuckRun(unittest.TestCase):
    """Runs that a program or a worker that hangs would hold for ever, over eight small files
    that make one batch: the batch's files run elsewhere once its bound (5 s for so few bytes)
    has passed, and an interrupt ends the run at once with everything it started."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="edi-cluster-stuck-test-")
        self.dir = self.tmp.name
        self.inputs = [os.path.join(self.dir, f"in/f{n:02}.x12") for n in range(1, 9)]
        os.makedirs(os.path.join(self.dir, "in"))
        for path in self.inputs:
            subprocess.run([ARGS.claimgen, path, "--size", "4000"], check=True)

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_hung_program_or_worker_has_its_batch_run_elsewhere(self):
        from distributed import Client

        # A hung program is stopped by its own worker at the bound; a stopped worker is given up by
        # the driver a little later.
        for act, said in [("hang", None), ("stop-worker", "x12_cluster: no word from the worker at ")]:
            with self.subTest(act), cluster(2) as local, Client(local):
                folder = tempfile.mkdtemp(dir=self.dir)
                os.mkdir(os.path.join(folder, "out"))
                stuck_left = None
                try:
                    done = subprocess.run([sys.executable, DRIVER, "--report", os.path.join(folder, "report.json"),
                                           "--scheduler", local.scheduler_address,
                                           "--program", wrapped_program(folder, {"f03.x12": act}),
                                           "--no-date", "--no-time", "-r", "-o", os.path.join(folder, "out"),
                                           os.path.join(self.dir, "in")],
                                          capture_output=True, text=True, timeout=60)
                    stuck_left = [is_running(run["pid"]) for run in runs(folder) if run["act"]]
                finally:
                    for run in runs(folder):
                        if run["act"]:  # the stopped worker goes on, and stops its stuck program
                            os.kill(run["parent"], signal.SIGCONT)
                self.assertEqual(done.returncode, 0, done.stderr)
                if said:
                    self.assertIn(said, done.stderr)
                else:
                    self.assertNotIn("no word", done.stderr)
                    self.assertEqual(stuck_left, [False])
                with open(os.path.join(folder, "report.json"), encoding="utf-8") as f:
                    report = json.load(f)
                self.assertEqual([(r["input"], r["error"]) for r in report["files"]],
                                 [(path, None) for path in self.inputs])
                started = runs(folder)
                stuck, = (run for run in started if run["act"])
                self.assertEqual(sorted(path for run in started for path in run["ran"]), self.inputs)
                self.assertNotIn(stuck["parent"], {run["parent"] for run in started if not run["act"]})
                self.assertEqual(len(os.listdir(os.path.join(folder, "out"))), len(self.inputs))  # one copy each

    def test_an_interrupt_ends_a_hung_run_at_once_and_leaves_no_process_behind(self):
        """The program hangs deaf to SIGINT and SIGTERM and has stopped its worker."""
        cases = [
            ("Ctrl+C at the terminal", lambda driver: os.killpg(driver.pid, signal.SIGINT)),
            ("SIGTERM to the driver alone", lambda driver: os.kill(driver.pid, signal.SIGTERM)),
        ]
        for name, interrupt in cases:
            with self.subTest(name):
                folder = tempfile.mkdtemp(dir=self.dir)
                driver = subprocess.Popen([sys.executable, DRIVER, "--workers", "2", "--report", "report.json",
                                           "--program", wrapped_program(folder, {"f03.x12": "deaf-stop-worker"}),
                                           "--no-date", "--no-time", "-r", os.path.join(self.dir, "in")],
                                          cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                          start_new_session=True)
                try:
                    deadline = time.monotonic() + 40
                    while not any(run["act"] for run in runs(folder)) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    stuck, = (run for run in runs(folder) if run["act"])
                    time.sleep(0.2)  # its worker stops
                    interrupted = time.monotonic()
                    interrupt(driver)
                    _, stderr = driver.communicate(timeout=20)
                    # A generous bound, well below the 8 s after which the stuck worker is given up.
                    self.assertLess(time.monotonic() - interrupted, 5)
                finally:
                    if driver.poll() is None:
                        os.killpg(driver.pid, signal.SIGKILL)
                        driver.wait()
                self.assertEqual(driver.returncode, 130, stderr)
                with open(os.path.join(folder, "report.json"), encoding="utf-8") as f:
                    records = json.load(f)["files"]
                self.assertEqual([r["input"] for r in records], self.inputs)
                self.assertEqual(records[2]["error"], "x12_cluster: interrupted before its worker said how it ended; "
                                                      "its copy may have been begun")
                self.assertTrue(all(r["error"] for r in records))  # one batch, which never finished
                left = [pid for pid in (stuck["pid"], stuck["parent"]) if is_running(pid)]
                left += [int(p) for p in os.listdir("/proc") if p.isdigit() and session_of(int(p)) == driver.pid]
                self.assertEqual(left, [])


def session_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[4])
    except (FileNotFoundError, ProcessLookupError):
        return None


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--claimgen", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
