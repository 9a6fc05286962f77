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
Every import that names a file of frontend/src (by a relative path, or from
the root as "/src/…"; packages are not checked) is read: static imports and
re-exports, `import type`, side-effect imports and `import()` (with a quoted
or a template specifier). Fails, listing file:line, on
  - an `import()` whose module is computed (a variable, a template with a
    substitution): no reader can follow it;
  - an import of a higher layer (a store importing a component or a view, a
    component importing a view, anything importing main.tsx);
  - an import between native/ and i18n/;
  - a view reaching the native side: any import of native/ from views/
    other than `import type` (which the build erases, so a view may name the
    native side's types), and a view taking `invoke` or `invokePlugin` from
    any module; a view calls its feature's store, which calls the native side;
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
    "ConversationView": {"SessionsTab", "CodexGitTools"},
    "FilesView": {"Panel"},
    "GitDiffPanel": {"Sidebar"},
    "TerminalView": {"Tab"},
}

SOURCES = (".ts", ".tsx")
STATIC = re.compile(r'\b(import|export)(\s+type\b)?([^;\'"`]*?)\bfrom\s*(["\'])([^"\']+)\4')
# what a view may not take from any module: the calls that reach the native side
NATIVE_CALLS = {"invoke", "invokePlugin"}
SIDE_EFFECT = re.compile(r'\bimport\s*(["\'])([^"\']+)\1')
DYNAMIC = re.compile(r'\bimport\s*\(\s*(["\'`])((?:\\.|(?!\1).)*)\1\s*\)', re.S)
# `import(name)` or `import("a" + b)`: a specifier no reader can follow
COMPUTED = re.compile(r'\bimport\s*\((?!\s*(["\'`])((?:\\.|(?!\1).)*)\1\s*\))', re.S)
# After one of these a `/` starts a regular expression, not a division.
REGEX_AFTER_CHARS = set("(,=:[!&|?{;+-*%<>~^")
REGEX_AFTER_WORDS = {"return", "typeof", "case", "do", "else", "in", "of", "new", "delete",
                     "void", "throw", "instanceof", "yield", "await"}


def blank_comments(text):
    """The text with comments and regular expressions blanked (newlines kept
    for line numbers) and strings kept, so that a comment marker inside a
    string or a regular expression is not taken for a comment."""
    out = []
    i, n = 0, len(text)
    prev = ""  # the last significant character outside comments
    word = ""  # the identifier it ends, if any
    while i < n:
        c = text[i]
        if c in "\"'`":
            j = i + 1
            while j < n and text[j] != c and not (c != "`" and text[j] == "\n"):
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(text[i:j])
            prev, word, i = c, "", j
            continue
        if c == "/" and text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
            continue
        if c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
            continue
        if c == "/" and (prev == "" or prev in REGEX_AFTER_CHARS or word in REGEX_AFTER_WORDS):
            j, in_class = i + 1, False
            while j < n and text[j] != "\n" and (in_class or text[j] != "/"):
                if text[j] == "\\":
                    j += 1
                elif text[j] == "[":
                    in_class = True
                elif text[j] == "]":
                    in_class = False
                j += 1
            if j < n and text[j] == "/":
                out.append(" " * (j + 1 - i))
                prev, word, i = "/", "", j + 1
                continue
        out.append(c)
        if not c.isspace():
            word = word + c if (c.isalnum() or c in "_$") else ""
            prev = c
        i += 1
    return "".join(out)


def bound_names(clause):
    """The names a static import or re-export takes from its module (before
    any `as`), from its braces and a namespace or default binding."""
    names = []
    braces = re.search(r"\{([^}]*)\}", clause)
    if braces:
        for item in braces.group(1).split(","):
            words = item.split()
            if words and words[0] == "type":
                words = words[1:]
            if words:
                names.append(words[0])
    if re.search(r"\*", clause):
        names.append("*")
    return names


