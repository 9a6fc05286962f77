"""A loopback SMTP server for the mail tests (standard library only).

Listeners: implicit TLS, plain with STARTTLS required before AUTH, plain
without TLS, plain offering no AUTH, and one that accepts and never answers.
Delivered messages go to <dir>/<n>.eml with <dir>/<n>.json (login, envelope);
the ports are written to <dir>/ports.json once every listener is up.
"""
import base64
import json
import os
import socket
import ssl
import sys
import threading

DIR, CERT, KEY, USER, PASSWORD = sys.argv[1:6]
counter = [0]
lock = threading.Lock()


class Session:
    def __init__(self, conn, mode, ctx):
        self.conn, self.mode, self.ctx = conn, mode, ctx
        self.tls = mode == "tls"
        self.file = conn.makefile("rb")
        self.login = None
        self.sender = None
        self.rcpt = []

    def send(self, line):
        self.conn.sendall((line + "\r\n").encode())

    def readline(self):
        line = self.file.readline()
        if not line:
            raise EOFError
        return line.decode("utf-8", "replace").rstrip("\r\n")

    def run(self):
        self.send("220 peer ESMTP")
        while True:
            line = self.readline()
            verb = line.split(" ", 1)[0].upper()
            arg = line[len(verb):].strip()
            if verb in ("EHLO", "HELO"):
                lines = ["250-peer"]
                if self.mode == "starttls" and not self.tls:
                    lines.append("250-STARTTLS")
                elif self.mode != "noauth":
                    lines.append("250-AUTH PLAIN LOGIN")
                lines.append("250 8BITMIME")
                for l in lines:
                    self.send(l)
            elif verb == "STARTTLS" and self.mode == "starttls":
                self.send("220 go ahead")
                self.conn = self.ctx.wrap_socket(self.conn, server_side=True)
                self.file = self.conn.makefile("rb")
                self.tls = True
            elif verb == "AUTH":
                parts = arg.split(" ")
                if parts[0].upper() == "PLAIN":
                    data = parts[1] if len(parts) > 1 else None
                    if data is None:
                        self.send("334 ")
                        data = self.readline()
                    _, user, password = base64.b64decode(data).decode().split("\0")
                else:
                    self.send("334 VXNlcm5hbWU6")
                    user = base64.b64decode(self.readline()).decode()
                    self.send("334 UGFzc3dvcmQ6")
                    password = base64.b64decode(self.readline()).decode()
                if user == USER and password == PASSWORD:
                    self.login = user
                    self.send("235 2.7.0 Authentication successful")
                else:
                    self.send("535 5.7.8 Authentication credentials invalid")
            elif verb == "MAIL":
                self.sender = arg.split(":", 1)[1].strip()
                self.send("250 OK")
            elif verb == "RCPT":
                to = arg.split(":", 1)[1].strip()
                if to.startswith("<nobody@"):
                    self.send("550 5.1.1 mailbox unavailable")
                else:
                    self.rcpt.append(to)
                    self.send("250 OK")
            elif verb == "DATA":
                self.send("354 end with .")
                body = []
                while True:
                    l = self.file.readline()
                    if not l or l.rstrip(b"\r\n") == b".":
                        break
                    body.append(l[1:] if l.startswith(b"..") else l)
                with lock:
                    counter[0] += 1
                    n = counter[0]
                base = os.path.join(DIR, str(n))
                with open(base + ".eml", "wb") as f:
                    f.write(b"".join(body))
                with open(base + ".json.tmp", "w") as f:
                    json.dump({"login": self.login, "from": self.sender, "rcpt": self.rcpt, "tls": self.tls}, f)
                os.rename(base + ".json.tmp", base + ".json")
                self.send("250 OK queued")
            elif verb == "QUIT":
                self.send("221 bye")
                return
            elif verb in ("RSET", "NOOP"):
                self.send("250 OK")
            else:
                self.send("502 not implemented")


def serve(sock, mode, ctx):
    while True:
        conn, _ = sock.accept()
        def handle(conn=conn):
            try:
                if mode == "silent":
                    conn.recv(1)
                    return
                if mode == "tls":
                    conn = ctx.wrap_socket(conn, server_side=True)
                Session(conn, mode, ctx).run()
            except Exception:
                pass
            finally:
                conn.close()
        threading.Thread(target=handle, daemon=True).start()


ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(CERT, KEY)
ports = {}
for mode in ("tls", "starttls", "plain", "noauth", "silent"):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    ports[mode] = s.getsockname()[1]
    threading.Thread(target=serve, args=(s, mode, ctx), daemon=True).start()
with open(os.path.join(DIR, "ports.json.tmp"), "w") as f:
    json.dump(ports, f)
os.rename(os.path.join(DIR, "ports.json.tmp"), os.path.join(DIR, "ports.json"))
threading.Event().wait()
