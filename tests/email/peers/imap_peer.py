"""A stand-in IMAP server (standard library only) for what Dovecot never
does: answer ID with NO, stall, send a literal in pieces. The other mail
tests run against Dovecot itself.

Serves <dir>/mail/<folder>/<uid>.eml read-only; a file <dir>/id_no makes ID
answer NO, a file <dir>/stall makes EXAMINE never answer, a file
<dir>/brace_text makes it send a line that ends in braces around text, a file
<dir>/no_sasl offers no SASL mechanism (the LOGIN command only), a file
<dir>/mail/<folder>.uidvalidity holds that folder's UIDVALIDITY (else 7 for
INBOX, 9 for the others). SELECT and a
FETCH without PEEK are refused, so a client that could change flags fails.
Every command is logged to <dir>/commands.log; ports go to <dir>/ports.json.
"""
import base64
import json
import os
import re
import socket
import ssl
import sys
import threading
import time

DIR, CERT, KEY, USER, PASSWORD = sys.argv[1:6]
log_lock = threading.Lock()


def log(line):
    with log_lock:
        with open(os.path.join(DIR, "commands.log"), "a") as f:
            f.write(line + "\n")


def session(conn):
    f = conn.makefile("rb")
    send = lambda s: conn.sendall(s if isinstance(s, bytes) else (s + "\r\n").encode())
    send("* OK IMAP4rev1 peer ready")
    folder = None
    while True:
        raw = f.readline()
        if not raw:
            return
        line = raw.decode().rstrip("\r\n")
        tag, _, rest = line.partition(" ")
        verb, _, arg = rest.partition(" ")
        verb = verb.upper()
        log(rest if not verb.startswith("AUTH") else "AUTHENTICATE")
        if verb == "CAPABILITY":
            sasl = "" if os.path.exists(os.path.join(DIR, "no_sasl")) else " AUTH=PLAIN"
            send("* CAPABILITY IMAP4rev1" + sasl + " ID")
            send(tag + " OK done")
        elif verb == "AUTHENTICATE":
            parts = arg.split(" ")
            data = parts[1] if len(parts) > 1 else None
            if data is None:
                send("+ ")
                data = f.readline().decode().strip()
            _, user, password = base64.b64decode(data).decode().split("\0")
            send(tag + (" OK logged in" if (user, password) == (USER, PASSWORD) else " NO [AUTHENTICATIONFAILED] bad"))
        elif verb == "LOGIN":
            words = re.findall(r'"((?:[^"\\]|\\.)*)"|(\S+)', arg)
            user, password = [q.replace('\\"', '"').replace("\\\\", "\\") if q else a for q, a in words][:2]
            send(tag + (" OK logged in" if (user, password) == (USER, PASSWORD) else " NO [AUTHENTICATIONFAILED] bad"))
        elif verb == "ID":
            send(tag + (" NO not now" if os.path.exists(os.path.join(DIR, "id_no")) else " OK ID done"))
        elif verb == "EXAMINE":
            if os.path.exists(os.path.join(DIR, "stall")):
                time.sleep(3600)
            folder = arg.strip('"')
            if not os.path.isdir(os.path.join(DIR, "mail", folder)):
                send(tag + " NO no such folder")
                continue
            validity = 7 if folder == "INBOX" else 9
            validity_file = os.path.join(DIR, "mail", folder + ".uidvalidity")
            if os.path.exists(validity_file):
                with open(validity_file) as v:
                    validity = int(v.read())
            if os.path.exists(os.path.join(DIR, "brace_text")):
                send("* OK [ALERT] read the notes at {docs}")
            send("* OK [UIDVALIDITY %d] ok" % validity)
            send(tag + " OK [READ-ONLY] examined")
        elif verb == "UID":
            sub, _, spec = arg.partition(" ")
            uids = sorted(int(n[:-4]) for n in os.listdir(os.path.join(DIR, "mail", folder)) if n.endswith(".eml"))
            if sub.upper() == "SEARCH":
                m = re.match(r"UID (\d+):\*", spec)
                if m:
                    low = int(m.group(1))
                    found = [u for u in uids if u >= low] or uids[-1:]
                else:
                    found = uids
                send("* SEARCH " + " ".join(map(str, found)))
                send(tag + " OK search done")
            elif sub.upper() == "FETCH":
                wanted, _, items = spec.partition(" ")
                if "BODY.PEEK[]" not in items:
                    send(tag + " BAD only PEEK here")
                    continue
                for n, uid in enumerate(int(u) for u in wanted.split(",")):
                    with open(os.path.join(DIR, "mail", folder, "%d.eml" % uid), "rb") as m:
                        data = m.read()
                    head = '* %d FETCH (UID %d INTERNALDATE "17-Jul-2026 02:44:25 -0700" BODY[] {%d}\r\n' % (n + 1, uid, len(data))
                    # The literal goes out in two writes, split inside.
                    send(head.encode() + data[: len(data) // 2])
                    send(data[len(data) // 2:] + b")\r\n")
                send(tag + " OK fetch done")
        elif verb == "LOGOUT":
            send("* BYE")
            send(tag + " OK bye")
            return
        else:
            send(tag + " BAD refused here")


def serve(sock, ctx):
    while True:
        conn, _ = sock.accept()
        def run(conn=conn):
            try:
                if ctx:
                    conn = ctx.wrap_socket(conn, server_side=True)
                session(conn)
            except Exception:
                pass
            finally:
                conn.close()
        threading.Thread(target=run, daemon=True).start()


ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(CERT, KEY)
ports = {}
for mode, c in (("plain", None), ("tls", ctx)):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    ports[mode] = s.getsockname()[1]
    threading.Thread(target=serve, args=(s, c), daemon=True).start()
with open(os.path.join(DIR, "ports.json.tmp"), "w") as f:
    json.dump(ports, f)
os.rename(os.path.join(DIR, "ports.json.tmp"), os.path.join(DIR, "ports.json"))
threading.Event().wait()
