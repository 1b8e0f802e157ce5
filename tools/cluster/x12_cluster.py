#!/usr/bin/python3
"""Runs x12-deidentify over many files on a Dask cluster and writes one JSON report.

    /usr/bin/python3 x12_cluster.py [--scheduler tcp://HOST:8786] [--report FILE]
                                    [-r] [-o DIR] [--no-date] [--no-time]
                                    [--keep-text] [--keep-numbers]
                                    [--profile {as-specified,safe-harbor}] [--count-kept]
                                    [--key FILE [--shift-dates]] PATH...

Every path must be on storage that every worker sees, under the same name; relative paths
are taken from the current folder and reported whole. Folders are
listed on a worker, with the program's own rule (-r takes the regular files below a folder
in name order, skipping hidden entries and symbolic links). Each file is then one task:
`x12-deidentify --json` on whichever worker is free. A task whose worker dies is started
again on another (Dask's own rescheduling), and a task that fails in any other way than a
file error is retried. Without --scheduler, a cluster of --workers local processes is
started for the run. With --key, every worker's program reads the key file at that path,
so the file must stand there on every machine (and stay private to its user); the same
value then gets the same stand-in in every copy, whichever worker made it. Before any work, the
program itself is asked on every worker (and, for a local cluster, before it starts) whether it
takes the flags, so that a key it would refuse (unreadable, or readable by others) or options
that do not go together stop the run with the program's own message. Exits 0 when every file
succeeded, 1 when any failed or the scheduler could not be reached (with no report), 2 on bad
arguments (an output folder that does not exist, a report that cannot be written, flags the
program refuses: all are found before any copy is made), 130 after an interrupt. A file the
program refuses as a usage error is reported with its message and not tried again.

An interrupt (Ctrl+C, SIGINT or SIGTERM) cancels the files in progress: each running program
gets one SIGINT and takes its own cancel path, no program starts after it, and the report
holds every file, the cancelled ones with the program's record ("deidentify: cancelled") and
those never started as errors that say so. A second interrupt ends the driver at once.

The report is one JSON object: {"files": [...], "failed": N}, with one record per input in
order, as the program prints them (input, output, segments, error; a path that is not
UTF-8 is shown with U+FFFD and given exactly in hex under input_hex or output_hex).
"""

import argparse
import errno
import json
import os
import queue
import signal
import subprocess
import sys
import uuid

