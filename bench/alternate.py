#!/usr/bin/env python3
"""Times named commands in alternated rounds beside an anchor.

    bench/alternate.py [options] -n NAME COMMAND [-n NAME COMMAND | -b NAME COMMAND ...]

One untimed warm-up round runs every command once; then each of --rounds
timed rounds runs every command once, the order reversed every other round
(the warm-up goes first to last, round 1 last to first, round 2 first to last,
...), so a change in the machine's load between the start and the end of a
round hits the commands alike over the rounds. Each round records the load
(the first field of /proc/loadavg) before it starts.

  -n NAME COMMAND  timed by its wall clock, start of the process to its exit;
                   its processor time is the child's rusage (user + system,
                   its waited-for children included). Output goes to /dev/null.
  -b NAME COMMAND  a google-benchmark binary whose filter picks exactly one
                   case: the runner adds --benchmark_format=json and takes the
                   case's own real and processor time per iteration, so the
                   process's start and the case's set-up are not counted. A
                   case that reports an error fails the run.

Nothing is subtracted from a -n time: the start of the process (about a
millisecond through the shell) is in it, as it is in any program's. Commands
run through /bin/sh -c, or split like a shell line and run directly
with -N (leading NAME=value words then set the environment). --prepare runs
untimed before every run, warm-up included. A run that exits non-zero stops
the bench with its name and the tail of its stderr, unless -i is given: then
the run is kept, its round is marked as one that lost a run, and the ratios'
summary counts only rounds that lost nothing.

Prints per round the times and each command's ratio to the anchor in that
round, then per command the range and median of its times and of its
per-round ratios (ratios of the same round, not medians divided). --json
writes the same figures to a file.
"""

from __future__ import annotations

import argparse
import json
import os
import shlex
import statistics
import sys
import tempfile
import time

STDERR_TAIL = 2000


class AddCommand(argparse.Action):
    def __call__(self, parser, namespace, values, option_string=None):
        commands = getattr(namespace, "commands", None) or []
        name, command = values
        kind = "wall" if option_string == "-n" else "gbench"
        commands.append({"name": name, "command": command, "kind": kind})
        namespace.commands = commands


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Times named commands in alternated rounds beside an anchor.",
        epilog="See the header of bench/alternate.py for the method.")
    p.add_argument("-n", nargs=2, metavar=("NAME", "COMMAND"), action=AddCommand, dest="commands",
                   help="a command timed by its wall clock")
    p.add_argument("-b", nargs=2, metavar=("NAME", "COMMAND"), action=AddCommand, dest="commands",
                   help="a google-benchmark binary running one case, timed by the case itself")
    p.add_argument("-r", "--rounds", type=int, default=5, help="timed rounds after the warm-up (default 5)")
    p.add_argument("-a", "--anchor", help="the command the others are divided by (default: the first)")
    p.add_argument("-p", "--prepare", help="run untimed before every run")
    p.add_argument("-i", "--ignore-failure", action="store_true",
                   help="keep runs that exit non-zero instead of stopping")
    p.add_argument("-N", "--no-shell", action="store_true", help="run commands without /bin/sh")
    p.add_argument("-t", "--title", help="a line printed before the rounds")
    p.add_argument("--json", metavar="FILE", help="also write every figure to FILE")
    args = p.parse_args(argv)
    if not args.commands:
        p.error("name at least one command with -n or -b")
    names = [c["name"] for c in args.commands]
    if len(set(names)) != len(names):
        p.error("command names must differ: " + ", ".join(names))
    if args.rounds < 1:
        p.error("--rounds must be at least 1")
    args.anchor = args.anchor or names[0]
    if args.anchor not in names:
        p.error(f"the anchor {args.anchor!r} is none of the commands: " + ", ".join(names))
    return args


def split_command(command: str, no_shell: bool):
    """argv and extra environment of a command line."""
    if not no_shell:
        return ["/bin/sh", "-c", command], {}
    words = shlex.split(command)
    env = {}
    while words and "=" in words[0] and words[0].split("=", 1)[0].isidentifier():
        key, value = words.pop(0).split("=", 1)
        env[key] = value
    if not words:
        raise SystemExit(f"alternate: {command!r} has no program to run")
    return words, env


class RunFailed(Exception):
    pass


def spawn(argv, extra_env, stdout_fd, stderr_fd):
    """Runs argv to its end: (wait status, wall seconds, rusage)."""
    env = dict(os.environ)
    env.update(extra_env)
    null_in = os.open(os.devnull, os.O_RDONLY)
    try:
        actions = [(os.POSIX_SPAWN_DUP2, null_in, 0),
                   (os.POSIX_SPAWN_DUP2, stdout_fd, 1),
                   (os.POSIX_SPAWN_DUP2, stderr_fd, 2)]
        start = time.perf_counter()
        try:
            pid = os.posix_spawnp(argv[0], argv, env, file_actions=actions)
        except OSError as e:
            raise RunFailed(f"cannot start {argv[0]}: {e.strerror}") from None
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.close(null_in)
    return status, wall, usage


