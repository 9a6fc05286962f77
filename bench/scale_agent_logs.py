#!/usr/bin/env python3
"""Scales a generated agent log tree (tests/support/log_trees.h) to benchmark size.

    bench/scale_agent_logs.py SOURCE DEST [--sessions N] [--bytes SIZE] [--months M] [--seed S]

SOURCE is a tree made by the tests (build-asan/agent-log-trees/<key>). DEST
gets the same layout, and each agent's sessions are copied round-robin until
every agent has N sessions (default 10000) or DEST holds SIZE bytes (for
example 1G), whichever comes first. Each copy gets new ids and is moved to a
start time drawn over the last M months (default 6): Codex rollouts go to the
sessions/YYYY/MM/DD folder of their new local date, rollout and chat file
names carry the new time, OpenCode sessions are copied row by row in its
database. Standard library only.
"""
import argparse
import datetime as dt
import json
import random
import re
import shutil
import sqlite3
import string
import sys
import time
from pathlib import Path

UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")
HEX32 = re.compile(r"\b[0-9a-f]{32}\b")
OPENCODE_ID = re.compile(r"\b(ses|msg|prt)_[0-9A-Za-z]{20,32}\b")
ISO = re.compile(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?Z")
EPOCH_MS = re.compile(r"(?<=[:\[,])1\d{12}(?=[,}\]])")


def parse_size(text):
    units = {"k": 1 << 10, "m": 1 << 20, "g": 1 << 30}
    text = text.strip().lower()
    if text and text[-1] in units:
        return int(float(text[:-1]) * units[text[-1]])
    return int(text)


class Copy:
    """One copy of a session: fresh ids for every id it holds, times moved by a fixed delta."""

    def __init__(self, rng, delta_ms):
        self.rng = rng
        self.delta_ms = delta_ms
        self.ids = {}

    def _fresh(self, old):
        if old not in self.ids:
            if UUID.fullmatch(old):
                self.ids[old] = "%08x-%04x-4%03x-%04x-%012x" % (
                    self.rng.getrandbits(32), self.rng.getrandbits(16), self.rng.getrandbits(12),
                    0x8000 | self.rng.getrandbits(14), self.rng.getrandbits(48))
            elif HEX32.fullmatch(old):
                self.ids[old] = "%032x" % self.rng.getrandbits(128)
            else:
                prefix, rest = old.split("_", 1)
                alphabet = string.ascii_letters + string.digits
                self.ids[old] = prefix + "_" + "".join(self.rng.choice(alphabet) for _ in rest)
        return self.ids[old]

    def shift_iso(self, text):
        moved = parse_iso(text) + dt.timedelta(milliseconds=self.delta_ms)
        return moved.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moved.microsecond // 1000)

    def text(self, text):
        text = UUID.sub(lambda m: self._fresh(m.group(0)), text)
        text = HEX32.sub(lambda m: self._fresh(m.group(0)), text)
        text = OPENCODE_ID.sub(lambda m: self._fresh(m.group(0)), text)
        text = ISO.sub(lambda m: self.shift_iso(m.group(0)), text)
        return EPOCH_MS.sub(lambda m: str(int(m.group(0)) + self.delta_ms), text)


def parse_iso(text):
    base = dt.datetime.strptime(text[:19], "%Y-%m-%dT%H:%M:%S").replace(tzinfo=dt.timezone.utc)
    fraction = text[20:-1] if text[19] == "." else ""
    return base.replace(microsecond=int(fraction[:6].ljust(6, "0")) if fraction else 0)


def first_time_ms(text):
    found = [parse_iso(m.group(0)).timestamp() * 1000 for m in ISO.finditer(text)]
    return int(min(found)) if found else int(time.time() * 1000)


def local(ms):
    return dt.datetime.fromtimestamp(ms / 1000)


class Scaler:
    def __init__(self, source, dest, args):
        self.source, self.dest = source, dest
        self.rng = random.Random(args.seed)
        self.now_ms = int(time.time() * 1000)
        self.span_ms = int(args.months * 30.4 * 86400 * 1000)
        self.limit = parse_size(args.bytes) if args.bytes else None
        self.written = 0
        self.texts = {}

    def read(self, template):
        if template not in self.texts:
            self.texts[template] = template.read_text()
        return self.texts[template]

    def new_start(self):
        return self.now_ms - self.rng.randrange(self.span_ms)

    def full(self):
        return self.limit is not None and self.written >= self.limit

    def write(self, path, text):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        self.written += len(text)

    # Each copier returns the new session's id.
    def codex(self, template):
        text = self.read(template)
        start = self.new_start()
        c = Copy(self.rng, start - first_time_ms(text))
        old_id = UUID.search(template.name).group(0)
        new_text, new_id = c.text(text), c._fresh(old_id)
        when = local(start)
        name = "rollout-%s-%s.jsonl" % (when.strftime("%Y-%m-%dT%H-%M-%S"), new_id)
        self.write(self.dest / "codex/home/.codex/sessions" / when.strftime("%Y/%m/%d") / name, new_text)
        return new_id

    def claude(self, template):
        text = self.read(template)
        c = Copy(self.rng, self.new_start() - first_time_ms(text))
        new_id = c._fresh(template.stem)
        new_text = c.text(text)
        rel = template.parent.relative_to(self.source / "claude")
        self.write(self.dest / "claude" / rel / (new_id + ".jsonl"), new_text)
        return new_id

    def gemini(self, template):
        text = self.read(template)
        start = self.new_start()
        c = Copy(self.rng, start - first_time_ms(text))
        header = json.loads(text.split("\n", 1)[0])
        new_id = c._fresh(header["sessionId"])
        new_text = c.text(text)
        name = "session-%s-%s.jsonl" % (dt.datetime.fromtimestamp(start / 1000, dt.timezone.utc).strftime("%Y-%m-%dT%H-%M"), new_id[:8])
        rel = template.parent.relative_to(self.source / "gemini")
        self.write(self.dest / "gemini" / rel / name, new_text)
        return new_id

    def opencode_rows(self, session_id):
        # Read from the source database once per template: the copy grows, and
        # querying it for every copy made the run quadratic.
        if session_id not in self.opencode_cache:
            src = self.source_db
            tables = []
            for table in self.opencode_tables:
                columns = [r[1] for r in src.execute("pragma table_info(`%s`)" % table)]
                key = "id" if table == "session" else "session_id"
                rows = src.execute("select * from `%s` where `%s` = ?" % (table, key), (session_id,)).fetchall()
                tables.append((table, columns, rows))
            (created,) = src.execute("select time_created from session where id = ?", (session_id,)).fetchone()
            self.opencode_cache[session_id] = (created, tables)
        return self.opencode_cache[session_id]

    def opencode(self, session_id):
        db = self.db
        created, tables = self.opencode_rows(session_id)
        c = Copy(self.rng, self.new_start() - created)
        new_id = c._fresh(session_id)
        for table, columns, rows in tables:
            for row in rows:
                values = []
                for name, value in zip(columns, row):
                    if isinstance(value, str):
                        value = c.text(value)
                        self.written += len(value)
                    elif isinstance(value, int) and name.startswith("time_"):
                        value += c.delta_ms
                    values.append(value)
                db.execute("insert into `%s` values (%s)" % (table, ",".join("?" * len(values))), values)
        return new_id

    def run(self, sessions):
        for agent in ("codex", "claude", "gemini", "opencode"):
            shutil.copytree(self.source / agent, self.dest / agent, symlinks=True)
        templates = {
            "codex": sorted((self.source / "codex/home/.codex/sessions").rglob("rollout-*.jsonl")),
            "claude": sorted(p for p in (self.source / "claude/home/.claude/projects").glob("*/*.jsonl")),
            "gemini": sorted((self.source / "gemini/home/.gemini/tmp").glob("*/chats/session-*.jsonl")),
        }
        self.db = sqlite3.connect(self.dest / "opencode/data/opencode/opencode.db")
        self.db.execute("pragma synchronous = off")
        self.source_db = sqlite3.connect(self.source / "opencode/data/opencode/opencode.db")
        self.opencode_cache = {}
        self.opencode_tables = [t for (t,) in self.source_db.execute(
            "select name from sqlite_master where type = 'table' and (name = 'session' or sql like '%`session_id`%')")]
        templates["opencode"] = [i for (i,) in self.db.execute("select id from session order by time_created")]
        counts = {agent: len(t) for agent, t in templates.items()}
        for agent, count in counts.items():
            if count == 0:
                sys.exit("no %s sessions in %s" % (agent, self.source))
        i = 0
        while not self.full() and any(counts[a] < sessions for a in counts):
            for agent, found in templates.items():
                if counts[agent] < sessions and not self.full():
                    getattr(self, agent)(found[i % len(found)])
                    counts[agent] += 1
            i += 1
            if i % 500 == 0:
                self.db.commit()
        self.db.commit()
        self.db.close()
        self.source_db.close()
        (self.dest / "scale.json").write_text(json.dumps({"sessions": counts, "bytes": self.written}, indent=2))
        return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", type=Path)
    parser.add_argument("dest", type=Path)
    parser.add_argument("--sessions", type=int, default=10000, help="sessions per agent")
    parser.add_argument("--bytes", help="stop once this much is written (e.g. 1G)")
    parser.add_argument("--months", type=float, default=6)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.dest.exists():
        sys.exit("%s exists already" % args.dest)
    counts = Scaler(args.source, args.dest, args).run(args.sessions)
    print(json.dumps(counts))


if __name__ == "__main__":
    main()
