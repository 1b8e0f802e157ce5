#!/usr/bin/python3
"""A copy made under the Safe Harbor profile validates exactly as its input does: an independent
validator (../shared/x12-validator) finds the same things in both (line, element and kind of
finding; the values aside) and answers both with the same 997 or 999. Over the inputs named:
every file of the shared corpus it can read, interchanges from claimgen, the hand-made files
beside this script.

    /usr/bin/python3 validate_copies.py --program BUILT_PROGRAM --validator ../shared/x12-validator \
        [--corpus ../shared/corpus] [--claimgen BUILT_CLAIMGEN] [--files files] [--jobs N]

Exits 77 (skipped) when the corpus or the validator is absent.
"""

import argparse
import concurrent.futures
import difflib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
BOM = b"\xef\xbb\xbf"
SHOWN = 12  # differences shown for one file

# The validator's maps are keyed by ISA12, GS01 and GS08 (maps.xml). A group it has no map for is
# read with the nearest one it has: the same guide in another addendum or version, or else the
# guide of its functional group.
NEAREST_GUIDE = {
    "005010X222": "005010X222A1", "005010X222A2": "005010X222A1", "004010X098": "004010X098A1",  # 837P
    "005010X223": "005010X223A2", "005010X223A1": "005010X223A2", "005010X223A3": "005010X223A2",  # 837I
    "004010X096": "004010X096A1",
    "005010X224": "004010X097A1", "005010X224A2": "004010X097A1", "005010X224A3": "004010X097A1",  # 837D
    "004010X097": "004010X097A1",
}
NEAREST_FOR_GROUP = {
    "HS": "004010X092A1", "HB": "004010X092A1",  # 270, 271
    "HR": "004010X093A1", "HN": "004010X093A1",  # 276, 277
    "HI": "004010X094A1",  # 278
    "BE": "005010X220A1", "HP": "005010X221A1", "RA": "005010X218", "FA": "005010X231A1",
}


def validator_maps(validator):
    """The (ISA12, GS01, GS08) the validator has a map for."""
    with open(os.path.join(validator, "pyx12", "map", "maps.xml")) as f:
        text = re.sub(r"<!--.*?-->", "", f.read(), flags=re.S)
    maps = set()
    for version in re.finditer(r'<version icvn="(\d+)">(.*?)</version>', text, re.S):
        for m in re.finditer(r'<map vriic="([^"]*)" fic="([^"]*)"', version.group(2)):
            maps.add((version.group(1), m.group(2), m.group(1)))
    return maps


def nearest(maps, icvn, fic, guide):
    """The ISA12 and GS08 to read a group with."""
    if (icvn, fic, guide) in maps:
        return icvn, guide
    for g in (guide.strip(), NEAREST_GUIDE.get(guide.strip()), NEAREST_FOR_GROUP.get(fic)):
        for v in (icvn, "00501", "00401"):
            if g and (v, fic, g) in maps:
                return v, g
    return icvn, guide


# Claims as claimgen makes them: its default separators, others, and other line breaks.
GENERATED = [
    ("claimgen-837p-a.x12", ["--size", "60000"]),
    ("claimgen-837p-b.x12", ["--size", "30000", "--separators", "|^!", "--line-break", "crlf"]),
    ("claimgen-837p-c.x12", ["--size", "20000", "--line-break", "none"]),
]

FINDING = re.compile(r"ERROR (Line:\d+ \w+:\w+) - (.*)$")
REFERENCE = r"\([A-Z][A-Z0-9]{1,2}\d{2}(?:-\d+)?\)"
NAMED = re.compile(f'("[^"]*" {REFERENCE}|for [^()"]+ {REFERENCE})')


def without_values(message):
    """The message of a finding with the values it quotes taken out. What the maps name stays: an
    element's or segment's name with its reference ("Monetary Amount" (TS309), for Loop
    Identifier Code (LS01)); every other quoted or bracketed part is a value."""
    message = re.sub(r"Segment ([A-Z][A-Z0-9]{1,2})\W.*? not found", r"Segment \1 not found", message)
    out = []
    for i, part in enumerate(NAMED.split(message)):
        if i % 2 == 0:
            part = re.sub(r'"[^"]*"', "…", part)
            part = re.sub(r"\([^()]*\)", "(…)", part)
        out.append(part)
    return "".join(out)


def findings(log):
    """The findings of one run, normalised, and the run's verdict (its last line)."""
    lines = log.splitlines()
    found = []
    for line in lines:
        m = FINDING.search(line)
        if m:
            found.append(f"{m.group(1)} {without_values(m.group(2))}")
    return found, (lines[-1] if lines else "")


