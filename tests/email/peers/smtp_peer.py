"""Debian's aiosmtpd on loopback for the mail tests.

Run by Debian's interpreter (the package lives in its dist-packages) with
<dir> <cert> <key> <user> <password>. Listeners:
  tls       implicit TLS
  starttls  plain, STARTTLS required before anything else
  plain     no TLS
  noauth    no TLS and AUTH only after TLS, so no AUTH is offered at all
  silent    a socket that is never accepted: the greeting never comes, which
            no real server shows, so it is a bare socket rather than a server
AUTH is allowed without TLS (else aiosmtpd offers no AUTH on implicit TLS).
Delivered mail n goes to <dir>/<n>.eml with <dir>/<n>.json (login, envelope,
tls); the ports go to <dir>/ports.json once every listener answers.
"""
import json
import logging
import os
import socket
import ssl
import struct
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

DIR, CERT, KEY, USER, PASSWORD = sys.argv[1:6]
# aiosmtpd 1.4 logs a warning on every login about a field it sets itself.
logging.getLogger("mail.log").setLevel(logging.ERROR)
counter = [0]
lock = threading.Lock()


def authenticator(server, session, envelope, mechanism, auth_data):
    login = auth_data.login.decode() if isinstance(auth_data.login, bytes) else auth_data.login
    password = auth_data.password.decode() if isinstance(auth_data.password, bytes) else auth_data.password
    if (login, password) == (USER, PASSWORD):
        return AuthResult(success=True, auth_data=login)
    # handled=False makes the server answer 535; handled=True would leave the client waiting.
    return AuthResult(success=False, handled=False)


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("nobody@"):
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with lock:
            counter[0] += 1
            n = counter[0]
        base = os.path.join(DIR, str(n))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        facts = {
            "login": session.auth_data if session.authenticated else None,
            "from": envelope.mail_from,
            "rcpt": envelope.rcpt_tos,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
        }
        with open(base + ".json.tmp", "w") as f:
            json.dump(facts, f)
        os.rename(base + ".json.tmp", base + ".json")
        return "250 OK queued"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(auth_require_tls=False, **kwargs):
    # Controller 1.4 cannot listen on port 0 (it connects to its own port to
    # learn it is up), so take a free port and try again if it was taken.
    for _ in range(20):
        port = free_port()
        controller = Controller(Handler(), hostname="127.0.0.1", port=port, authenticator=authenticator,
                                auth_require_tls=auth_require_tls, **kwargs)
        try:
            controller.start()
            return controller, port
        except Exception:
            continue
    raise SystemExit("no free port for the SMTP peer")


ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(CERT, KEY)
controllers = {}
ports = {}
controllers["tls"], ports["tls"] = start(ssl_context=ctx)
controllers["starttls"], ports["starttls"] = start(tls_context=ctx, require_starttls=True)
controllers["plain"], ports["plain"] = start()
controllers["noauth"], ports["noauth"] = start(auth_require_tls=True)


def serve_reset(listener):
    # Takes the login and the envelope, then resets the connection at DATA,
    # as a server that goes away mid-send does.
    while True:
        conn, _ = listener.accept()
        # The reader holds the socket open too: both go, so the close resets.
        with conn, conn.makefile("rb") as f:
            conn.sendall(b"220 reset.test ESMTP\r\n")
            for raw in f:
                line = raw.decode(errors="replace").strip()
                verb = line.split(" ")[0].upper()
                if verb in ("EHLO", "HELO"):
                    conn.sendall(b"250-reset.test\r\n250 AUTH PLAIN\r\n")
                elif line.upper() == "AUTH PLAIN":
                    conn.sendall(b"334 \r\n")
                elif verb == "AUTH" or (verb not in ("MAIL", "RCPT", "DATA", "QUIT", "RSET", "NOOP") and " " not in line):
                    conn.sendall(b"235 2.7.0 accepted\r\n")
                elif verb in ("MAIL", "RCPT", "RSET", "NOOP"):
                    conn.sendall(b"250 OK\r\n")
                elif verb == "DATA":
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    break
                else:
                    break


resetting = socket.socket()
resetting.bind(("127.0.0.1", 0))
resetting.listen(16)
ports["reset"] = resetting.getsockname()[1]
threading.Thread(target=serve_reset, args=(resetting,), daemon=True).start()
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(16)
ports["silent"] = silent.getsockname()[1]
with open(os.path.join(DIR, "ports.json.tmp"), "w") as f:
    json.dump(ports, f)
os.rename(os.path.join(DIR, "ports.json.tmp"), os.path.join(DIR, "ports.json"))
threading.Event().wait()