def imports(text):
    """Yields (offset, specifier, kind, names) with kind "static", "type",
    "dynamic" or "computed" (an import() whose specifier is not a plain
    literal), and names what a static import takes from its module."""
    text = blank_comments(text)
    for m in STATIC.finditer(text):
        yield m.start(5), m.group(5), "type" if m.group(2) else "static", bound_names(m.group(3))
    for m in SIDE_EFFECT.finditer(text):
        yield m.start(2), m.group(2), "static", []
    for m in DYNAMIC.finditer(text):
        if m.group(1) == "`" and "${" in m.group(2):
            yield m.start(2), m.group(2), "computed", []
        else:
            yield m.start(2), m.group(2), "dynamic", []
    for m in COMPUTED.finditer(text):
        yield m.end(), text[m.end():m.end() + 40].split(")")[0].strip(), "computed", []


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
            for offset, spec, kind, names in sorted(imports(text)):
                place = f"{shown}/{rel}:{text.count(chr(10), 0, offset) + 1}"
                taken = sorted(NATIVE_CALLS.intersection(names)) if kind == "static" else []
                if rel.startswith("views/") and taken:
                    problems.append(f"{place}: a view calls no native command ({', '.join(taken)}); "
                                    "call an action of its feature's store")
                    continue
                # packages are not checked; a path from the root ("/src/…") is
                if kind != "computed" and not spec.startswith((".", "/")):
                    continue
                problem = judge(src, rel, spec, kind)
                if problem:
                    problems.append(f"{place}: {problem}")
    return problems


def judge(src, rel, spec, kind):
    if kind == "computed":
        return f"import({spec}) names its module by a computed value; name it by a plain text the check can follow"
    folder = os.path.dirname(rel)
    if spec.startswith("/"):
        # the dev server and the build resolve "/…" from frontend/
        if not spec.startswith("/src/"):
            return f'"{spec}" reaches outside frontend/src'
        folder, spec = "", spec[len("/src/"):]
    if os.path.normpath(os.path.join(folder, spec)).startswith(".."):
        return f'"{spec}" reaches outside frontend/src'
    target = resolve(src, folder, spec)
    if target is None:
        return f'"{spec}" names no file'
    target = target.replace(os.sep, "/")
    layer, target_layer = layer_of(rel) or rel, layer_of(target) or target
    if rank_of(target) > rank_of(rel) or (target_layer == "main.tsx" and rel != "main.tsx"):
        return f"{layer} imports {target}, a higher layer (native, i18n < stores < components < views < main.tsx)"
    if layer == "views" and target_layer == "native" and kind != "type":
        return (f"view {rel.split('/')[1]} imports {target}; a view reaches the native side only "
                "through its feature's store (an `import type` of the native side's types may stay)")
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
    "views/B/index.tsx": (
        'import { a } from "./helper";\nexport type Props = {};\n'
        'import type { Answer } from "../../native";\n'
        'import { type Answer as A2 } from "../../native";\n'
        'import { errorText, invoke as call } from "../../stores/ui";\n'
        'const native = () => import("../../native");\n'
        'import { listNotes } from "../../stores/ui";\n'
    ),
    # imports the old reader missed: a template literal, a path from the
    # root, one after a regular expression holding a comment's opening
    "views/C/index.tsx": (
        "const H = lazy(() => import(`../B/helper`));\n"
        'import { helper } from "/src/views/B/helper";\n'
        'import { passwd } from "/etc/passwd";\n'
        "const glob = /a\\/*/, half = glob.length / 2;\n"
        'import { other } from "../B/helper";\n'
        "const which = (name: string) => import(`../${name}`);\n"
        "const any = (name: string) => import(name); /* */\n"
        'const fine = lazy(() => import(`../B`));\n'
    ),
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
    "views/B/index.tsx:4: view B imports native/index.ts; a view reaches the native side only",
    "views/B/index.tsx:5: a view calls no native command (invoke)",
    "views/B/index.tsx:6: view B imports native/index.ts; a view reaches the native side only",
    "views/C/index.tsx:1: view C imports views/B/helper.ts, an inside of view B",
    "views/C/index.tsx:2: view C imports views/B/helper.ts, an inside of view B",
    'views/C/index.tsx:3: "/etc/passwd" reaches outside frontend/src',
    "views/C/index.tsx:5: view C imports views/B/helper.ts, an inside of view B",
    "views/C/index.tsx:6: import(../${name}) names its module by a computed value",
    "views/C/index.tsx:7: import(name) names its module by a computed value",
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