def ack_segments(data):
    """The 997 or 999, segment by segment, with what the validator takes from its clock blanked:
    ISA09, ISA10, ISA13, GS04, GS05, GS06 and the trailers' echoes of them; and the values it
    quotes (AK404, IK404)."""
    if not data:
        return []
    elem, term = chr(data[3]), chr(data[105])
    blank = {"ISA": (9, 10, 13), "GS": (4, 5, 6), "GE": (2,), "IEA": (2,), "AK4": (4,), "IK4": (4,)}
    out = []
    for seg in data.decode("latin-1").split(term):
        seg = seg.strip()
        if not seg:
            continue
        e = seg.split(elem)
        for i in blank.get(e[0], ()):
            if i < len(e):
                e[i] = "…"
        out.append(elem.join(e))
    return out


def with_nearest_guide(maps, data):
    """data with the ISA12 and GS08 of every group the validator has no map for set to the nearest
    ones it has (ISA12 stays 5 bytes, so the header keeps its width)."""
    if len(data) < 106 or not data.startswith(b"ISA"):
        return data
    elem, term = data[3:4], data[105:106]
    out = bytearray(data)
    isa = None  # where the ISA12 of the interchange in effect stands in out
    pos = 0
    while pos < len(data):
        end = data.find(term, pos)
        end = len(data) if end < 0 else end
        seg = data[pos:end]
        start = pos + len(seg) - len(seg.lstrip())
        parts = seg.lstrip().split(elem)
        if parts[0] == b"ISA" and len(parts) > 12:
            isa = start + len(elem.join(parts[:12])) + 1
        elif parts[0] == b"GS" and len(parts) >= 9 and isa is not None:
            icvn, fic, guide = (data[isa:isa + 5].decode("latin-1"), parts[1].decode("latin-1"),
                                parts[8].decode("latin-1"))
            new_icvn, new_guide = nearest(maps, icvn, fic, guide)
            if (new_icvn, new_guide) != (icvn, guide):
                parts[8] = new_guide.encode()
                out[isa:isa + 5] = new_icvn.encode()
                return with_nearest_guide(maps, bytes(out[:start]) + elem.join(parts) + bytes(out[end:]))
        pos = end + 1
    return bytes(out)