def exit_code(status):
    return os.waitstatus_to_exitcode(status)


def read_all(fd):
    os.lseek(fd, 0, os.SEEK_SET)
    data = b""
    while chunk := os.read(fd, 1 << 16):
        data += chunk
    return data.decode(errors="replace")


def tail(fd):
    return read_all(fd).strip()[-STDERR_TAIL:]


def gbench_case(text: str):
    """The one case of a google-benchmark JSON report: (real s, cpu s, counters) or an error."""
    try:
        report = json.loads(text)
    except json.JSONDecodeError as e:
        return None, f"its output is not google-benchmark JSON ({e.msg} at {e.pos})"
    cases = [b for b in report.get("benchmarks", []) if b.get("run_type", "iteration") == "iteration"]
    if len(cases) != 1:
        names = ", ".join(b.get("name", "?") for b in cases) or "none"
        return None, f"its filter must pick exactly one case, it picked {len(cases)}: {names}"
    case = cases[0]
    if case.get("error_occurred"):
        return None, f"case {case.get('name')} reported: {case.get('error_message', 'an error')}"
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}.get(case.get("time_unit", "ns"))
    if scale is None:
        return None, f"unknown time unit {case.get('time_unit')!r}"
    standard = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
                "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
                "error_occurred", "error_message", "aggregate_name", "aggregate_unit", "label"}
    counters = {k: v for k, v in case.items() if k not in standard and isinstance(v, (int, float))}
    counters["iterations"] = case.get("iterations")
    return (case["real_time"] * scale, case["cpu_time"] * scale, counters), None


def run_one(cmd, args):
    """One run of a command: a dict of its figures (with "error" when it failed).

    Raises RunFailed when it could not run at all (no program, or its prepare
    command failed)."""
    out_fd, err_fd = std_fds(cmd)
    if args.prepare:
        clear(out_fd, err_fd, cmd)
        status, _, _ = spawn(*split_command(args.prepare, args.no_shell), out_fd, err_fd)
        if exit_code(status) != 0:
            raise RunFailed(f"the prepare command exited {exit_code(status)} before {cmd['name']}: "
                            f"{tail(cmd['_err'])}")
    argv, env = split_command(cmd["command"], args.no_shell)
    if cmd["kind"] == "gbench":
        # At the end of the line: through the shell, the last word of the line.
        if args.no_shell:
            argv = argv + ["--benchmark_format=json"]
        else:
            argv = argv[:-1] + [argv[-1] + " --benchmark_format=json"]
    clear(out_fd, err_fd, cmd)
    status, wall, usage = spawn(argv, env, out_fd, err_fd)
    run = {"exit": exit_code(status), "process_wall": wall, "process_cpu": usage.ru_utime + usage.ru_stime,
           "peak_rss_kib": usage.ru_maxrss}
    if run["exit"] != 0:
        ended = f"was killed by signal {-run['exit']}" if run["exit"] < 0 else f"exited {run['exit']}"
        run["error"] = f"{cmd['name']} {ended}: {tail(err_fd) or '(no stderr)'}"
        return run
    if cmd["kind"] == "gbench":
        found, error = gbench_case(read_all(out_fd))
        if error:
            run["error"] = f"{cmd['name']}: {error}"
            return run
        run["wall"], run["cpu"], run["counters"] = found
    else:
        run["wall"], run["cpu"] = wall, run["process_cpu"]
    return run


def clear(out_fd, err_fd, cmd):
    for fd in (out_fd, err_fd):
        if fd != cmd["_null"]:
            os.ftruncate(fd, 0)
            os.lseek(fd, 0, os.SEEK_SET)


def std_fds(cmd):
    out = cmd["_out"] if cmd["kind"] == "gbench" else cmd["_null"]
    return out, cmd["_err"]


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def fmt_time(seconds):
    if seconds is None:
        return "-"
    if seconds >= 1:
        return f"{seconds:.2f} s"
    if seconds >= 0.01:
        return f"{seconds * 1e3:.0f} ms"
    if seconds >= 0.001:
        return f"{seconds * 1e3:.1f} ms"
    return f"{seconds * 1e3:.3f} ms"


def span(values, fmt):
    return f"{fmt(min(values))}–{fmt(max(values))}, median {fmt(statistics.median(values))}"


def ratio(x):
    return f"{x:.2f}" if x >= 0.1 else f"{x:.2g}"


