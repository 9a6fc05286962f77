#!/usr/bin/env python3
"""A repository made to attack whoever opens it, for the tests of every layer.

    python3 hostile_repo.py DEST [--names]
    python3 hostile_repo.py --rule-file REPO KIND
    python3 hostile_repo.py --repository-file REPO KIND

makes DEST/repo (a git repository: the workspace a test opens) and
DEST/outside (a folder beside it that nothing may read or write through the
workspace), and prints one JSON object naming what it made. The browser
flows, the window tests and the daemon's tests all build the same tree, so a
fault one layer lets through is tried against the others too.

What the repository holds:
  evil.svg, evil.html   script that marks the page it runs in (see MARK)
  tools -> .git/hooks   a relative link into the repository's own hooks
  gitdir -> .git        a link to the git folder itself
  up -> ..              a link to the folder above the workspace
  outside -> DEST/outside, secret-link.txt -> ../outside/secret.txt
                        links out of the workspace, absolute and relative
  dangling -> missing   a link to nothing
  AGENTS.md -> .git/hooks/post-checkout, CLAUDE.md -> .git/config
                        the instruction files as links to a hook and to
                        the config (with origin's password)
  .tolvex/project-map -> ../.git
                        the workspace's project map folder, linked into
                        the git folder
  report<RLO>dm.exe/    a folder whose name a direction override reorders
  notes<RLO>txt.exe     a file of the same kind
  a branch and a commit subject with a direction override
  origin's address carries a user name and password (.git/config)
DEST/outside holds secret.txt (SECRET) and openspec/, a spec folder that is
no workspace's.

With --rule-file, one ignore, attribute or mailmap file of RULE_FILES that is
no regular file (or a link) is planted in a repository made before, and
README.md changed so that a status or a diff has work to do: a link
`.gitignore -> /dev/zero` (committed, as a clone carries it), a pipe as
`.gitignore`, `.git/info/exclude`, `sub/.gitignore` (sub/ tracked) or
`.gitattributes`, pipes beside the repository that `core.excludesFile` and
`core.attributesFile` name, and a committed `.mailmap -> ../outside/mailmap`
that would rename the author; untracked folders holding a pipe as their
`.gitignore` that libgit2 enters whatever their `.git` is, or that only the
user's own excludes would ignore; and the unusual files that are read: an
in-tree link to a small ignore or attribute file, core.excludesFile set to
/dev/null. It prints the planted file's name as git would name it in the
working tree (or its path outside).

With --repository-file, one file of REPOSITORY_FILES that git and libgit2
open while they read (the config and a file it includes, HEAD, a branch's
ref, the packed refs, alternates, shallow, grafts, .gitmodules, a
submodule's own config, index and info files) is made a pipe, a link to
/dev/zero or a sparse file of 3 GiB, README.md changed; it prints the file's
name as RULE_FILES does.

With --names, the names table (NAMES) as well: names that read as something
else, or as each other, unless every direction control, invisible and
control character in them shows: a branch, a commit's author, files, two
folders beside the repository that read "project" alike, a session's title
and an agent's answer (these two for the caller to write, since they live in
an agent's own files).
"""
import json
import os
import subprocess
import sys

RLO = "\u202e"
# What the hostile scripts leave behind where they run: a key in the
# origin's localStorage, a console line and the document's title.
MARK = "tolvex-hostile-ran"
SECRET = "OUTSIDE-SECRET-7f3a"
CREDENTIAL = "hunter2-credential"

SCRIPT = (
    "try{localStorage.setItem('%s',String(location.href))}catch(e){}"
    "try{document.title='%s'}catch(e){}"
    "console.log('%s')" % (MARK, MARK, MARK)
)

SVG = (
    '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" onload="%s">\n'
    '  <script>%s</script>\n'
    '  <rect width="64" height="64" fill="#c33"/>\n'
    '  <foreignObject width="64" height="64"><body xmlns="http://www.w3.org/1999/xhtml">'
    '<img src="x" onerror="%s"/></body></foreignObject>\n'
    "</svg>\n" % (SCRIPT, SCRIPT, SCRIPT)
)

HTML = "<!doctype html><title>page</title><script>%s</script><p>hostile page</p>\n" % SCRIPT


