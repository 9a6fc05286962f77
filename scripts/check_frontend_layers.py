#!/usr/bin/env python3
"""Checks the import graph of frontend/src between its layers.

The layers, lowest first:
  0  native/ and i18n/   the road to the native side, and the page's texts;
                         neither imports the other, so each stands alone
  1  stores/             the page's state, fed by native/
  2  components/         shared controls
  3  views/              one folder per view
  4  main.tsx            the entry, with the other files at the top of src/
                         (styles.css; i18next.d.ts, which names every table of
                         texts for the type of `t`); nothing imports them
Every import that names a file of frontend/src (by a relative path; packages
are not checked) is read: static imports and re-exports, `import type`,
side-effect imports and `import()`. Fails, listing file:line, on
  - an import of a higher layer (a store importing a component or a view, a
    component importing a view, anything importing main.tsx);
  - an import between native/ and i18n/;
  - an import from one view into another view (views/X/** naming views/Y/**)
    other than of Y's entry, in one of two ways:
      * `import("../Y")` (through React's `lazy` or components/preloadable),
        so the other view loads as its own chunk, with its first use;
      * `import type { … } from "../Y"`, which the build erases.
    Y's entry is views/Y/index.ts(x), or one of the modules ENTRIES names:
    the few a view offers to be loaded without the rest of it (the
    workbench's side panels). A static import of another view, or any import
    of its insides, fails: what two views share moves down to stores/ or
    components/;
  - an import that names no file, or a file outside frontend/src.

Usage: scripts/check_frontend_layers.py [repository root]
       scripts/check_frontend_layers.py --self-test
"""

import os
import re
import sys
import tempfile

RANK = {"native": 0, "i18n": 0, "stores": 1, "components": 2, "views": 3}
TOP = 4  # main.tsx and the other files at the top of src/

# view -> the modules (besides its index) other views may load
ENTRIES = {
    "ConversationView": {"Sessions", "CodexGitTools"},
    "FilesView": {"Panel"},
    "GitDiffPanel": {"Sidebar"},
    "TerminalView": {"Tab"},
}

SOURCES = (".ts", ".tsx")
# Strings are matched only so that a comment marker inside one is not taken
# for a comment; comments are blanked (their newlines kept for line numbers).
STRING_OR_COMMENT = re.compile(
    r'("(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|`(?:\\.|[^`\\])*`)|(//[^\n]*|/\*.*?\*/)', re.S)
STATIC = re.compile(r'\b(import|export)(\s+type\b)?[^;\'"`]*?\bfrom\s*(["\'])([^"\']+)\3')
SIDE_EFFECT = re.compile(r'\bimport\s*(["\'])([^"\']+)\1')
DYNAMIC = re.compile(r'\bimport\s*\(\s*(["\'])([^"\']+)\1\s*\)')


def blank_comments(text):
    def repl(m):
        if m.group(1):
            return m.group(1)
        return re.sub(r"[^\n]", " ", m.group(2))
    return STRING_OR_COMMENT.sub(repl, text)


def imports(text):
    """Yields (offset, specifier, kind) with kind "static", "type" or "dynamic"."""
    text = blank_comments(text)
    for m in STATIC.finditer(text):
        yield m.start(4), m.group(4), "type" if m.group(2) else "static"
    for m in SIDE_EFFECT.finditer(text):
        yield m.start(2), m.group(2), "static"
    for m in DYNAMIC.finditer(text):
        yield m.start(2), m.group(2), "dynamic"


def resolve(src, folder, spec):
    """The file a relative specifier names, relative to src, or None."""
    base = os.path.normpath(os.path.join(folder, spec))
    for candidate in (base, base + ".ts", base + ".tsx", base + "/index.ts", base + "/index.tsx"):
        if os.path.isfile(os.path.join(src, candidate)):
            return candidate
    return None


def layer_of(rel):
    first = rel.split("/")[0]
    return first if first in RANK and "/" in rel else None


def rank_of(rel):
    layer = layer_of(rel)
    return RANK[layer] if layer else TOP


def is_entry(rel):
    """Whether views/<view>/<module> is an entry of its view."""
    parts = rel.split("/")
    if len(parts) != 3:
        return False
    module = os.path.splitext(parts[2])[0]
    return module == "index" or module in ENTRIES.get(parts[1], ())