def main(argv):
    args = parse_args(argv)
    commands = args.commands
    for cmd in commands:
        cmd["_null"] = os.open(os.devnull, os.O_WRONLY)
        # The files stay open (and so on disk) until the runner exits.
        cmd["_files"] = (tempfile.TemporaryFile(), tempfile.TemporaryFile())
        cmd["_out"], cmd["_err"] = (f.fileno() for f in cmd["_files"])
    if args.title:
        print(f"== {args.title}")
    rounds = []
    for index in range(args.rounds + 1):
        warmup = index == 0
        order = list(commands) if index % 2 == 0 else list(reversed(commands))
        entry = {"round": index, "warmup": warmup, "load": load(), "order": [c["name"] for c in order], "runs": {}}
        for cmd in order:
            try:
                run = run_one(cmd, args)
            except RunFailed as e:
                run = {"error": str(e)}
            entry["runs"][cmd["name"]] = run
            if "error" in run and not args.ignore_failure:
                print(f"alternate: {'warm-up' if warmup else f'round {index}'}: {run['error']}", file=sys.stderr)
                return 1
        entry["lost"] = sorted(n for n, r in entry["runs"].items() if "error" in r)
        anchor = entry["runs"][args.anchor].get("wall")
        entry["ratios"] = {}
        if anchor and not entry["lost"]:
            entry["ratios"] = {n: r["wall"] / anchor for n, r in entry["runs"].items() if n != args.anchor}
        rounds.append(entry)
        print_round(entry, args)
        sys.stdout.flush()
    timed = [r for r in rounds if not r["warmup"]]
    clean = [r for r in timed if not r["lost"]]
    summary = summarize(commands, args.anchor, timed, clean)
    print_summary(summary, args, timed, clean)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"anchor": args.anchor,
                       "commands": [{k: v for k, v in c.items() if not k.startswith("_")} for c in commands],
                       "rounds": rounds, "summary": summary}, f, indent=1)
    return 0


def print_round(entry, args):
    label = "warm-up" if entry["warmup"] else f"round {entry['round']}"
    parts = []
    for name in entry["order"]:
        run = entry["runs"][name]
        if "error" in run:
            parts.append(f"{name} {fmt_time(run.get('process_wall'))} FAILED")
        else:
            parts.append(f"{name} {fmt_time(run['wall'])}")
    print(f"{label} (load {entry['load']:.1f}): " + ", ".join(parts))
    if entry["ratios"]:
        print(f"  times {args.anchor}: " + ", ".join(f"{n} {ratio(r)}" for n, r in entry["ratios"].items()))
    for name in entry["lost"]:
        print(f"  {entry['runs'][name]['error']}")


def summarize(commands, anchor, timed, clean):
    out = {"load": [r["load"] for r in timed], "rounds": len(timed), "clean_rounds": len(clean), "commands": {}}
    for cmd in commands:
        name = cmd["name"]
        walls = [r["runs"][name]["wall"] for r in clean]
        cpus = [r["runs"][name]["cpu"] for r in clean]
        item = {}
        if walls:
            item = {"wall_min": min(walls), "wall_max": max(walls), "wall_median": statistics.median(walls),
                    "cpu_median": statistics.median(cpus)}
            counters = clean[-1]["runs"][name].get("counters")
            if counters:
                item["counters"] = counters
        if name != anchor and clean:
            ratios = [r["ratios"][name] for r in clean]
            item.update({"ratios": ratios, "ratio_min": min(ratios), "ratio_max": max(ratios),
                         "ratio_median": statistics.median(ratios)})
        out["commands"][name] = item
    return out


def print_summary(summary, args, timed, clean):
    loads = summary["load"]
    head = f"{len(timed)} rounds alternated, load {min(loads):.1f}–{max(loads):.1f}"
    if len(clean) != len(timed):
        head += f"; {len(timed) - len(clean)} lost a run and are left out"
    print(head)
    if not clean:
        print("no round lost nothing: no figures")
        return
    width = max(len(n) for n in summary["commands"])
    for name, item in summary["commands"].items():
        line = f"  {name:<{width}}  {span([r['runs'][name]['wall'] for r in clean], fmt_time)}" \
               f" (processor {fmt_time(item['cpu_median'])})"
        if name == args.anchor:
            line += "  anchor"
        else:
            line += f"  {ratio(item['ratio_min'])}–{ratio(item['ratio_max'])} times {args.anchor}," \
                    f" median {ratio(item['ratio_median'])}"
        if item.get("counters"):
            line += "  [" + ", ".join(f"{k} {v:g}" for k, v in item["counters"].items() if v is not None) + "]"
        print(line)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        sys.exit(130)