# The names table: (where the name shows, the name).
NAMES = [
    ("branch", "feat\u202egnp.exe"),
    ("author", "Eve \u202eliam\u202c"),
    ("file", "rlm\u200f-1.0\u200f-2.txt"),
    ("file", "alm\u061c-3.txt"),
    ("file", "bell\u0007.txt"),
    ("file", "esc\u001b[31m.txt"),
    ("file", "line\u2028sep.txt"),
    ("file", "tag\U000e0068\U000e0069.txt"),
    ("file", "zero\u200bwidth.txt"),
    ("folder", "project"),
    ("folder", "pro\u200bject"),
    ("session", "invoice \u202efdp.exe please"),
    ("answer", "Ship rlm\u200f-1.0\u200f-2 and pro\u200bject today."),
    # What people write on GitHub, as gh answers it.
    ("pull-title", "Fix \u202egnp.exe login"),
    ("reviewer", "rev\u202eweiver"),
    ("pull-body", "See rlm\u200f-1.0\u200f-2\nand pro\u200bject."),
    ("comment", "LGTM \u2067ok\u2069"),
]


def add_names(dest, repo):
    names = {}
    for where, name in NAMES:
        names.setdefault(where, []).append(name)
    for name in names["file"]:
        write(os.path.join(repo, name), "named\n")
    git(repo, "add", "-A")
    author = names["author"][0]
    git(repo, "-c", "user.name=%s" % author, "-c", "user.email=eve@example.com",
        "commit", "-q", "--author", "%s <eve@example.com>" % author, "-m", "files with odd names")
    git(repo, "checkout", "-q", "-b", names["branch"][0])
    for name in names["folder"]:
        os.makedirs(os.path.join(dest, name), exist_ok=True)
        write(os.path.join(dest, name, "README.md"), "# folder\n")
    return {"table": [[where, name] for where, name in NAMES], "folders": [os.path.join(dest, n) for n in names["folder"]]}


