#!/usr/bin/python3
"""Runs x12-deidentify over many files on a Dask cluster and writes one JSON report.

    /usr/bin/python3 x12_cluster.py [--scheduler tcp://HOST:8786] [--report FILE]
                                    [-r] [-o DIR] [--no-date] [--no-time]
                                    [--keep-text] [--keep-numbers]
                                    [--profile {as-specified,safe-harbor}] [--count-kept]
                                    [--key FILE [--shift-dates]] PATH...

Every path must be on storage that every worker sees, under the same name (a shared folder:
NFS or any mount): workers are given paths, never the files' bytes. Relative paths are taken
from the current folder and reported whole. Folders are listed on a worker, with the program's
own rule (-r takes the regular files below a folder in name order, skipping hidden entries and
symbolic links). The listing is then cut into batches by bytes and count, smaller as the run
nears its end, and each batch is one task: one `x12-deidentify --json -j T` over its files on a
worker of T threads, which is given two batches at a time, so that the next waits there while
one runs. Each file's record comes back as the program prints it, so a file's result, its
tries and its report line stay its own: when a batch's worker is lost or its program is killed,
the files it had not finished are split in two and run again elsewhere (at most --retries more
times each), never those it had finished. A batch without a record for stall_bound() seconds
(5, or more for many bytes) has its program stopped on its worker, and a worker that sends no
word for a little longer is given up; either way the batch's unfinished files run again
elsewhere. Without --scheduler, a cluster of --workers local processes is started for the run;
with it, the cluster is used as it is.

With --key, every worker's program reads the key file at that path, so the file must stand
there on every machine (and stay private to its user); the same value then gets the same
stand-in in every copy, whichever worker made it. Before any work, the program itself is asked
on every worker of a scheduler (for a local cluster, here, before it starts) whether it takes
the flags, so that a key it would refuse (unreadable, or readable by others) or options that
do not go together stop the run with the program's own message. Exits 0 when every file succeeded, 1 when
any failed or the scheduler could not be reached (with no report), 2 on bad arguments (an
output folder that does not exist, a report that cannot be written, flags the program refuses:
all are found before any copy is made), 130 after an interrupt. A file the program refuses as a
usage error is reported with its message and not tried again.

An interrupt (Ctrl+C, SIGINT or SIGTERM) sets the run's one cancel event, which each running
batch waits on: its program gets one SIGINT and takes its own cancel path, and no batch starts
after it. Within a second, whatever the cluster does, the driver writes the report with every
file (the cancelled ones with the program's record, "deidentify: cancelled", those never
started with an error that says so) and ends, with its local workers and their programs. A
second interrupt ends it at once, with them.

The report is one JSON object: {"files": [...], "failed": N}, with one record per input in
order, as the program prints them (input, output, segments, error, with byte and segment for
an error at a place in the input; a path that is not
UTF-8 is shown with U+FFFD and given exactly in hex under input_hex or output_hex).
"""

import argparse
import collections
import errno
import itertools
import json
import os
import queue
import selectors
import shutil
import signal
import subprocess
import sys
import threading
import time
import traceback
import uuid

FOLDER_ERROR = "is a folder; -r takes the files in it"
NOT_STARTED = "x12_cluster: not started: the run was interrupted"
UNHEARD = "x12_cluster: interrupted before its worker said how it ended; its copy may have been begun"
NO_WORKER = "x12_cluster: no worker was left to run it"
CONNECT_SECONDS = 10  # how long a scheduler given by address has to answer
WORKER_SECONDS = 30  # how long a run waits for a worker that takes the flags, at its start or when all are gone
# A batch's bounds, for each thread of its worker: tens of MB or some thousands of small files,
# a fraction of a second of the program's work, against some milliseconds of the cluster's.
BATCH_BYTES = 64 << 20
BATCH_FILES = 2000
SMALLEST_BATCH = (4 << 20, 8)  # bytes and files, per thread, below which the run's end cuts no finer
BATCH_ARGUMENT_BYTES = 512 << 10  # the paths on one command line, well within the system's limit
IN_FLIGHT = 2  # batches given to a worker at once
STALL_FLOOR = 5.0
STALL_BYTES_PER_SECOND = 2_000_000  # far below the program's speed: a bound against a hang, not a slow disk
STALL_GRACE = 3.0  # beyond a batch's bound, how long the driver waits for a word from its worker
INTERRUPT_SECONDS = 0.6  # how long after an interrupt the driver waits for the cancelled files' records
INTERRUPTS = (signal.SIGINT, signal.SIGTERM)
# Local workers share the driver's process group, where a Ctrl+C at the terminal reaches them
# too, and would end them: they become deaf to it as they start, and the driver alone decides.
DEAF_TO_CTRL_C = "import signal\ndef dask_setup(worker):\n    signal.signal(signal.SIGINT, signal.SIG_IGN)\n"


