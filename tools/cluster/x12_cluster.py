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
value then gets the same stand-in in every copy, whichever worker made it. Exits 0 when every file succeeded, 1 when any failed, 2 on bad
arguments.

The report is one JSON object: {"files": [...], "failed": N}, with one record per input in
order, as the program prints them (input, output, segments, error; a path that is not
UTF-8 is shown with U+FFFD and given exactly in hex under input_hex or output_hex).
"""

import argparse
import json
import os
import subprocess
import sys

FOLDER_ERROR = "is a folder; -r takes the files in it"


def path_fields(key, path):
    """A path as the program reports it: the text, plus its exact bytes in hex unless UTF-8."""
    raw = os.fsencode(path)
    try:
        return {key: raw.decode("utf-8")}
    except UnicodeDecodeError:
        return {key: raw.decode("utf-8", "replace"), key + "_hex": raw.hex()}


def failure(path, error):
    return {**path_fields("input", path), "output": None, "segments": 0, "error": error}


def list_inputs(paths, recursive, out_dir):
    """The program's listing, on a worker: (path, output folder or None, error or None) each."""
    items = []

    def walk(folder, out_folder):
        try:
            with os.scandir(folder) as it:
                entries = [e for e in it if not e.name.startswith(".")]
        except OSError as e:
            items.append((folder, None, f"open {folder}: {e.strerror}"))
            return
        for entry in sorted(entries, key=lambda e: os.fsencode(e.name)):  # byte order, as the program
            if entry.is_dir(follow_symlinks=False):
                walk(entry.path, os.path.join(out_folder, entry.name) if out_folder else None)
            elif entry.is_file(follow_symlinks=False):
                items.append((entry.path, out_folder, None))

    for path in paths:
        if not os.path.isdir(path):
            items.append((path, out_dir, None))
        elif recursive:
            walk(path, out_dir)
        else:
            items.append((path, None, FOLDER_ERROR))
    return items


def deidentify(item, program, flags):
    """One file on a worker: the program's JSON record for it."""
    path, out_folder, error = item
    if error:
        return failure(path, error)
    command = [program, "--json", "-q", "-j", "1", *flags]
    if out_folder:
        os.makedirs(out_folder, exist_ok=True)
        command += ["-o", out_folder]
    done = subprocess.run(command + ["--", path], capture_output=True)
    lines = done.stdout.splitlines()
    if done.returncode in (0, 1) and len(lines) == 1:
        return json.loads(lines[0])
    # Killed, or not the program it should be: worth another try, maybe on another worker.
    raise RuntimeError(f"{program} ended with status {done.returncode}: "
                       + done.stderr.decode("utf-8", "replace").strip())


def parse_arguments():
    parser = argparse.ArgumentParser(
        description="Run x12-deidentify over many files on a Dask cluster.")
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="files and folders on storage every worker sees")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the scheduler, e.g. tcp://10.0.0.5:8786 (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=os.cpu_count(), metavar="N",
                        help="worker processes of the local cluster (default: the cores)")
    parser.add_argument("--program", default="x12-deidentify",
                        help="the program as the workers find it (default: x12-deidentify)")
    parser.add_argument("--report", default="x12-report.json", metavar="FILE",
                        help="where the report goes (default: x12-report.json)")
    parser.add_argument("--retries", type=int, default=2, metavar="N",
                        help="tries again after a failure other than a file error (default: 2)")
    parser.add_argument("-r", "--recursive", action="store_true")
    parser.add_argument("-o", "--output-dir", metavar="DIR")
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
    return args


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

    from distributed import Client, LocalCluster, as_completed  # after the arguments: --help is quick

    cluster = None
    if not args.scheduler:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", protocol="tcp", dashboard_address=None)
    with Client(args.scheduler or cluster) as client:
        items = client.submit(list_inputs, paths, args.recursive, out_dir, pure=False).result()
        futures = client.map(deidentify, items, program=program, flags=flags,
                             retries=args.retries, pure=False)
        task = {future.key: i for i, future in enumerate(futures)}
        records = [None] * len(items)
        # Each result is taken and let go of as soon as it is in: one left on a worker that
        # then dies would be made again, and its file would get a second copy.
        for future in as_completed(futures):
            i = task[future.key]
            try:
                records[i] = future.result()
            except Exception as e:  # the worker died too often, or the tries ran out
                records[i] = failure(items[i][0], f"{type(e).__name__}: {e}")
            future.release()
        del futures
    if cluster:
        cluster.close()

    failed = sum(1 for r in records if r["error"] is not None)
    with open(args.report, "w", encoding="utf-8") as f:
        json.dump({"files": records, "failed": failed}, f, ensure_ascii=False, indent=1)
        f.write("\n")
    for r in records:
        if r["error"] is not None:
            print(f"{r['input']}: {r['error']}", file=sys.stderr)
    print(f"x12_cluster: {len(records) - failed} of {len(records)} files de-identified; "
          f"report in {args.report}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