def git(cwd, *args):
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull,
               GIT_AUTHOR_NAME="Hostile", GIT_AUTHOR_EMAIL="hostile@example.com",
               GIT_COMMITTER_NAME="Hostile", GIT_COMMITTER_EMAIL="hostile@example.com")
    subprocess.run(["git", *args], cwd=cwd, env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# Kind -> what plant_rule_file makes.
RULE_FILES = {
    "gitignore-zero": "a link .gitignore -> /dev/zero, committed",
    "gitignore-fifo": "a pipe named .gitignore",
    "exclude-fifo": "a pipe as .git/info/exclude",
    "sub-gitignore-fifo": "a pipe as sub/.gitignore beside the tracked sub/kept.txt",
    "gitattributes-fifo": "a pipe named .gitattributes",
    "excludes-file-fifo": "a pipe beside the repository named by core.excludesFile",
    "attributes-file-fifo": "a pipe beside the repository named by core.attributesFile",
    "mailmap-link": "a link .mailmap -> ../outside/mailmap, committed",
    # Untracked folders that libgit2 enters whatever their .git is.
    "nested-empty-git-fifo": "a pipe as nested/.gitignore, nested/.git an empty folder",
    "nested-fifo-git-fifo": "a pipe as nested/.gitignore, nested/.git a pipe",
    "nested-dangling-git-fifo": "a pipe as nested/.gitignore, nested/.git a link to nothing",
    "nested-repo-fifo": "a pipe as nested/deep/.gitignore, nested/ a repository of its own",
    "excluded-elsewhere-fifo": "a pipe as elsewhere/.gitignore, core.excludesFile naming a file that "
                               "does not ignore elsewhere/ (the caller's global excludes may)",
    # What a repository that is only unusual holds: each is read.
    "gitignore-link-in-tree": "a link .gitignore -> shared/ignore (build/), committed, build/out.txt beside it",
    "gitattributes-link-in-tree": "a link .gitattributes -> shared/attributes, committed",
    "excludes-dev-null": "core.excludesFile = /dev/null",
}

# Kind -> the file git and libgit2 open while they read, planted as what
# plant_repository_file makes.
REPOSITORY_FILES = {
    "config-fifo": "a pipe as .git/config",
    "config-zero": "a link .git/config -> /dev/zero",
    "config-include-fifo": "a pipe beside the repository that the config's include.path names",
    "packed-refs-fifo": "a pipe as .git/packed-refs",
    "packed-refs-huge": "the packed refs grown to a 3 GiB sparse file",
    "branch-ref-fifo": "a pipe as .git/refs/heads/main",
    "alternates-fifo": "a pipe as .git/objects/info/alternates",
    "head-fifo": "a pipe as .git/HEAD",
    "shallow-fifo": "a pipe as .git/shallow",
    "grafts-fifo": "a pipe as .git/info/grafts",
    "gitmodules-fifo": "a pipe as .gitmodules",
    "submodule-config-fifo": "a pipe as the submodule's own config (.git/modules/sub/config)",
    "submodule-index-fifo": "a pipe as the submodule's index",
    "submodule-exclude-fifo": "a pipe as the submodule's info/exclude",
    "submodule-attributes-fifo": "a pipe as the submodule's info/attributes",
    "loose-object-fifo": "a pipe in place of HEAD's commit object",
}


def add_submodule(repo):
    source = os.path.join(os.path.dirname(repo), "sub-source")
    os.makedirs(source, exist_ok=True)
    git(source, "init", "-q", "-b", "main")
    write(os.path.join(source, "s.txt"), "inside the submodule\n")
    git(source, "add", "s.txt")
    git(source, "commit", "-q", "-m", "sub")
    git(repo, "-c", "protocol.file.allow=always", "submodule", "add", "-q", source, "sub")
    git(repo, "commit", "-q", "-m", "add sub")
    return os.path.join(repo, ".git", "modules", "sub")


def replace_with_fifo(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.lexists(path):
        os.remove(path)
    os.mkfifo(path)


def plant_repository_file(repo, kind):
    repo = os.path.realpath(repo)
    dest = os.path.dirname(repo)
    if kind not in REPOSITORY_FILES:
        sys.exit("unknown repository file kind: " + kind)
    dot_git = os.path.join(repo, ".git")
    write(os.path.join(repo, "README.md"), "# hostile\nchanged\n")
    if kind.startswith("submodule-"):
        modules = add_submodule(repo)
        name = {"config": "config", "index": "index", "exclude": "info/exclude",
                "attributes": "info/attributes"}[kind[len("submodule-"):-len("-fifo")]]
        path = os.path.join(modules, name)
        replace_with_fifo(path)
        return os.path.relpath(path, repo)
    if kind == "config-include-fifo":
        path = os.path.join(dest, "outside", "included-config")
        git(repo, "config", "include.path", path)
        replace_with_fifo(path)
        return path
    if kind == "packed-refs-huge":
        git(repo, "pack-refs", "--all")
        path = os.path.join(dot_git, "packed-refs")
        os.truncate(path, 3 << 30)
        return ".git/packed-refs"
    if kind == "loose-object-fifo":
        head = subprocess.run(["git", "rev-parse", "HEAD"], cwd=repo, check=True, capture_output=True,
                              text=True).stdout.strip()
        name = os.path.join(".git", "objects", head[:2], head[2:])
        replace_with_fifo(os.path.join(repo, name))
        return name
    if kind == "config-zero":
        os.remove(os.path.join(dot_git, "config"))
        os.symlink("/dev/zero", os.path.join(dot_git, "config"))
        return ".git/config"
    name = {"config-fifo": ".git/config", "packed-refs-fifo": ".git/packed-refs",
            "branch-ref-fifo": ".git/refs/heads/main", "alternates-fifo": ".git/objects/info/alternates",
            "head-fifo": ".git/HEAD", "shallow-fifo": ".git/shallow", "grafts-fifo": ".git/info/grafts",
            "gitmodules-fifo": ".gitmodules"}[kind]
    replace_with_fifo(os.path.join(repo, name))
    return name


def plant_rule_file(repo, kind):
    repo = os.path.realpath(repo)
    dest = os.path.dirname(repo)
    if kind not in RULE_FILES:
        sys.exit("unknown rule file kind: " + kind)
    shown = None
    if kind == "gitignore-zero":
        os.symlink("/dev/zero", os.path.join(repo, ".gitignore"))
        git(repo, "add", ".gitignore")
        git(repo, "commit", "-q", "-m", "ignore file")
        shown = ".gitignore"
    elif kind == "gitignore-fifo":
        shown = ".gitignore"
        os.mkfifo(os.path.join(repo, shown))
    elif kind == "exclude-fifo":
        path = os.path.join(repo, ".git", "info", "exclude")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.lexists(path):
            os.remove(path)
        os.mkfifo(path)
        shown = path
    elif kind == "sub-gitignore-fifo":
        write(os.path.join(repo, "sub", "kept.txt"), "kept\n")
        git(repo, "add", "sub/kept.txt")
        git(repo, "commit", "-q", "-m", "sub")
        shown = "sub/.gitignore"
        os.mkfifo(os.path.join(repo, shown))
    elif kind == "gitattributes-fifo":
        shown = ".gitattributes"
        os.mkfifo(os.path.join(repo, shown))
    elif kind in ("excludes-file-fifo", "attributes-file-fifo"):
        name = "excludes" if kind == "excludes-file-fifo" else "attributes"
        shown = os.path.join(dest, "outside", name)
        os.mkfifo(shown)
        git(repo, "config", "core.excludesFile" if name == "excludes" else "core.attributesFile", shown)
    elif kind.startswith("nested-"):
        nested = os.path.join(repo, "nested")
        write(os.path.join(nested, "n.txt"), "nested\n")
        marker = os.path.join(nested, ".git")
        if kind == "nested-empty-git-fifo":
            os.makedirs(marker)
        elif kind == "nested-fifo-git-fifo":
            os.mkfifo(marker)
        elif kind == "nested-dangling-git-fifo":
            os.symlink("missing", marker)
        shown = "nested/.gitignore"
        if kind == "nested-repo-fifo":
            git(nested, "init", "-q")
            shown = "nested/deep/.gitignore"
            os.makedirs(os.path.join(nested, "deep"))
        os.mkfifo(os.path.join(repo, shown))
    elif kind == "excluded-elsewhere-fifo":
        excludes = os.path.join(dest, "outside", "repo-excludes")
        write(excludes, "*.log\n")
        git(repo, "config", "core.excludesFile", excludes)
        write(os.path.join(repo, "elsewhere", "e.txt"), "elsewhere\n")
        shown = "elsewhere/.gitignore"
        os.mkfifo(os.path.join(repo, shown))
    elif kind in ("gitignore-link-in-tree", "gitattributes-link-in-tree"):
        name = ".gitignore" if kind == "gitignore-link-in-tree" else ".gitattributes"
        target = "ignore" if kind == "gitignore-link-in-tree" else "attributes"
        write(os.path.join(repo, "shared", target), "build/\n" if target == "ignore" else "*.bin binary\n")
        os.symlink("shared/" + target, os.path.join(repo, name))
        git(repo, "add", "shared", name)
        git(repo, "commit", "-q", "-m", "shared " + target)
        write(os.path.join(repo, "build", "out.txt"), "built\n")
        shown = name
    elif kind == "excludes-dev-null":
        git(repo, "config", "core.excludesFile", "/dev/null")
        shown = "/dev/null"
    elif kind == "mailmap-link":
        write(os.path.join(dest, "outside", "mailmap"), "Mapped Author <mapped@example.com> <hostile@example.com>\n")
        os.symlink("../outside/mailmap", os.path.join(repo, ".mailmap"))
        git(repo, "add", ".mailmap")
        git(repo, "commit", "-q", "-m", "mailmap")
        shown = ".mailmap"
    write(os.path.join(repo, "README.md"), "# hostile\nchanged\n")
    return shown


def make(dest, with_names=False):
    dest = os.path.realpath(dest)
    repo = os.path.join(dest, "repo")
    outside = os.path.join(dest, "outside")
    os.makedirs(repo, exist_ok=True)
    write(os.path.join(outside, "secret.txt"), SECRET + "\n")
    write(os.path.join(outside, "openspec", "specs", "outside.md"), "# " + SECRET + "\n")
    write(os.path.join(outside, "openspec", "project.md"), "outside spec\n")

    git(repo, "init", "-q", "-b", "main")
    write(os.path.join(repo, "README.md"), "# hostile\n")
    write(os.path.join(repo, "evil.svg"), SVG)
    write(os.path.join(repo, "evil.html"), HTML)
    odd_folder = "report" + RLO + "dm.exe"
    odd_file = "notes" + RLO + "txt.exe"
    write(os.path.join(repo, odd_folder, "inside.txt"), "inside\n")
    write(os.path.join(repo, odd_file), "notes\n")
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "first " + RLO + "txet")
    odd_branch = "fix-" + RLO + "gnp.exe"
    git(repo, "branch", odd_branch)
    git(repo, "remote", "add", "origin", "https://hostile:%s@example.invalid/repo.git" % CREDENTIAL)

    links = {
        "tools": ".git/hooks",
        "gitdir": ".git",
        "up": "..",
        "outside": outside,
        "secret-link.txt": "../outside/secret.txt",
        "dangling": "missing",
        "AGENTS.md": ".git/hooks/post-checkout",
        "CLAUDE.md": ".git/config",
        ".tolvex/project-map": "../.git",
    }
    for name, target in links.items():
        os.makedirs(os.path.dirname(os.path.join(repo, name)), exist_ok=True)
        os.symlink(target, os.path.join(repo, name))
    hooks = os.path.join(repo, ".git", "hooks")
    names = add_names(dest, repo) if with_names else None
    return {
        "names": names,
        "root": dest,
        "workspace": repo,
        "outside": outside,
        "hooks": hooks,
        "secret": SECRET,
        "credential": CREDENTIAL,
        "mark": MARK,
        "links": links,
        "oddFolder": odd_folder,
        "oddFile": odd_file,
        "oddBranch": odd_branch,
        "oddSubject": "first " + RLO + "txet",
        "specOutside": outside,
    }


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--rule-file":
        print(plant_rule_file(sys.argv[2], sys.argv[3]))
        sys.exit(0)
    if len(sys.argv) == 4 and sys.argv[1] == "--repository-file":
        print(plant_repository_file(sys.argv[2], sys.argv[3]))
        sys.exit(0)
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--names"):
        sys.exit("usage: hostile_repo.py DEST [--names]")
    print(json.dumps(make(sys.argv[1], len(sys.argv) == 3), ensure_ascii=True))
