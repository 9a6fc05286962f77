#!/usr/bin/env python3
"""What a peer can make a tolvex_daemon spend, measured from outside.

    bench/daemon_limits.py [--binary PATH] [--seconds S] [SCENARIO...]

Scenarios (all by default):
  flood    100 connections without the token send requests and never read
           the answers, then 200 send a 1 MiB line without its end: resident
           memory before, at the peak and after S seconds, connections left.
  guesses  200 connections send wrong tokens for S seconds, each waiting for
           its answer (and reconnecting when closed): guesses answered per second.
  accept   the descriptor limit lowered to the first free number and one client
           queued: the daemon's CPU share over S seconds, and whether the client
           is served once a connection closes.
  bigline  a 60 MiB method name and a 60 MiB ping line: how long a second
           client's ping waits once the line feed is sent.

PATH defaults to build-asan/src/tolvex_daemon. Standard library only.
"""
import argparse
import os
import resource
import socket
import subprocess
import sys
import tempfile
import time

TOKEN = "bench-token"


class Daemon:
    def __init__(self, binary):
        self.port = None
        self.dir = tempfile.TemporaryDirectory(prefix="tolvex-daemon-bench-")
        env = dict(os.environ, TOLVEX_DAEMON_TOKEN=TOKEN)
        # The sanitizer's quarantine of freed memory would count as the daemon's.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"
        # Port 0: the daemon binds one of the system's choice and names it.
        self.proc = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--data-dir", self.dir.name],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for line in self.proc.stderr:
            if line.startswith("tolvex_daemon listening on 127.0.0.1:"):
                self.port = int(line.split("127.0.0.1:", 1)[1].split()[0])
                break
        if self.port is None:
            raise SystemExit("the daemon named no port")

    def status_kib(self, key):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        return 0

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port))

    def client(self):
        s = self.connect()
        f = s.makefile("rb")
        s.sendall(b'{"id":0,"method":"auth","params":"%s"}\n' % TOKEN.encode())
        assert b'"ok":true' in f.readline()
        return s, f

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.dir.cleanup()


def alive(sock):
    """Whether the daemon still holds the connection (answers left unread do not count)."""
    import select
    p = select.poll()
    p.register(sock, select.POLLRDHUP)
    return not p.poll(0)


def unread_by_daemon(port, client):
    """Bytes the daemon's end of a connection has received and not read (/proc/net/tcp)."""
    client_port = client.getsockname()[1]
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == port and int(fields[2].split(":")[1], 16) == client_port:
                return int(fields[4].split(":")[1], 16)
    return None


def flood(d, seconds):
    before = d.status_kib("VmRSS")
    lines = b'{"id":1,"method":"ping"}\n' * 4000
    socks = []
    for _ in range(100):
        s = d.connect()
        s.setblocking(False)
        socks.append(s)
    end = time.time() + seconds / 2
    while time.time() < end:
        for s in socks:
            try:
                s.send(lines)
            except (BlockingIOError, OSError):
                pass
        time.sleep(0.01)
    half = []
    for _ in range(200):
        s = d.connect()
        s.setblocking(False)
        half.append(s)
    chunk = b"x" * (1024 * 1024 - 1)
    sent = {id(s): 0 for s in half}
    end = time.time() + seconds / 2
    while time.time() < end:
        for s in half:
            if sent[id(s)] < len(chunk):
                try:
                    sent[id(s)] += s.send(chunk[sent[id(s)]:])
                except (BlockingIOError, OSError):
                    pass
        time.sleep(0.01)
    left = sum(alive(s) for s in socks + half)
    print(f"flood: RSS {before / 1024:.0f} MB before, peak {d.status_kib('VmHWM') / 1024:.0f} MB, "
          f"now {d.status_kib('VmRSS') / 1024:.0f} MB; {left} of 300 connections still open after {seconds} s")
    for s in socks + half:
        s.close()


def guesses(d, seconds):
    import selectors
    sel = selectors.DefaultSelector()
    guess = b'{"id":1,"method":"auth","params":"wrong"}\n'

    def start():
        try:
            s = d.connect()
        except OSError:
            return
        s.setblocking(False)
        s.send(guess)
        sel.register(s, selectors.EVENT_READ)

    for _ in range(200):
        start()
    answered = 0
    end = time.time() + seconds
    while time.time() < end:
        for key, _ in sel.select(timeout=0.1):
            s = key.fileobj
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            if not data:
                sel.unregister(s)
                s.close()
                start()
                continue
            answered += data.count(b"invalid token")
            try:
                s.send(guess)
            except OSError:
                pass
    print(f"guesses: {answered / seconds:.1f} wrong tokens answered per second over 200 connections")
    for key in list(sel.get_map().values()):
        key.fileobj.close()


def accept(d, seconds):
    # A sanitizer build checks a type it meets for the first time through a
    # pipe, which it cannot open once descriptors run out: walk the paths first.
    warm = d.connect()
    warm.sendall(b'{"id":1,"method":"auth","params":"wrong"}\n')
    warm.makefile("rb").readline()
    warm.shutdown(socket.SHUT_WR)
    warm.recv(1 << 16)
    leaving, _ = d.client()
    leaving.shutdown(socket.SHUT_WR)
    leaving.recv(1 << 16)
    members = [d.client() for _ in range(3)]
    used = {int(n) for n in os.listdir(f"/proc/{d.proc.pid}/fd")}
    first_free = next(n for n in range(len(used) + 1) if n not in used)
    resource.prlimit(d.proc.pid, resource.RLIMIT_NOFILE, (first_free, resource.prlimit(d.proc.pid, resource.RLIMIT_NOFILE)[1]))
    queued = d.connect()
    queued.sendall(b'{"id":5,"method":"auth","params":"%s"}\n' % TOKEN.encode())
    cpu, wall = d.cpu_seconds(), time.time()
    time.sleep(seconds)
    share = (d.cpu_seconds() - cpu) / (time.time() - wall)
    members.pop()[0].close()
    queued.settimeout(10)
    try:
        served = b'"ok":true' in queued.makefile("rb").readline()
    except OSError:
        served = False
    print(f"accept: daemon CPU {share * 100:.0f} % of one core while its descriptors ran out; "
          f"queued client {'served' if served else 'NOT served'} once one closed")


def bigline(d, _seconds):
    for name, line in [("60 MiB method name", b'{"id":2,"method":"' + b"m" * (60 << 20) + b'"}'),
                       ("60 MiB ping", b'{"id":1,"method":"ping","params":{"pad":"' + b"p" * (60 << 20) + b'"}}')]:
        big, big_f = d.client()
        other, other_f = d.client()
        big.sendall(line)
        while unread_by_daemon(d.port, big) != 0:
            time.sleep(0.01)
        big.sendall(b"\n")
        t = time.time()
        other.sendall(b'{"id":7,"method":"ping"}\n')
        other_f.readline()
        ping = time.time() - t
        answer = big_f.readline()
        total = time.time() - t
        print(f"bigline: {name}: the other client's ping took {ping * 1000:.0f} ms, the line's answer "
              f"{total * 1000:.0f} ms ({len(answer)} bytes), peak RSS {d.status_kib('VmHWM') / 1024:.0f} MB")
        big.close()
        other.close()


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default=os.path.join(root, "build-asan", "src", "tolvex_daemon"))
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("scenarios", nargs="*", default=["flood", "guesses", "accept", "bigline"])
    args = parser.parse_args()
    for name in args.scenarios:
        d = Daemon(args.binary)
        try:
            globals()[name](d, args.seconds)
        finally:
            d.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
