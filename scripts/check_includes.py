#!/usr/bin/env python3
"""Checks the include graph of src/ between modules.

A module is a folder of src/ (its first path component; bin/<program> is one
module), its command layer included. Fails, listing file:line, on
  - a cycle between modules (a includes b and b, directly or not, includes a);
  - an include from a library group into a group it does not link: the groups
    and their links are read from src/CMakeLists.txt, and folders in no group
    (the programs' entries) sit above every group;
  - an include of state/ from a module other than the ones that wire modules to
    the state (program/, desktop_app/, the programs' entries): a module gets
    what it needs of the state handed in at registration;
  - JSON text parsed or written outside the record layer (types/): a call of
    nlohmann's parse or dump, which would bypass its reader's texts and its
    writer's number format.

Usage: scripts/check_includes.py [repository root]
"""

import collections
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
JSON_TEXT = re.compile(r'\bjson::parse\s*\(|\.dump\s*\(')
TOP = "(program)"


def module_of(rel):
    parts = rel.split("/")
    if parts[0] == "bin" and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0]


# The modules that wire the others to the application state.
STATE_WIRING = {"state", "program", "desktop_app", "main", "bin/tolvex_daemon"}


def read_groups(cmake_file):
    """Returns ({folder: group}, {target: set of linked targets})."""
    text = open(cmake_file, encoding="utf-8").read()
    text = re.sub(r"#[^\n]*", "", text)
    folder_group, links = {}, collections.defaultdict(set)
    for m in re.finditer(r"tolvex_module_group\(\s*(\w+)(.*?)\)", text, re.S):
        name, body = m.group(1), m.group(2)
        section = None
        for word in body.split():
            if word in ("DIRS", "DEPS"):
                section = word
            elif section == "DIRS":
                folder_group[word] = name
            elif section == "DEPS":
                links[name].add(word)
    for m in re.finditer(r"target_link_libraries\(\s*(\w+)(.*?)\)", text, re.S):
        for word in m.group(2).split():
            if word not in ("PUBLIC", "PRIVATE", "INTERFACE"):
                links[m.group(1)].add(word)
    return folder_group, links


def below(group, links):
    """Every target a group links, directly or not."""
    seen, stack = set(), [group]
    while stack:
        for dep in links.get(stack.pop(), ()):
            if dep not in seen:
                seen.add(dep)
                stack.append(dep)
    return seen


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    src = os.path.join(root, "src")
    folder_group, links = read_groups(os.path.join(src, "CMakeLists.txt"))

    def group_of(module):
        return folder_group.get(module, TOP)

    # edges[a][b]: the include lines of module a that name a header of module b
    edges = collections.defaultdict(lambda: collections.defaultdict(list))
    state_reads = []
    json_text = []
    for dirpath, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src)
            module = module_of(rel)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if module != "types" and JSON_TEXT.search(line.split("//")[0]):
                        json_text.append(f"src/{rel}:{number}: JSON text outside the record layer; use types/json_io.h")
                    m = INCLUDE.match(line)
                    if not m or not os.path.isfile(os.path.join(src, m.group(1))):
                        continue
                    target = module_of(m.group(1))
                    if target == "state" and module not in STATE_WIRING:
                        state_reads.append(f"src/{rel}:{number}: {module} includes state/; hand it what it needs at registration")
                    if target != module:
                        edges[module][target].append(f"src/{rel}:{number}")

    problems = list(state_reads) + json_text

    for module in sorted(edges):
        group = group_of(module)
        allowed = below(group, links)
        for target, places in sorted(edges[module].items()):
            target_group = group_of(target)
            if target_group == group:
                continue
            if target_group == TOP or (group != TOP and target_group not in allowed):
                for place in places:
                    problems.append(f"{place}: {module} ({group}) includes {target} ({target_group}), "
                                    "a group it does not link")

    def reaches(start, goal):
        seen, stack = set(), [start]
        while stack:
            for nxt in edges.get(stack.pop(), {}):
                if nxt == goal:
                    return True
                if nxt not in seen:
                    seen.add(nxt)
                    stack.append(nxt)
        return False

    for module in sorted(edges):
        for target, places in sorted(edges[module].items()):
            if reaches(target, module):
                for place in places:
                    problems.append(f"{place}: {module} includes {target}, which includes {module} back")

    for problem in problems:
        print(problem)
    if problems:
        print(f"check_includes: {len(problems)} problem(s): the module order or the record layer", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