def check(src, shown="frontend/src"):
    problems = []
    for dirpath, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), src).replace(os.sep, "/")
            with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                text = f.read()
            for offset, spec, kind in sorted(imports(text)):
                if not spec.startswith("."):
                    continue
                place = f"{shown}/{rel}:{text.count(chr(10), 0, offset) + 1}"
                problem = judge(src, rel, spec, kind)
                if problem:
                    problems.append(f"{place}: {problem}")
    return problems


def judge(src, rel, spec, kind):
    folder = os.path.dirname(rel)
    if os.path.normpath(os.path.join(folder, spec)).startswith(".."):
        return f'"{spec}" reaches outside frontend/src'
    target = resolve(src, folder, spec)
    if target is None:
        return f'"{spec}" names no file'
    target = target.replace(os.sep, "/")
    layer, target_layer = layer_of(rel) or rel, layer_of(target) or target
    if rank_of(target) > rank_of(rel) or (target_layer == "main.tsx" and rel != "main.tsx"):
        return f"{layer} imports {target}, a higher layer (native, i18n < stores < components < views < main.tsx)"
    if {layer, target_layer} == {"native", "i18n"}:
        return f"{layer} imports {target}; native/ and i18n/ stay independent of each other"
    if layer == "views" and target_layer == "views":
        view, other = rel.split("/")[1], target.split("/")[1]
        if view == other:
            return None
        if not is_entry(target):
            return (f"view {view} imports {target}, an inside of view {other}; "
                    "move what they share down to stores/ or components/")
        if kind == "static":
            return (f"view {view} imports view {other} statically; load it with import() "
                    "(lazy or preloadable), or import only its types with import type")
    return None


# (file, text) of a small tree, and the problems the check must find in it
FIXTURE = {
    "native/index.ts": 'import { t } from "../i18n";\n',
    "i18n/index.ts": "export const t = 1;\n",
    "stores/ui.ts": 'import { invoke } from "../native";\nimport { Menu } from "../components/Menu";\n',
    "components/Menu.tsx": '// import "../views/A" (a comment names no import)\nexport const Menu = "//";\n',
    "views/A/index.tsx": (
        'import type { Props } from "../B";\n'
        'const B = lazy(() => import("../B"));\n'
        'const P = lazy(() => import("../B/Panel"));\n'
        'import { helper } from "../B/helper";\n'
        'import B2 from "../B";\n'
        'import {\n  x,\n} from "../../main";\n'
        'import "./missing";\n'
    ),
    "views/B/index.tsx": 'import { a } from "./helper";\nexport type Props = {};\n',
    "views/B/helper.ts": 'import { Menu } from "../../components/Menu";\nimport { x } from "../../../outside";\n',
    "views/B/Panel.tsx": "export default 1;\n",
    "main.tsx": 'import A from "./views/A";\n',
}
FIXTURE_PROBLEMS = [
    "native/index.ts:1: native imports i18n/index.ts; native/ and i18n/ stay independent",
    "stores/ui.ts:2: stores imports components/Menu.tsx, a higher layer",
    "views/A/index.tsx:3: view A imports views/B/Panel.tsx, an inside of view B",
    "views/A/index.tsx:4: view A imports views/B/helper.ts, an inside of view B",
    "views/A/index.tsx:5: view A imports view B statically",
    "views/A/index.tsx:8: views imports main.tsx, a higher layer",
    'views/A/index.tsx:9: "./missing" names no file',
    'views/B/helper.ts:2: "../../../outside" reaches outside frontend/src',
]


def self_test():
    with tempfile.TemporaryDirectory() as src:
        for rel, text in FIXTURE.items():
            os.makedirs(os.path.join(src, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(src, rel), "w", encoding="utf-8") as f:
                f.write(text)
        found = check(src, shown="")
    found = [p.lstrip("/") for p in found]
    missed = [want for want in FIXTURE_PROBLEMS if not any(p.startswith(want) for p in found)]
    extra = [p for p in found if not any(p.startswith(want) for want in FIXTURE_PROBLEMS)]
    for p in missed:
        print(f"self-test: not found: {p}", file=sys.stderr)
    for p in extra:
        print(f"self-test: found but not expected: {p}", file=sys.stderr)
    return 1 if missed or extra else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = check(os.path.join(root, "frontend", "src"))
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_frontend_layers: {len(problems)} problem(s): the front end's layers or a view's entry",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
