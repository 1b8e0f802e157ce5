#!/usr/bin/python3
"""Writes the X12 element dictionary, edi/pkg/deidentify/src/element_dictionary.cpp, from the
element definitions of the independent validator in ../shared/x12-validator: for every segment
of the 4010 and 5010 maps that its maps.xml lists, every element and component position with
its data element, type, lengths and, for an ID element, the codes the maps list there.

    make_element_dictionary.py VALIDATOR_DIR OUT.cpp          writes OUT.cpp
    make_element_dictionary.py --check VALIDATOR_DIR OUT.cpp  fails when OUT.cpp is not what it makes

With --check it exits 77 (a skip for ctest) when VALIDATOR_DIR is not there.
"""

import argparse
import collections
import os
import sys
import xml.etree.ElementTree as ElementTree

# The version a map holds, by the interchange version (ISA12) of the maps that name no group
# version (GS08): the envelope's own maps.
VERSION_OF_INTERCHANGE = {"00401": "004010", "00501": "005010"}

# The type names of dataele.xml, as the C++ enum names them.
TYPES = ["ID", "AN", "DT", "TM"] + ["N%d" % n for n in range(10)] + ["R", "B"]


def listed_maps(map_dir):
    """The map files maps.xml lists, in its order, each with its version and its groups: the
    (functional identifier, version) pairs (GS01, GS08) it is chosen for."""
    maps = collections.OrderedDict()
    for version in ElementTree.parse(os.path.join(map_dir, "maps.xml")).getroot().findall("version"):
        for entry in version.findall("map"):
            vriic, fic = entry.get("vriic"), entry.get("fic")
            held = vriic[:6] if vriic else VERSION_OF_INTERCHANGE[version.get("icvn")]
            found = maps.setdefault(entry.text.strip(), {"version": held, "groups": []})
            if found["version"] != held:
                sys.exit("%s is listed for versions %s and %s" % (entry.text, found["version"], held))
            if fic:
                found["groups"].append((fic, vriic))
    return maps


def data_elements(map_dir):
    """Each data element's type and lengths, by its number."""
    elements = {}
    for e in ElementTree.parse(os.path.join(map_dir, "dataele.xml")).getroot():
        if e.get("data_type") not in TYPES:
            sys.exit("data element %s has the unknown type %s" % (e.get("ele_num"), e.get("data_type")))
        elements[e.get("ele_num")] = (e.get("data_type"), int(e.get("min_len")), int(e.get("max_len")))
    return elements


def positions(segment):
    """(element, component, definition) for each simple element and each component of a
    composite of a segment of a map; the component of a simple element is 0."""
    for child in segment:
        if child.tag == "element":
            yield int(child.findtext("seq")), 0, child
        elif child.tag == "composite":
            for component in child.findall("element"):
                yield int(child.findtext("seq")), int(component.findtext("seq")), component


def listed_codes(definition):
    """The codes a map lists for an element, or None where it lists none (or names an external list)."""
    valid = definition.find("valid_codes")
    if valid is None or valid.get("external"):
        return None
    return {code.text.strip() for code in valid.findall("code")} or None


def definitions(map_dir, maps):
    """{(segment, element, component): {version: {data element: codes}}}: the codes are the
    union over every place the version's maps define the position, or None (any code) where
    one of them lists none."""
    found = collections.defaultdict(lambda: collections.defaultdict(dict))
    for name, held in maps.items():
        for segment in ElementTree.parse(os.path.join(map_dir, name)).getroot().iter("segment"):
            for element, component, definition in positions(segment):
                by_element = found[(segment.get("xid"), element, component)][held["version"]]
                number = definition.findtext("data_ele").strip()
                codes = listed_codes(definition)
                if number not in by_element:
                    by_element[number] = codes
                elif by_element[number] is None or codes is None:
                    by_element[number] = None
                else:
                    by_element[number] |= codes
    return found