def validate(validator, path):
    """The validator's findings on path, its verdict and its acknowledgement."""
    env = dict(os.environ, PYTHONPATH=validator, PYTHONHASHSEED="0")  # its findings in one order
    run = subprocess.run(["/usr/bin/python3", "-m", "pyx12.scripts.x12valid", "-q", path], env=env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    log = run.stderr.decode("utf-8", "replace")
    found, verdict = findings(log)
    ack = b""
    for suffix in (".997", ".999"):
        if os.path.exists(path + suffix):
            with open(path + suffix, "rb") as f:
                ack = f.read()
    return found, verdict, ack_segments(ack), log


def prepared(maps, source, dest, letters_for_other_bytes=False):
    """Writes source to dest as the validator can read it: without a byte-order mark, and with
    the nearest guide it has a map for. With letters_for_other_bytes, every byte above 127 after
    the header that is no separator becomes X: the profile makes each such byte of a value an
    ASCII letter, so the finding an input's own bytes give ("contains an invalid character") is
    one a sound copy no longer has, and the input is read as the copy is meant to be."""
    with open(source, "rb") as f:
        data = f.read()
    if data.startswith(BOM):
        data = data[len(BOM):]
    if letters_for_other_bytes and len(data) > 106:
        separators = {data[3], data[104], data[105]}
        data = data[:106] + bytes(b if b < 128 or b in separators else ord("X") for b in data[106:])
    with open(dest, "wb") as f:
        f.write(with_nearest_guide(maps, data))


def line_of(finding):
    """The segment a finding is about, as the validator counts them."""
    return int(re.match(r"Line:(\d+)", finding).group(1))


def segments(path):
    """The segments of an interchange as the validator counts them (its Line:N is the Nth)."""
    with open(path, "rb") as f:
        data = f.read()
    return [seg.strip().decode("latin-1") for seg in data.split(data[105:106]) if seg.strip()]


def compare(validator, maps, name, work, refused):
    """("pass", ...) when the copy validates as its input does, ("fail", what differs), or
    ("skip", why) when the validator or the program cannot read the input."""
    inp, copy = os.path.join(work, "in", name), os.path.join(work, "out", name)
    vin, vcopy = os.path.join(work, "v", "in-" + name), os.path.join(work, "v", "copy-" + name)
    prepared(maps, inp, vin, letters_for_other_bytes=True)
    found, verdict, ack, log = validate(validator, vin)
    if not verdict.endswith((": OK", ": Failure")) or "Map not found" in log:
        return "skip", f"{name}: the validator cannot read it ({verdict or 'no verdict'})"
    if not os.path.exists(copy):
        if name in refused:
            return "skip", f"{name}: the program reads it under no rules ({refused[name]})"
        return "fail", f"{name}: the profile made no copy of a file the validator and the default rules read"
    prepared(maps, copy, vcopy)
    cfound, cverdict, cack, _ = validate(validator, vcopy)
    problems = []
    if verdict.split(": ")[-1] != cverdict.split(": ")[-1]:
        problems.append(f"verdict: input {verdict.split(': ')[-1]}, copy {cverdict.split(': ')[-1]}")
    differ = sorted([(line_of(f), f, "copy: ") for f in set(cfound) - set(found)] +
                    [(line_of(f), f, "input:") for f in set(found) - set(cfound)])
    ins, outs = segments(vin), segments(vcopy)
    for n in sorted({n for n, _, _ in differ})[:3]:
        if 0 < n <= len(ins):
            problems.append(f"segment {n} of the input {ins[n - 1]!r}, of the copy {outs[n - 1]!r}")
    problems += [f"only in the {side} {f}" for _, f, side in differ]
    if ack != cack:
        diff = [line for line in difflib.unified_diff(ack, cack, lineterm="", n=0)
                if line[:1] in "+-" and line[:3] not in ("---", "+++")]
        problems.append("the acknowledgements differ (- the input's, + the copy's): " + " ".join(diff))
    if problems:
        shown = problems[:SHOWN] + ([f"and {len(problems) - SHOWN} more"] if len(problems) > SHOWN else [])
        return "fail", f"{name}: " + "\n    ".join([f"{len(found)} findings in the input"] + shown)
    return "pass", f"{name}: {verdict.split(': ')[-1]}, {len(found)} findings in both"


def inputs(args, into):
    """Puts the inputs the arguments name into the folder into; returns their names."""
    names = []
    for folder, prefix in ((args.corpus, ""), (args.files, "tests-")):
        for name in sorted(os.listdir(folder)) if folder else []:
            if name.endswith(".x12"):
                shutil.copy(os.path.join(folder, name), os.path.join(into, prefix + name))
                names.append(prefix + name)
    for name, options in GENERATED if args.claimgen else []:
        subprocess.run([args.claimgen, os.path.join(into, name)] + options, check=True)
        names.append(name)
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--validator", required=True)
    parser.add_argument("--corpus", help="every file of this folder (the shared corpus)")
    parser.add_argument("--claimgen", help="claims this generator makes")
    parser.add_argument("--files", help="every file of this folder (the hand-made ones)")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()

    for folder in (args.validator, args.corpus):
        if folder is not None and not os.path.isdir(folder):
            print(f"skipped: the shared corpus and validator are needed, and nothing is at {folder}")
            return SKIPPED
    try:
        subprocess.run(["/usr/bin/python3", "-c", "import defusedxml"], check=True, stderr=subprocess.DEVNULL)
    except subprocess.CalledProcessError:
        print("the validator needs Debian's python3-defusedxml: bash scripts/install-deps.sh")
        return 1

    work = tempfile.mkdtemp(prefix="edi-validate-copies-")
    try:
        for sub in ("in", "out", "default", "v"):
            os.makedirs(os.path.join(work, sub))
        names = inputs(args, os.path.join(work, "in"))
        # One run over all, whose report names each input's copy. A file the profile fails gets
        # no copy; the default rules say whether the program reads it at all.
        refused = {}
        for rules in (["--profile", "safe-harbor"], []):
            out = os.path.join(work, "out" if rules else "default")
            run = subprocess.run([args.program] + rules + ["--no-date", "--no-time", "-q", "--json", "-j",
                                  str(args.jobs), "-o", out, "-r", os.path.join(work, "in")],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            for line in run.stdout.decode().splitlines():
                record = json.loads(line)
                name = os.path.basename(record["input"])
                if not rules and record["error"] is not None:
                    refused[name] = record["error"]
                elif rules and record["error"] is None:
                    os.rename(record["output"], os.path.join(out, name))

        maps = validator_maps(args.validator)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(lambda n: compare(args.validator, maps, n, work, refused), names))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    failed = [text for outcome, text in results if outcome == "fail"]
    for outcome, text in results:
        print(f"{outcome:4}  {text}")
    passed = sum(outcome == "pass" for outcome, _ in results)
    print(f"{passed} copies validate as their inputs do, {len(failed)} do not, "
          f"{len(results) - passed - len(failed)} inputs the validator or the program cannot read")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
