#!/usr/bin/env python3
"""What a burst of large /api/rpc bodies leaves in a tolvex_daemon, from outside.

    bench/web_rpc_memory.py [--binary PATH] [--rounds N] [--bodies K] [--mib M] [--settle S]

Each round starts a daemon (RPC and web service on ports of the system's
choice), makes one small call so the bridge's links exist, reads the resident
memory (idle), sends K bodies of M MiB to /api/rpc at once (a method that
answers with little), and reads the memory at once (peak) and after S
seconds (settled). The goal: settled within 10 MB of idle 10 s after the
burst. Prints each round and the median of settled - idle.

PATH defaults to build-rel/src/tolvex_daemon (a Release build: the sanitizer's
allocator keeps freed memory on purpose). Standard library only.
"""
import argparse
import http.client
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TOKEN = "bench-token-0123456789"


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Daemon:
    def __init__(self, binary):
        self.dir = tempfile.TemporaryDirectory(prefix="tolvex-web-memory-")
        env = dict(os.environ, TOLVEX_DAEMON_TOKEN=TOKEN, HOME=self.dir.name)
        self.proc = subprocess.Popen(
            [binary, "--listen", "127.0.0.1:0", "--web-any-port", "--data-dir", self.dir.name],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for line in self.proc.stderr:
            bound = re.match(r"tolvex_daemon listening on 127\.0\.0\.1:(\d+) ", line)
            if bound:
                self.port = int(bound.group(1))
                break
        else:
            raise SystemExit("the daemon ended before listening")
        threading.Thread(target=lambda: [None for _ in self.proc.stderr], daemon=True).start()
        self.rpc = socket.create_connection(("127.0.0.1", self.port))
        self.lines = self.rpc.makefile("r")
        self.call("auth", {"token": TOKEN})
        self.web_port = self.call("start_web_server", {"port": 0, "token": TOKEN})["webPort"]

    def call(self, method, params):
        self.rpc.sendall((json.dumps({"id": 1, "method": method, "params": params}) + "\n").encode())
        while True:
            answer = json.loads(self.lines.readline())
            if answer.get("id") == 1:
                return answer.get("result")

    def web_rpc(self, body):
        conn = http.client.HTTPConnection("127.0.0.1", self.web_port, timeout=120)
        conn.request("POST", "/api/rpc", body=body,
                     headers={"Authorization": "Bearer " + TOKEN, "Content-Type": "application/json"})
        response = conn.getresponse()
        response.read()
        conn.close()
        return response.status

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.dir.cleanup()


def one_round(binary, bodies, mib, settle):
    daemon = Daemon(binary)
    try:
        small = json.dumps({"id": 1, "method": "get_web_server_status", "params": {}})
        for _ in range(bodies):
            daemon.web_rpc(small)
        time.sleep(1)
        idle = rss_kib(daemon.proc.pid)
        pad = "x" * (mib * 1024 * 1024)
        big = json.dumps({"id": 2, "method": "get_web_server_status", "params": {"pad": pad}})
        statuses = []
        threads = [threading.Thread(target=lambda: statuses.append(daemon.web_rpc(big))) for _ in range(bodies)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        peak = rss_kib(daemon.proc.pid)
        time.sleep(settle)
        settled = rss_kib(daemon.proc.pid)
        return idle, peak, settled, statuses
    finally:
        daemon.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default="build-rel/src/tolvex_daemon")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--bodies", type=int, default=8)
    parser.add_argument("--mib", type=int, default=16)
    parser.add_argument("--settle", type=float, default=10.0)
    args = parser.parse_args()
    print(f"load average {os.getloadavg()[0]:.2f}, {args.bodies} x {args.mib} MiB, settle {args.settle} s")
    growth = []
    for n in range(args.rounds):
        idle, peak, settled, statuses = one_round(args.binary, args.bodies, args.mib, args.settle)
        growth.append((settled - idle) / 1024)
        print(f"round {n + 1}: idle {idle / 1024:.1f} MB, peak {peak / 1024:.1f} MB, "
              f"settled {settled / 1024:.1f} MB (+{(settled - idle) / 1024:.1f}), answers {sorted(set(statuses))}")
    print(f"settled - idle: median {statistics.median(growth):.1f} MB, range {min(growth):.1f} to {max(growth):.1f} MB")


if __name__ == "__main__":
    sys.exit(main())