class Interrupted(Exception):
    pass


interrupted = False  # set by the first SIGINT or SIGTERM
interrupts_raise = True  # until the run's own loop looks for them


def path_fields(key, path):
    """A path as the program reports it: the text, plus its exact bytes in hex unless UTF-8."""
    raw = os.fsencode(path)
    try:
        return {key: raw.decode("utf-8")}
    except UnicodeDecodeError:
        return {key: raw.decode("utf-8", "replace"), key + "_hex": raw.hex()}


def failure(path, error):
    return {**path_fields("input", path), "output": None, "segments": 0, "error": error}


def refusal(program, flags):
    """The program's own message when it refuses these flags (a key it cannot read or that
    others may read, options that do not go together), or None when it takes them. It is
    asked on an empty standard input, where it checks its arguments as for any run and then
    fails at the missing header."""
    try:
        done = subprocess.run([program, *flags, "-"], stdin=subprocess.DEVNULL, capture_output=True)
    except OSError as e:
        return f"cannot run {program}: {e.strerror}"
    if done.returncode != 2:
        return None
    return first_line(done.stderr) or f"{program} refused its arguments"


def first_line(stderr):
    lines = stderr.decode("utf-8", "replace").strip().splitlines()
    return lines[0] if lines else ""


def open_folder(root, parts, make=True):
    """A descriptor of the folder root/parts..., made where missing when make is set, never
    through a symbolic link below root: a link planted there would send the copies elsewhere."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for i, part in enumerate(parts):
            where = os.path.join(root, *parts[:i + 1])
            try:
                if make:
                    os.mkdir(part, dir_fd=fd)
            except FileExistsError:
                pass
            except OSError as e:
                raise OSError(e.errno, f"mkdir {where}: {e.strerror}") from None
            try:
                child = os.open(part, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
            except OSError as e:  # in the program's own words
                link = e.errno in (errno.ELOOP, errno.ENOTDIR) and os.path.islink(where)
                what = "a symbolic link, which copies are never written through" if link else e.strerror
                raise OSError(e.errno, f"open {where}: {what}") from None
            os.close(fd)
            fd = child
    except BaseException:
        os.close(fd)
        raise
    return fd


def remove_empty_folders(root, folders):
    """Removes those of the folders below root (as tuples of names) that the run made and left
    empty, deepest first; a folder that holds anything stays."""
    for parts in sorted(folders, key=len, reverse=True):
        try:
            fd = open_folder(root, parts[:-1], make=False)
        except OSError:
            continue
        try:
            os.rmdir(parts[-1], dir_fd=fd)
        except OSError:
            pass
        finally:
            os.close(fd)


def size_of(path):
    try:
        return os.stat(path).st_size
    except OSError:
        return 0  # the program reports why it cannot open it


def list_inputs(paths, recursive, out_dir):
    """The program's listing, on a worker: (path, output sub-folder as a tuple of names below
    out_dir or None, bytes, error or None) each, and the sub-folders that do not exist yet."""
    items = []

    missing = set()

    def walk(folder, out_parts):
        try:
            with os.scandir(folder) as it:
                entries = [e for e in it if not e.name.startswith(".")]
        except OSError as e:
            items.append((folder, None, 0, f"open {folder}: {e.strerror}"))
            return
        if out_parts and not os.path.lexists(os.path.join(out_dir, *out_parts)):
            missing.update(out_parts[:i] for i in range(1, len(out_parts) + 1))
        # A folder sorts as its name with a '/' after it, so that the walk gives the byte order
        # of whole paths, as the program's own listing and `LC_ALL=C sort` do.
        def whole_path_order(e):
            return os.fsencode(e.name) + (b"/" if e.is_dir(follow_symlinks=False) else b"")

        for entry in sorted(entries, key=whole_path_order):
            if entry.is_dir(follow_symlinks=False):
                walk(entry.path, out_parts + (entry.name,) if out_parts is not None else None)
            elif entry.is_file(follow_symlinks=False):
                items.append((entry.path, out_parts, entry.stat(follow_symlinks=False).st_size, None))

    root = () if out_dir else None
    for path in paths:
        if not os.path.isdir(path):
            items.append((path, root, size_of(path), None))
        elif recursive:
            walk(path, root)
        else:
            items.append((path, None, 0, FOLDER_ERROR))
    return items, missing


def probe(program, flags):
    """On a worker: the program's refusal of the flags, or None, and the worker's threads."""
    from distributed import get_worker

    return refusal(program, flags), get_worker().state.nthreads


def stall_bound(nbytes):
    """The seconds a batch with nbytes still to do may go without a record before it counts
    as stuck: the program reports each file as it finishes, in the order given."""
    return max(STALL_FLOOR, nbytes / STALL_BYTES_PER_SECOND)


def pass_on_cancel(cancel, proc):
    """While the program runs, waits on the run's cancel event in the scheduler, and passes it
    on as one SIGINT, which the program takes as its own cancel."""
    try:
        while proc.poll() is None:
            if cancel.wait(1):
                proc.send_signal(signal.SIGINT)
                return
    except Exception:  # the worker is closing: its programs end with it
        pass


def ending(program, status, stderr):
    """Why a program that left files without a record ended, and whether another try may help."""
    said = first_line(stderr)
    if status == 130:  # the run's cancel
        return NOT_STARTED, False
    if status == 2:  # a usage error, which another try would only repeat
        return said or f"{program} refused its arguments", False
    how = f"was ended by signal {-status}" if status < 0 else f"ended with status {status}"
    return f"{program} {how}" + (f": {said}" if said else ""), True


def run_batch(batch, program, flags, out_dir, topic, cancel_name):
    """One batch on a worker: one program over its files. Each record is sent on topic as it
    comes, so that the driver knows the files finished should this worker be lost; so is the
    batch's end, with why the files left without a record have none and whether another try may
    help, which the driver then need not fetch. The same is returned, all records included."""
    from distributed import get_worker

    worker = get_worker()
    result = batch_result(batch, program, flags, out_dir, topic, cancel_name, worker)
    worker.log_event(topic, ("ended", batch["number"], result["unsent"], result["rest"]))
    return result


def batch_result(batch, program, flags, out_dir, topic, cancel_name, worker):
    from distributed import Event

    items = batch["items"]  # (index, path, bytes) each
    cancel = Event(cancel_name)
    if cancel.is_set():
        return {"records": [], "unsent": [], "rest": (NOT_STARTED, False)}
    worker.log_event(topic, ("started", batch["number"]))
    command = [program, "--json", "-q", "-j", str(min(batch["jobs"], len(items))), *flags]
    if batch["out_parts"] is not None:
        try:
            os.close(open_folder(out_dir, batch["out_parts"]))
        except OSError as e:
            records = [(i, failure(path, e.strerror)) for i, path, _ in items]
            return {"records": records, "unsent": records, "rest": None}
        command += ["-o", os.path.join(out_dir, *batch["out_parts"])]
    # setpriv ends the program with its worker, which would otherwise go on making copies that
    # nobody hears of, beside those of the files' next try. A session of its own keeps a Ctrl+C
    # at the driver's terminal from reaching the program besides the one SIGINT of the cancel:
    # a second interrupt would end it at once, unreported.
    launcher = ["setpriv", "--pdeathsig", "TERM", "--"] if shutil.which("setpriv") else []
    records, stderr, stalled = [], b"", None
    with subprocess.Popen(launcher + command + ["--", *(path for _, path, _ in items)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True) as proc:
        threading.Thread(target=pass_on_cancel, args=(cancel, proc), daemon=True).start()
        streams = selectors.DefaultSelector()
        streams.register(proc.stdout, selectors.EVENT_READ)
        streams.register(proc.stderr, selectors.EVENT_READ)
        left = sum(size for _, _, size in items)
        heard = time.monotonic()
        partial = b""
        while streams.get_map():
            bound = stall_bound(left)
            ready = streams.select(timeout=max(0.0, heard + bound - time.monotonic()))
            if not ready:
                os.killpg(proc.pid, signal.SIGKILL)
                stalled = bound
                break
            for key, _ in ready:
                data = os.read(key.fd, 1 << 16)
                if not data:
                    streams.unregister(key.fileobj)
                elif key.fileobj is proc.stderr:
                    stderr = (stderr + data)[-8192:]
                else:
                    *lines, partial = (partial + data).split(b"\n")
                    new = [(items[len(records) + k][0], json.loads(line)) for k, line in enumerate(lines)
                           if len(records) + k < len(items)]
                    if new:
                        records += new
                        left -= sum(items[k][2] for k in range(len(records) - len(new), len(records)))
                        heard = time.monotonic()
                        worker.log_event(topic, ("records", batch["number"], new))
        streams.close()
    if len(records) == len(items):
        rest = None
    elif stalled:
        rest = (f"x12_cluster: no record in {stalled:.0f} s; its program was stopped", True)
    else:
        rest = ending(program, proc.returncode, stderr)
    return {"records": records, "unsent": [], "rest": rest}


class Worker:
    def __init__(self, address):
        self.address = address
        self.threads = 1
        self.usable = False  # once its program took the flags
        self.batches = {}  # number -> Batch, given to it and not yet finished
        self.heard = time.monotonic()  # its last word, or when it was given work while idle


class Batch:
    def __init__(self, number, indices, worker, nbytes):
        self.number, self.indices, self.worker, self.left = number, indices, worker, nbytes
        self.started = False


class Run:
    """The files of one run, given out batch by batch to the workers with room for one, and
    their records as they come."""

    def __init__(self, client, program, flags, out_dir, retries, local):
        from distributed import Event

        self.client, self.program, self.flags, self.out_dir, self.retries = client, program, flags, out_dir, retries
        self.local = local  # the workers are this machine's processes of one thread, whose program took the flags
        name = uuid.uuid4().hex
        self.key = f"x12-{name}"
        self.topic = f"x12-records-{name}"
        self.cancel = Event(f"x12-cancel-{name}", client=client)
        self.workers = {}  # address -> Worker, known and not given up
        self.refused = None  # the first refusal of the flags by a worker there at the start
        self.news = queue.SimpleQueue()  # what the cluster's threads tell the run, taken in order
        self.tasks = itertools.count()
        self.batches = {}  # number -> Batch, given out and not finished
        self.futures = {}  # number -> the batch's task, until the scheduler says it is done
        self.running = False  # past the start, where a refusal stops the run
        self.patience = CONNECT_SECONDS  # for a finished batch's result to come

    def start(self):
        """Asks every worker's program whether it takes the flags, before any work: a message
        and a status when the run cannot go on, else None."""
        self.client.subscribe_topic(self.topic, lambda event: self.news.put(tuple(event[1])))
        self.client.subscribe_topic("all", self.on_cluster)
        for address in self.client.scheduler_info()["workers"]:
            self.probe(address)
        deadline = time.monotonic() + WORKER_SECONDS
        while not self.refused:
            usable = [w.usable for w in self.workers.values()]
            if usable and all(usable):
                return None
            if time.monotonic() > deadline:
                if any(usable):
                    return None  # those that have not answered join when they do
                return f"no worker took the flags within {WORKER_SECONDS} s", 1
            self.take_news(0.1)
        return self.refused, 2

    def run(self, items):
        """The record of every item, in order."""
        self.items = items
        self.records = [failure(path, error) if error else None for path, _, _, error in items]
        self.left = self.records.count(None)
        self.tries = [0] * len(items)
        self.fresh = 0  # the next item never given out
        self.fresh_bytes = sum(size for _, _, size, error in items if not error)
        self.fresh_files = self.left
        self.again = collections.deque()  # (indices, address of the worker they failed on) to run first
        self.no_worker_since = None
        self.running = True
        while self.left:
            if interrupted:
                return self.interrupt()
            self.give_out()
            self.take_news(0.1)
            self.watch()
        return self.records

    def on_cluster(self, event):
        message = event[1]
        if isinstance(message, dict) and message.get("action") in ("add-worker", "remove-worker"):
            self.news.put((message["action"], message["worker"]))

    def probe(self, address):
        if address in self.workers:
            return
        self.workers[address] = worker = Worker(address)
        if self.local:
            worker.usable = True
            return
        future = self.client.submit(probe, self.program, self.flags, key=f"{self.key}-probe-{next(self.tasks)}",
                                    workers=[address], allow_other_workers=False, pure=False)
        future.add_done_callback(lambda f: self.news.put(("probed", address, f)))

    def take_news(self, timeout):
        """Takes what the cluster said, waiting up to timeout for the first word."""
        try:
            news = self.news.get(timeout=timeout)
        except queue.Empty:
            return
        while True:
            self.take(*news)
            try:
                news = self.news.get_nowait()
            except queue.Empty:
                return

    def take(self, what, *about):
        now = time.monotonic()
        if what == "add-worker":
            self.probe(about[0])
        elif what == "remove-worker":
            if worker := self.workers.pop(about[0], None):
                for batch in list(worker.batches.values()):
                    self.give_up(batch, f"x12_cluster: its worker {worker.address} was lost")
        elif what == "probed":
            self.probed(*about)
        elif batch := self.batches.get(about[0]):
            if worker := self.workers.get(batch.worker):
                worker.heard = now
            if what == "started":
                batch.started = True
            elif what == "records":
                self.take_records(batch, about[1])
            elif what == "ended":
                self.conclude(batch, *about[1:])
        if what == "done" and (future := self.futures.pop(about[0], None)):
            if batch := self.batches.get(about[0]):  # its end was not heard
                self.fetched(batch, future)
            future.release()

    def probed(self, address, future):
        worker = self.workers.get(address)
        try:
            refused, threads = future.result(timeout=CONNECT_SECONDS)
        except Exception as e:
            refused, threads = f"{type(e).__name__}: {e}", 0
        future.release()
        if worker is None or worker.usable:
            return
        if refused:
            del self.workers[address]
            if not self.running:  # there at the start: the run does not begin
                self.refused = self.refused or f"on the worker at {address}: {refused}"
            else:
                print(f"x12_cluster: the worker at {address} is left out: {refused}", file=sys.stderr)
            return
        worker.threads, worker.usable = threads, True

    def take_records(self, batch, records):
        for i, record in records:
            if self.records[i] is None:
                self.records[i] = record
                self.left -= 1
                batch.left -= self.items[i][2]

    def fetched(self, batch, future):
        try:
            result = future.result(timeout=self.patience)
        except Exception as e:  # its worker was lost, or the task failed
            self.forget(batch)
            return self.run_again(batch, f"x12_cluster: {type(e).__name__}: {e}")
        self.conclude(batch, result["records"], result["rest"])

    def conclude(self, batch, records, rest):
        self.forget(batch)
        self.take_records(batch, records)
        if rest:
            reason, worth_again = rest
            if worth_again:
                return self.run_again(batch, reason)
            for i in batch.indices:
                self.fail(i, reason)

    def forget(self, batch):
        del self.batches[batch.number]
        if worker := self.workers.get(batch.worker):
            del worker.batches[batch.number]

    def give_up(self, batch, reason):
        """Runs a batch's unfinished files again elsewhere, whatever its worker does with it:
        the task is let go of, so the scheduler never runs it again."""
        self.forget(batch)
        if future := self.futures.pop(batch.number, None):
            future.release()
        self.run_again(batch, reason)

    def run_again(self, batch, reason):
        """The batch's unfinished files, each with a try more, split in two and run first, on
        other workers where there are: a file that kills its program takes fewer with it each time."""
        again = []
        for i in batch.indices:
            if self.records[i] is None:
                self.tries[i] += 1
                if self.tries[i] > self.retries:
                    self.fail(i, reason)
                else:
                    again.append(i)
        half = (len(again) + 1) // 2
        for part in (again[half:], again[:half]):
            if part:
                self.again.appendleft((part, batch.worker))

    def fail(self, i, reason):
        if self.records[i] is None:
            self.records[i] = failure(self.items[i][0], reason)
            self.left -= 1

    def give_out(self):
        for worker in list(self.workers.values()):
            while worker.usable and len(worker.batches) < IN_FLIGHT and (indices := self.next_batch(worker)):
                self.submit(worker, indices)

    def next_batch(self, worker):
        usable = {address for address, w in self.workers.items() if w.usable}
        for k, (indices, failed_on) in enumerate(self.again):
            if failed_on != worker.address or usable == {failed_on}:
                del self.again[k]
                return indices
        return self.cut(worker.threads, sum(w.threads for w in self.workers.values() if w.usable))

    def cut(self, threads, all_threads):
        """The next batch of files never given out, for a worker of threads: its share of half of
        what is left, within the bounds, with one output folder."""
        share = threads / (2 * all_threads)
        max_bytes = max(SMALLEST_BATCH[0] * threads, min(BATCH_BYTES * threads, int(self.fresh_bytes * share)))
        max_files = max(SMALLEST_BATCH[1] * threads, min(BATCH_FILES * threads, int(self.fresh_files * share)))
        indices, nbytes, argument_bytes = [], 0, 0
        while self.fresh < len(self.items):
            path, out_parts, size, error = self.items[self.fresh]
            if not error:
                argument = len(os.fsencode(path)) + 1
                if indices and (len(indices) == max_files or nbytes + size > max_bytes
                                or argument_bytes + argument > BATCH_ARGUMENT_BYTES
                                or out_parts != self.items[indices[0]][1]):
                    break
                indices.append(self.fresh)
                nbytes += size
                argument_bytes += argument
            self.fresh += 1
        self.fresh_bytes -= nbytes
        self.fresh_files -= len(indices)
        return indices

    def submit(self, worker, indices):
        number = next(self.tasks)
        batch = Batch(number, indices, worker.address, sum(self.items[i][2] for i in indices if self.records[i] is None))
        task = {"number": number, "jobs": worker.threads, "out_parts": self.items[indices[0]][1],
                "items": [(i, self.items[i][0], self.items[i][2]) for i in indices]}
        if not worker.batches:
            worker.heard = time.monotonic()
        self.futures[number] = self.client.submit(run_batch, task, self.program, self.flags, self.out_dir, self.topic,
                                          self.cancel.name, key=f"{self.key}-batch-{number}",
                                          workers=[worker.address], allow_other_workers=False, pure=False)
        self.futures[number].add_done_callback(lambda f: self.news.put(("done", number)))
        worker.batches[number] = batch
        self.batches[number] = batch

    def watch(self):
        """Gives up the workers that have said nothing for longer than their batches' bound,
        and the files left when no worker has been there for a while."""
        now = time.monotonic()
        for worker in list(self.workers.values()):
            if not worker.batches:
                continue
            bound = stall_bound(sum(b.left for b in worker.batches.values())) + STALL_GRACE
            if now - worker.heard > bound:
                print(f"x12_cluster: no word from the worker at {worker.address} in {bound:.0f} s; "
                      "its files are run elsewhere", file=sys.stderr)
                del self.workers[worker.address]  # for the rest of the run
                for batch in list(worker.batches.values()):
                    self.give_up(batch, f"x12_cluster: no word from its worker {worker.address} in {bound:.0f} s")
        if self.workers:
            self.no_worker_since = None
        elif self.no_worker_since is None:
            self.no_worker_since = now
        elif now - self.no_worker_since > WORKER_SECONDS:
            for i in range(len(self.items)):
                self.fail(i, NO_WORKER)

    def interrupt(self):
        """Sets the cancel, waits a little for the records of the running files, and gives
        every file its record."""
        threading.Thread(target=self.cancel.set, daemon=True).start()  # the scheduler may not answer
        deadline = time.monotonic() + INTERRUPT_SECONDS
        self.patience = INTERRUPT_SECONDS / 3
        while self.batches and time.monotonic() < deadline:
            self.take_news(0.02)
        begun = {i for batch in self.batches.values() if batch.started for i in batch.indices}
        for i in range(len(self.items)):
            self.fail(i, UNHEARD if i in begun else NOT_STARTED)
        return self.records


def descendants():
    """The processes below this one, by their parents: the local workers and their programs."""
    children = collections.defaultdict(list)
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except (OSError, ValueError):
            continue
        if entry.isdigit():
            children[int(stat[stat.rindex(b")") + 2:].split()[1])].append(int(entry))
    found, todo = [], [os.getpid()]
    while todo:
        below = children[todo.pop()]
        found += below
        todo += below
    return found


def end(status, grace):
    """Ends the driver with everything it started, whatever state the cluster is in: the
    programs get SIGTERM, their own cancel, and what is left after grace seconds is killed."""
    sys.stdout.flush()
    sys.stderr.flush()
    left = descendants()
    for signum in (signal.SIGTERM, signal.SIGKILL):
        for pid in left:
            try:
                os.kill(pid, signum)
            except OSError:
                pass
        deadline = time.monotonic() + grace
        while left and time.monotonic() < deadline:
            time.sleep(0.01)
            left = [pid for pid in left if alive(pid)]
    os._exit(status)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(b")") + 2:stat.rindex(b")") + 3] != b"Z"


def on_interrupt(signum, frame):
    global interrupted
    if interrupted:  # the second: at once
        end(130, grace=0)
    interrupted = True
    if interrupts_raise:
        raise Interrupted()


def at_least_one(text):
    try:
        if int(text) >= 1:
            return int(text)
    except ValueError:
        pass
    raise argparse.ArgumentTypeError(f"not a whole number of at least 1: {text}")


def existing_folder(text):
    # The program's own rule for -o: it makes the folders below DIR, never DIR itself.
    if not os.path.isdir(text):
        raise argparse.ArgumentTypeError(f"not an existing folder: {text}")
    return text


def parse_arguments():
    parser = argparse.ArgumentParser(
        description="Run x12-deidentify over many files on a Dask cluster.")
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="files and folders on storage every worker sees")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the scheduler, e.g. tcp://10.0.0.5:8786 (default: a local cluster)")
    parser.add_argument("--workers", type=at_least_one, default=os.cpu_count(), metavar="N",
                        help="worker processes of the local cluster (default: the cores)")
    parser.add_argument("--program", default="x12-deidentify",
                        help="the program as the workers find it (default: x12-deidentify)")
    parser.add_argument("--report", default="x12-report.json", metavar="FILE",
                        help="where the report goes (default: x12-report.json)")
    parser.add_argument("--retries", type=int, default=2, metavar="N",
                        help="tries again after a failure other than a file error (default: 2)")
    parser.add_argument("-r", "--recursive", action="store_true")
    parser.add_argument("-o", "--output-dir", type=existing_folder, metavar="DIR")
    for flag in ("--no-date", "--no-time", "--keep-text", "--keep-numbers", "--count-kept"):
        parser.add_argument(flag, action="store_true")
    parser.add_argument("--profile", choices=("as-specified", "safe-harbor"), default="as-specified",
                        help="the rules the program follows (default: as-specified)")
    parser.add_argument("--key", metavar="FILE",
                        help="consistent replacements under the key in FILE, at this path on every worker")
    parser.add_argument("--shift-dates", action="store_true",
                        help="with --key: move each person's dates by days drawn from the key")
    args = parser.parse_args()
    if args.shift_dates and not args.key:
        parser.error("--shift-dates needs --key")
    if args.profile == "safe-harbor" and (args.keep_text or args.keep_numbers):
        parser.error("--profile safe-harbor replaces text and numbers alike and takes no --keep-text or --keep-numbers")
    # Opened now, so that a place where the report cannot go is found before any copy is made;
    # an earlier report there stays until this one is written, and a new one goes again when
    # the run stops before its work.
    args.report_made = not os.path.lexists(args.report)
    try:
        args.report_file = open(args.report, "a", encoding="utf-8")
    except OSError as e:
        parser.error(f"argument --report: {e.strerror}: {args.report}")
    return args


def stop_before_work(args, message, status):
    """Ends a run that made no copy: no report stays behind from it."""
    args.report_file.close()
    if args.report_made:
        os.unlink(args.report)
    print(f"x12_cluster: {message}", file=sys.stderr)
    return status


def write_report(args, records):
    failed = sum(1 for r in records if r["error"] is not None)
    with args.report_file as f:
        if f.seekable():  # a file, not a pipe or a terminal
            f.truncate(0)
        json.dump({"files": records, "failed": failed}, f, ensure_ascii=False, indent=1)
        f.write("\n")
    for r in records:
        if r["error"] is not None:
            print(f"{r['input']}: {r['error']}", file=sys.stderr)
    if interrupted:
        not_started = sum(1 for r in records if r["error"] == NOT_STARTED)
        print(f"x12_cluster: interrupted; {not_started} of {len(records)} files not started", file=sys.stderr)
    print(f"x12_cluster: {len(records) - failed} of {len(records)} files de-identified; "
          f"report in {args.report}", file=sys.stderr)
    return 130 if interrupted else 1 if failed else 0


def main():
    global interrupts_raise
    args = parse_arguments()
    # The workers' current folders are their own: they get whole paths.
    paths = [os.path.abspath(p) for p in args.paths]
    out_dir = os.path.abspath(args.output_dir) if args.output_dir else None
    program = os.path.abspath(args.program) if os.sep in args.program else args.program
    flags = [f"--{name.replace('_', '-')}"
             for name in ("no_date", "no_time", "keep_text", "keep_numbers", "count_kept") if getattr(args, name)]
    flags += ["--profile", args.profile]
    if args.key:
        flags += ["--key", os.path.abspath(args.key)] + (["--shift-dates"] if args.shift_dates else [])
    # The driver says what happened to every file; the cluster's own log lines (a worker that
    # closes, a connection that drops) would only hide that, unless asked for.
    os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "critical")
    for s in INTERRUPTS:
        signal.signal(s, on_interrupt)

    records = [failure(path, NOT_STARTED) for path in paths]
    missing = ()
    try:
        try:
            from distributed import Client, LocalCluster  # after the arguments: --help is quick
        except ImportError as e:
            # The package only recommends Dask: say what to install rather than how Python failed.
            return stop_before_work(args, f"Dask's distributed package cannot be loaded ({e}): install "
                                          "python3-distributed", 1)

        cluster = None
        if not args.scheduler:
            # The workers are this machine's: the program is asked here, before they start.
            if refused := refusal(program, flags):
                return stop_before_work(args, refused, 2)
            cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                   protocol="tcp", dashboard_address=None, scheduler_kwargs={"dashboard_address": ":0"},
                                   preload=[DEAF_TO_CTRL_C])
        try:
            client = Client(args.scheduler or cluster, timeout=CONNECT_SECONDS)
        except OSError as e:
            return stop_before_work(args, f"cannot reach the scheduler at {args.scheduler}: {e}", 1)
        run = Run(client, program, flags, out_dir, args.retries, local=cluster is not None)
        if stopped := run.start():
            return stop_before_work(args, *stopped)
        items, missing = client.submit(list_inputs, paths, args.recursive, out_dir, pure=False).result()
        records = [failure(path, error or NOT_STARTED) for path, _, _, error in items]
        interrupts_raise = False
        if not interrupted:
            records = run.run(items)
    except Interrupted:
        pass
    # A file that failed at its header leaves no folder made for its copy.
    remove_empty_folders(out_dir, missing)
    return write_report(args, records)


if __name__ == "__main__":
    try:
        status = main()
    except SystemExit as e:  # the arguments' errors, and --help
        status = e.code
    except Exception:
        traceback.print_exc()
        status = 1
    end(status, grace=0.3 if interrupted else 0)  # once the run is over, no program is left to end