FOLDER_ERROR = "is a folder; -r takes the files in it"
NOT_STARTED = "x12_cluster: not started: the run was interrupted"
CONNECT_SECONDS = 10  # how long a scheduler given by address has to answer
INTERRUPTS = (signal.SIGINT, signal.SIGTERM)
LOOK_SECONDS = 0.1  # how often a running file looks for the run's cancel, and the driver for an interrupt
interrupted = False  # set by the first SIGINT or SIGTERM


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
            try:
                if make:
                    os.mkdir(part, dir_fd=fd)
            except FileExistsError:
                pass
            try:
                child = os.open(part, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
            except OSError as e:
                where = os.path.join(root, *parts[:i + 1])
                if e.errno in (errno.ELOOP, errno.ENOTDIR):
                    raise OSError(e.errno, f"{where}: not a folder, and a symbolic link there is never followed") from None
                raise OSError(e.errno, f"{where}: {e.strerror}") from None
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


def list_inputs(paths, recursive, out_dir):
    """The program's listing, on a worker: (path, output sub-folder as a tuple of names below
    out_dir or None, error or None) each, and the sub-folders that do not exist yet."""
    items = []

    missing = set()

    def walk(folder, out_parts):
        try:
            with os.scandir(folder) as it:
                entries = [e for e in it if not e.name.startswith(".")]
        except OSError as e:
            items.append((folder, None, f"open {folder}: {e.strerror}"))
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
                items.append((entry.path, out_parts, None))

    root = () if out_dir else None
    for path in paths:
        if not os.path.isdir(path):
            items.append((path, root, None))
        elif recursive:
            walk(path, root)
        else:
            items.append((path, None, FOLDER_ERROR))
    return items, missing


def deidentify(item, program, flags, out_dir, cancel_name):
    """One file on a worker: the program's JSON record for it, cancelled when the event
    cancel_name is set."""
    from distributed import Event

    path, out_parts, error = item
    if error:
        return failure(path, error)
    cancel = Event(cancel_name)
    if cancel.is_set():
        return failure(path, NOT_STARTED)
    command = [program, "--json", "-q", "-j", "1", *flags]
    if out_parts is not None:
        try:
            os.close(open_folder(out_dir, out_parts))
        except OSError as e:
            return failure(path, f"mkdir {e.strerror}")
        command += ["-o", os.path.join(out_dir, *out_parts)]
    # A session of its own keeps a Ctrl+C at the driver's terminal from reaching the program
    # besides the one SIGINT sent below: a second interrupt would end it at once, unreported.
    with subprocess.Popen(command + ["--", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          start_new_session=True) as proc:
        while True:
            try:
                out, err = proc.communicate(timeout=LOOK_SECONDS)
                break
            except subprocess.TimeoutExpired:
                if cancel.is_set():
                    proc.send_signal(signal.SIGINT)
                    out, err = proc.communicate()
                    break
    lines = out.splitlines()
    if proc.returncode in (0, 1, 130) and len(lines) == 1:
        return json.loads(lines[0])
    if proc.returncode == 130 and not lines:  # the cancel came before the file started
        return failure(path, NOT_STARTED)
    if proc.returncode == 2:  # a usage error, which another try would only repeat
        return failure(path, first_line(err) or f"{program} refused its arguments")
    # Killed, or not the program it should be: worth another try, maybe on another worker.
    raise RuntimeError(f"{program} ended with status {proc.returncode}: "
                       + err.decode("utf-8", "replace").strip())


def collect(client, futures, items, cancel):
    """The record of every item, in order. After an interrupt, sets cancel and drops the
    tasks that have not been given out."""
    from distributed.client import CancelledError

    task = {future.key: i for i, future in enumerate(futures)}
    finished = queue.SimpleQueue()
    for future in futures:
        future.add_done_callback(finished.put)
    records = [None] * len(items)
    left = len(futures)
    cancelled = False
    while left:
        if interrupted and not cancelled:
            cancelled = True
            cancel.set()
            # A task that no worker had been given when the cancel was set could only see it
            # once started: it is dropped instead. Those given out end at their next look.
            given = {key for keys in client.processing().values() for key in keys}
            client.cancel([f for f in futures if f.key not in given and not f.done()])
        try:
            future = finished.get(timeout=LOOK_SECONDS)
        except queue.Empty:
            continue
        i = task[future.key]
        try:
            records[i] = future.result()
        except CancelledError:
            records[i] = failure(items[i][0], NOT_STARTED)
        except Exception as e:  # the worker died too often, or the tries ran out
            records[i] = failure(items[i][0], f"{type(e).__name__}: {e}")
        # Each result is let go of as soon as it is in: one left on a worker that then dies
        # would be made again, and its file would get a second copy.
        future.release()
        left -= 1
    if cancelled:
        cancel.clear()
    return records


def on_interrupt(signum, frame):
    global interrupted
    interrupted = True
    # A second interrupt ends the driver at once, as it ends the program.
    for s in INTERRUPTS:
        signal.signal(s, signal.SIG_DFL)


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


def main():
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

    from distributed import Client, Event, LocalCluster  # after the arguments: --help is quick

    cluster = None
    if not args.scheduler:
        # The workers are this machine's: the program is asked here, before they start.
        if refused := refusal(program, flags):
            return stop_before_work(args, refused, 2)
        # Local workers share the driver's process group, where a Ctrl+C at the terminal
        # reaches them too, and would end them: they start deaf to it, and the driver alone
        # decides what it does. (A Ctrl+C while they start is lost with theirs.)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", protocol="tcp", dashboard_address=None)
    for s in INTERRUPTS:
        signal.signal(s, on_interrupt)
    try:
        client = Client(args.scheduler or cluster, timeout=CONNECT_SECONDS)
    except OSError as e:
        return stop_before_work(args, f"cannot reach the scheduler at {args.scheduler}: {e}", 1)
    with client:
        if args.scheduler:
            for worker, refused in sorted(client.run(refusal, program, flags).items()):
                if refused:
                    client.close()
                    return stop_before_work(args, f"on the worker at {worker}: {refused}", 2)
        items, missing = client.submit(list_inputs, paths, args.recursive, out_dir, pure=False).result()
        if interrupted:
            records = [failure(path, error or NOT_STARTED) for path, _, error in items]
        else:
            cancel = Event(f"x12-cancel-{uuid.uuid4().hex}", client=client)
            futures = client.map(deidentify, items, program=program, flags=flags, out_dir=out_dir,
                                 cancel_name=cancel.name, retries=args.retries, pure=False)
            records = collect(client, futures, items, cancel)
            del futures
        if missing:  # a file that failed at its header leaves no folder made for its copy
            client.submit(remove_empty_folders, out_dir, missing, pure=False).result()
    if cluster:
        cluster.close()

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


if __name__ == "__main__":
    sys.exit(main())
