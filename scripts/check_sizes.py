#!/usr/bin/env python3
"""Keeps the sizes of the code: native files at most 800 lines, page files at
most 400, functions at most 150 lines in both. Anything longer is split where a
reader gains, or listed below with the reason it stays whole.

    python3 scripts/check_sizes.py [ROOT]        exit 1 and a list when over
    python3 scripts/check_sizes.py --report      the longest of each kind

Native functions are measured with Universal Ctags (their first and last line);
the page's with the TypeScript compiler's parser (scripts/ts_function_sizes.mjs).
Tests, benchmarks, generated files and vendored code are not counted.
"""
import os
import subprocess
import sys

NATIVE_FILE = 800
PAGE_FILE = 400
FUNCTION = 150

# path -> reason; path:function -> reason.
EXCEPTIONS = {
    'frontend/src/views/ConversationView/strings.ts': "the conversation's texts: one table per language, both typed alike, read side by side",
}


def tracked(root, *patterns):
    out = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "--", *patterns], cwd=root,
                         capture_output=True, text=True, check=True).stdout
    return [p for p in out.splitlines() if os.path.isfile(os.path.join(root, p))]


def is_page_source(path):
    name = os.path.basename(path)
    return not (".test." in name or name.endswith(".d.ts") or ".generated." in name or "/vendor/" in path)


def line_count(root, path):
    with open(os.path.join(root, path), "rb") as f:
        return f.read().count(b"\n")


def native_functions(root, files):
    if not files:
        return []
    out = subprocess.run(["ctags", "--languages=C,C++", "--kinds-C++=f", "--kinds-C=f", "--fields=+ne", "-x",
                          "--_xformat=%F\t%N\t%n\t%e", "-L", "-"], cwd=root, input="\n".join(files),
                         capture_output=True, text=True, check=True).stdout
    return parse_rows(out)


def page_functions(root, files):
    if not files:
        return []
    script = os.path.join(root, "scripts", "ts_function_sizes.mjs")
    out = subprocess.run(["node", script, *files], cwd=root, capture_output=True, text=True, check=True,
                         env=dict(os.environ, TOLVEX_FRONTEND_DIR=os.path.join(root, "frontend"))).stdout
    return parse_rows(out)


def parse_rows(text):
    rows = []
    for line in text.splitlines():
        parts = line.split("\t")
        if len(parts) == 4 and parts[2].isdigit() and parts[3].isdigit():
            rows.append((parts[0], parts[1], int(parts[3]) - int(parts[2]) + 1))
    return rows


def measure(root):
    native = tracked(root, "src/*.cpp", "src/*.h", "src/*.c", "tools/*.cpp", "tools/*.h")
    page = [p for p in tracked(root, "frontend/src/*.ts", "frontend/src/*.tsx") if is_page_source(p)]
    files = [(p, line_count(root, p), NATIVE_FILE) for p in native]
    files += [(p, line_count(root, p), PAGE_FILE) for p in page]
    functions = [(f"{p}:{n}", size, FUNCTION) for p, n, size in native_functions(root, native) + page_functions(root, page)]
    return files, functions


def main():
    args = sys.argv[1:]
    report = "--report" in args
    args = [a for a in args if a != "--report"]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    files, functions = measure(root)
    if report:
        for title, rows in (("files", files), ("functions", functions)):
            print(f"longest {title}:")
            for name, size, limit in sorted(rows, key=lambda r: r[1] - r[2], reverse=True)[:25]:
                print(f"  {size:5d} (limit {limit})  {name}")
        return 0
    over = [(n, s, l) for n, s, l in files + functions if s > l and n not in EXCEPTIONS]
    known = {n for n, s, l in files + functions if s > l}
    stale = sorted(set(EXCEPTIONS) - known)
    for name, size, limit in sorted(over):
        print(f"check_sizes: {name} has {size} lines (at most {limit}): split it where a reader gains, "
              f"or list it in scripts/check_sizes.py with the reason it stays whole")
    for name in stale:
        print(f"check_sizes: {name} is listed as an exception but is within its limit now: take it off the list")
    if over or stale:
        return 1
    print(f"check_sizes: {len(files)} files and {len(functions)} functions within their limits "
          f"({len(EXCEPTIONS)} listed exceptions)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
