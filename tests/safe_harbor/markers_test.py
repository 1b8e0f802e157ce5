#!/usr/bin/python3
"""Nothing of a person is left in a copy made under the Safe Harbor profile, and what a test
system needs stays: every marker of identifiers.md is gone from the copies of the files in
files/, every value a copy keeps as it stands is one the table of kept values allows (an
organisation's, a code, an amount, a qualifier or a control number), and the values that table
says always stay do.

    /usr/bin/python3 markers_test.py --program BUILT_PROGRAM

The copies are made under two fixed keys, so that every run sees the same stand-ins, and with
random ones. A value stays when it stays under both keys; a marker of 5 bytes or more is looked
for in all three copies.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = os.path.join(HERE, "files")
TABLE = os.path.join(HERE, "identifiers.md")
ARGS = None  # set from the command line

LONG = 5  # a marker this long is looked for anywhere in the copy
# Entity codes of organisations: payer, submitter, receiver, providers, facilities, sponsors,
# insurers, administrators, clearing houses.
ORGANISATIONS = {"40", "41", "PR", "85", "87", "77", "FA", "82", "71", "72", "DK", "DN", "DQ", "P3", "1P", "X3",
                 "PE", "2B", "TV", "IN", "P5", "AY"}
PARTY_MEMBERS = {"N2", "N3", "N4", "REF", "PER", "PRV", "TRN"}
REASONS = {"organisation", "code", "amount", "qualifier", "control number"}


def rows(heading):
    """The rows of the table under heading in identifiers.md, as lists of cells."""
    with open(TABLE, encoding="utf-8") as f:
        text = f.read()
    section = text.split(f"## {heading}\n", 1)[1].split("\n## ", 1)[0]
    out = []
    for line in section.splitlines():
        if line.startswith("|") and not line.startswith("|---"):
            out.append([c.strip() for c in line.strip().strip("|").split("|")])
    return out[1:]  # the header row aside


class Interchange:
    """A file split into segments, elements and components by its ISA's separators, with each
    segment's transaction set and the party it is about."""

    def __init__(self, data):
        self.data = data
        elem, comp, term = data[3:4], data[104:105], data[105:106]
        self.segments = []  # (line, transaction set, party, [[component, ...], ...])
        txn, party = "", None
        for i, raw in enumerate(data.split(term)):
            raw = raw.strip()
            if not raw:
                continue
            elements = [e.split(comp) if raw[:3] != b"ISA" else [e] for e in raw.split(elem)]
            sid = elements[0][0].decode()
            if sid == "ST":
                txn = elements[1][0].decode()
            if sid in ("NM1", "N1"):
                entity = elements[1][0].decode() if len(elements) > 1 else ""
                kind = elements[2][0].decode() if sid == "NM1" and len(elements) > 2 else "2"
                party = "organisation" if entity in ORGANISATIONS and kind == "2" else "person"
            elif sid not in PARTY_MEMBERS:
                party = None
            self.segments.append((i + 1, txn, party, elements))

    def values(self):
        """Every value: (segment index, reference such as NM103 or SV101-7, bytes)."""
        for s, (_, _, _, elements) in enumerate(self.segments):
            sid = elements[0][0].decode()
            for e, comps in enumerate(elements[1:], 1):
                for c, v in enumerate(comps, 1):
                    ref = f"{sid}{e:02d}" + (f"-{c}" if len(comps) > 1 else "")
                    yield s, ref, v

    def value(self, s, ref):
        for s2, r, v in self.values():
            if s2 == s and r == ref:
                return v
        return None

    def where(self, s):
        line, txn, _, elements = self.segments[s]
        return f"segment {line} ({elements[0][0].decode()}, in {txn})"


class Kept:
    """The table of values a copy keeps as they stand."""

    def __init__(self):
        self.rules = []  # (pattern, conditions, why, whether the value always stays)
        for elements, when, why, stays in rows("What a copy keeps as it stands"):
            if why not in REASONS or stays not in ("always", "may"):
                raise ValueError(f"identifiers.md: {elements} are kept as {why!r}, {stays!r}: "
                                 f"a reason is one of {sorted(REASONS)}, and they stay always or may")
            conditions = [c.strip() for c in when.split(",") if c.strip()]
            for ref in elements.split():
                pattern = re.compile(re.escape(ref).replace("nn", r"\d\d") + "$")
                self.rules.append((pattern, conditions, why, stays == "always"))

    @staticmethod
    def holds(condition, doc, s):
        _, txn, party, elements = doc.segments[s]
        if condition == "organisation":
            return party == "organisation"
        if condition.startswith("in "):
            return txn in condition[3:].split()
        m = re.match(r"([A-Z][A-Z0-9]{1,2})(\d\d) ([=≠]) (.*)$", condition)
        if not m or m.group(1) != elements[0][0].decode():
            raise ValueError(f"identifiers.md: a condition this test cannot read here: {condition}")
        i = int(m.group(2))
        value = elements[i][0].decode() if i < len(elements) else ""
        return (value in m.group(4).split()) == (m.group(3) == "=")

    def rule(self, doc, s, ref):
        """(why, whether it always stays) of the first row that allows the value, or None."""
        for pattern, conditions, why, always in self.rules:
            if pattern.match(ref) and all(self.holds(c, doc, s) for c in conditions):
                return why, always
        return None