def rows(found, elements):
    """The dictionary's rows, ordered by segment, element, component, version and data element.
    A position that every version holding it defines alike has one row for them all (version
    ""); else one row per version."""
    out = []
    for (segment, element, component), by_version in sorted(found.items()):
        alike = len({tuple(sorted((n, tuple(sorted(c or ()))) for n, c in d.items())) for d in by_version.values()}) == 1
        versions = [""] if alike else sorted(by_version)
        for version in versions:
            by_element = by_version[version or sorted(by_version)[0]]
            for number, codes in sorted(by_element.items()):
                kind, least, most = elements[number]
                out.append({"segment": segment, "element": element, "component": component, "version": version,
                            "dataElement": number, "type": kind, "minLength": least, "maxLength": most,
                            "codes": " ".join(sorted(codes)) if codes and kind == "ID" else ""})
    return out


def cpp_row(row):
    fields = ['.segment = "%s"' % row["segment"], ".element = %d" % row["element"]]
    if row["component"]:
        fields.append(".component = %d" % row["component"])
    if row["version"]:
        fields.append('.version = "%s"' % row["version"])
    fields += ['.dataElement = "%s"' % row["dataElement"], ".type = X12Type::%s" % row["type"],
               ".minLength = %d" % row["minLength"], ".maxLength = %d" % row["maxLength"]]
    if row["codes"]:
        fields.append('.codes = "%s"' % row["codes"])
    return "    {" + ", ".join(fields) + "},"


def licence(validator_dir):
    with open(os.path.join(validator_dir, "LICENSE.txt"), encoding="utf-8") as f:
        return [line.rstrip() for line in f.read().strip().splitlines()]


def source(validator_dir):
    map_dir = os.path.join(validator_dir, "pyx12", "map")
    maps = listed_maps(map_dir)
    table = rows(definitions(map_dir, maps), data_elements(map_dir))
    groups = sorted({group for held in maps.values() for group in held["groups"]})
    lines = [
        "// Generated by tools/dictionary/make_element_dictionary.py: do not edit; run it again.",
        "//",
        "// Made from the element definitions of pyx12, an independent X12 validator (repository",
        "// azoner/pyx12, commit 8893c59ffd95ccc213cc7661757dc4298b9f430a): pyx12/map/dataele.xml and",
        "// the maps that pyx12/map/maps.xml lists:",
    ]
    lines += ["//   %s (%s)" % (name, held["version"]) for name, held in maps.items()]
    lines += ["//", "// Its licence:", "//"]
    lines += [("// " + line).rstrip() for line in licence(validator_dir)]
    lines += [
        "",
        '#include "element_dictionary.h"',
        "",
        "namespace edi::deidentify {",
        "namespace {",
        "",
        "// A row names the fields it gives; the others keep their defaults.",
        "#pragma GCC diagnostic push",
        '#pragma GCC diagnostic ignored "-Wmissing-field-initializers"',
        "// clang-format off",
        "constexpr ElementDefinition kDictionary[] = {",
    ]
    lines += [cpp_row(row) for row in table]
    lines += ["};", "", "constexpr MappedGroup kMappedGroups[] = {"]
    lines += ['    {.functionalId = "%s", .version = "%s"},' % group for group in groups]
    lines += [
        "};",
        "// clang-format on",
        "#pragma GCC diagnostic pop",
        "",
        "}  // namespace",
        "",
        "std::span<const ElementDefinition> ElementDictionary() { return kDictionary; }",
        "",
        "std::span<const MappedGroup> MappedGroups() { return kMappedGroups; }",
        "",
        "}  // namespace edi::deidentify",
    ]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare OUT.cpp with what the script makes")
    parser.add_argument("validator_dir")
    parser.add_argument("out")
    args = parser.parse_args()
    if args.check and not os.path.isdir(args.validator_dir):
        print("the shared validator is not at %s: the dictionary is not checked" % args.validator_dir)
        return 77
    made = source(args.validator_dir)
    if not args.check:
        with open(args.out, "w", encoding="utf-8", newline="\n") as f:
            f.write(made)
        return 0
    with open(args.out, encoding="utf-8", newline="\n") as f:
        held = f.read()
    if held == made:
        return 0
    for number, (have, want) in enumerate(zip(held.splitlines() + [""] * len(made), made.splitlines()), 1):
        if have != want:
            print("%s:%d is not what %s makes:\n  has:   %s\n  makes: %s" % (args.out, number, sys.argv[0], have, want))
            break
    else:
        print("%s has lines past what %s makes" % (args.out, sys.argv[0]))
    return 1


if __name__ == "__main__":
    sys.exit(main())
