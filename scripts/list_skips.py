#!/usr/bin/env python3
"""Lists the tests a ctest run skipped, with their reasons, from its JUnit file.

    list_skips.py JUNIT_FILE

A ctest test is one GoogleTest suite (or a script that prints its cases the
same way, or a page's flow under node's test runner); each skipped case is listed as Suite.Case with the message its skip
gave, both of a suite that skipped all it ran (ctest's skipped test) and of
one that passed its other cases (ctest's passed test; the test command keeps
such a test's whole output). A failed test's output is ctest's to show.
Prints nothing when nothing was skipped.
"""
import re
import sys
import xml.etree.ElementTree as ET

RUN = re.compile(r"^\[ RUN      \] (\S+)")
SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+\.\S+)(?: \(\d+ ms\))?$")
SKIP_AT = re.compile(r"^\S+:\d+: Skipped$")
# node's test runner (the page's flows), its spec reporter: "﹣ name (12ms) # reason".
NODE_SKIPPED = re.compile(r"^\s*\ufe63 (.+?) \([\d.]+m?s\)(?: # (.*))?$")


def skipped_cases(output):
    """(case, reason) for each case the output shows as skipped, in order."""
    cases = []
    current, reason, seen = None, [], set()
    for line in output.splitlines():
        if m := NODE_SKIPPED.match(line):
            cases.append((m.group(1), (m.group(2) or "").strip() or "no reason given"))
            continue
        if m := RUN.match(line):
            current, reason = m.group(1), []
            continue
        if m := SKIPPED.match(line):
            name = m.group(1)
            if name in seen:
                continue  # the summary repeats each one
            seen.add(name)
            text = " ".join(part.strip() for part in reason if part.strip())
            cases.append((name, text or "no reason given"))
            current, reason = None, []
            continue
        if current is not None:
            if SKIP_AT.match(line):
                reason = []  # the skip's message follows where it was given
                continue
            reason.append(line)
            if len(reason) > 40:
                reason = reason[-40:]
    return cases


def main(path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as error:
        print(f"skipped tests: cannot read {path}: {error}")
        return 0
    rows = []
    for case in root.iter("testcase"):
        status = case.get("status")
        if status not in ("notrun", "run"):
            continue
        name = case.get("name", "?")
        out = case.findtext("system-out") or ""
        found = skipped_cases(out)
        if found:
            rows.extend((name, case_name, reason) for case_name, reason in found)
        elif status == "notrun":
            skip = case.find("skipped")
            why = skip.get("message") if skip is not None else ""
            rows.append((name, "", why or "did not run"))
    if not rows:
        return 0
    print(f"Skipped tests ({len(rows)}), with their reasons:")
    for test, case_name, reason in rows:
        print(f"  {case_name} ({test}): {reason}" if case_name else f"  {test}: {reason}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