def make_copies(extra):
    """The copies of every file under the profile, by file name."""
    copies = {}
    for name in sorted(os.listdir(FILES)):
        with open(os.path.join(FILES, name), "rb") as f:
            data = f.read()
        run = subprocess.run([ARGS.program, "--profile", "safe-harbor"] + extra + ["-"], input=data,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if run.returncode != 0:
            raise AssertionError(f"{name}: the profile failed the file: {run.stderr.decode()}")
        copies[name.rsplit(".", 1)[0]] = (Interchange(data), Interchange(run.stdout))
    return copies


class MarkersTest(unittest.TestCase):
    longMessage = False  # the list of problems alone
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="edi-markers-test-")
        keyed = []
        for n, first in enumerate((0, 100)):
            key = os.path.join(cls.tmp.name, f"test{n}.key")
            with open(os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as f:
                f.write(bytes(range(first, first + 32)))
            keyed.append(make_copies(["--key", key]))
        cls.random = make_copies([])
        cls.sources = {name: source for name, (source, _) in cls.random.items()}
        # A short value's stand-in is itself now and then (a letter one time in 26): a value
        # counts as kept when it stays under both keys.
        cls.keyed = {name: [k[name][1] for k in keyed] for name in cls.sources}
        cls.markers = rows("Markers")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_marker_stands_where_the_table_says(self):
        """And no marker stands where the table of kept values lets a value stay."""
        kept = Kept()
        problems = []
        for identifier, marker, name, ref, _ in self.markers:
            source = self.sources[name]
            found = [s for s, r, v in source.values() if r == ref and marker.encode() in v]
            if not found:
                problems.append(f"{name}: {marker} ({identifier}) is not in any {ref}")
            problems += [f"{name} {source.where(s)} {ref}: {marker} ({identifier}) may stay as {kept.rule(source, s, ref)}"
                         for s in found if kept.rule(source, s, ref)]
        self.assertFalse(problems, "\n" + "\n".join(problems))

    def test_no_marker_is_left(self):
        problems = []
        for identifier, marker, name, ref, check in self.markers:
            m, source = marker.encode(), self.sources[name]
            for s, r, v in source.values():
                if r == ref and m in v:
                    faults = [left(m, v, copy.value(s, r), check) for copy in self.keyed[name]]
                    if all(faults):
                        problems.append(f"{name} {source.where(s)} {ref}: {identifier}: {faults[0]}")
            copies = self.keyed[name] + [self.random[name][1]]
            # A ZIP code keeps its area, so its own check above is the one that can tell.
            if len(m) >= LONG and not check.startswith("zip") and any(m in copy.data for copy in copies):
                problems.append(f"{name}: {identifier}: {marker} is still in the copy (it stood in {ref})")
        self.assertFalse(problems, "\n" + "\n".join(problems))

    def test_every_kept_value_may_be_kept(self):
        kept = Kept()
        problems = []
        for name, source in sorted(self.sources.items()):
            for s, ref, v in source.values():
                if (all(v == copy.value(s, ref) for copy in self.keyed[name]) and re.search(rb"[A-Za-z0-9]", v)
                        and kept.rule(source, s, ref) is None):
                    problems.append(f"{name} {source.where(s)} {ref}: {v.decode('utf-8', 'replace')!r} is kept, "
                                    "and is no organisation's, code, amount, qualifier or control number")
        self.assertFalse(problems, "\n" + "\n".join(problems))

    def test_what_a_test_system_needs_stays(self):
        kept = Kept()
        problems = []
        for name, source in sorted(self.sources.items()):
            for s, ref, v in source.values():
                rule = kept.rule(source, s, ref)
                copies = self.keyed[name] + [self.random[name][1]]
                if rule and rule[1] and re.search(rb"[A-Za-z0-9]", v) and any(v != c.value(s, ref) for c in copies):
                    problems.append(f"{name} {source.where(s)} {ref}: {v.decode()!r} ({rule[0]}) became "
                                    f"{next(c.value(s, ref) for c in copies if c.value(s, ref) != v).decode()!r}")
        self.assertFalse(problems, "\n" + "\n".join(problems))


def left(marker, value, copy, check):
    """What of the marker the copy of value still holds, or None."""
    shown = copy.decode("utf-8", "replace")
    if check == "ascii":
        if any(b > 127 for b in copy) or marker in copy:
            return f"{marker.decode()} became {shown!r}, which keeps letters that are not ASCII"
        return None
    if check.startswith("zip"):
        if copy[3:] == value[3:]:
            return f"{marker.decode()} became {shown!r}, which keeps the digits after the area"
        if check == "zip 000" and copy[:3] != b"000":
            return f"{marker.decode()} became {shown!r}: a restricted area becomes 000"
        return None
    if marker in copy:
        return f"{marker.decode()} is kept ({shown!r})"
    if check == "over 89":
        if marker.isdigit() and len(marker) <= 3 and copy.isdigit() and int(copy) > 90:
            return f"the age {marker.decode()} became {shown!r}, over 90"
        if len(marker) == 8 and copy[:4] == marker[:4]:
            return f"the birth date {marker.decode()} became {shown!r}, which keeps a year over 89 years ago"
    return None


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
