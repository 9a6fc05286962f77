#!/usr/bin/env python3
"""Writes a `git fast-import` stream of a long history on top of a branch.

  python3 bench/git_bench_history.py --commits 31500 --files 1000 --from main | git fast-import

Each commit rewrites one of the churn files (churn/fNNNN.txt); every 60th
commit is a merge of a side branch that was forked 30 commits earlier, so the
history walks see merges as well as a long first-parent line.
"""
import argparse
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--commits", type=int, default=31500)
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--from", dest="start", default="main")
    args = ap.parse_args()
    out = sys.stdout.buffer
    when = 1_600_000_000
    mark = 0
    side_fork = None
    side_tip = None

    def commit(branch, message, parents, path, body):
        nonlocal mark, when
        mark += 1
        when += 60
        data = message.encode()
        blob = body.encode()
        out.write(f"commit refs/heads/{branch}\nmark :{mark}\n".encode())
        out.write(f"author Bench Author <bench@example.test> {when} +0000\n".encode())
        out.write(f"committer Bench Author <bench@example.test> {when} +0000\n".encode())
        out.write(f"data {len(data)}\n".encode() + data + b"\n")
        if parents:
            out.write(f"from {parents[0]}\n".encode())
            for extra in parents[1:]:
                out.write(f"merge {extra}\n".encode())
        out.write(f"M 100644 inline {path}\ndata {len(blob)}\n".encode() + blob + b"\n\n")
        return f":{mark}"

    tip = f"refs/heads/{args.start}^0"
    for i in range(args.commits):
        path = f"churn/f{i % args.files:04d}.txt"
        body = f"revision {i}\n" * (1 + i % 7)
        if i % 60 == 30:
            side_fork = tip
        if side_fork is not None and i % 60 == 45:
            side_tip = commit("bench-side", f"side {i}", [side_fork], f"side/s{i % 97:02d}.txt", body)
            side_fork = None
            continue
        if side_tip is not None and i % 60 == 59:
            tip = commit(args.start, f"merge side at {i}", [tip, side_tip], path, body)
            side_tip = None
            continue
        tip = commit(args.start, f"change {i} of {path}", [tip], path, body)
    out.write(b"done\n")


if __name__ == "__main__":
    main()
