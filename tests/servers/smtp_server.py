#!/usr/bin/python3
"""A local SMTP server for the tests of the mail client.

Listens on 127.0.0.1 and writes its port to --port-file once it accepts
connections. Each accepted message goes to the spool directory as NNNN.eml
(the bytes received, dot-stuffing undone) with its envelope beside it as
NNNN.json. Mail to the --reject address is refused at RCPT; mail to a --busy-once address is
answered 451 at its first RCPT and taken after; a message to a
--drop-after-data address is spooled and the connection then closed with no
reply.

With --user NAME:PASSWORD the server offers AUTH (without TLS, as a server
on the loopback address may) and takes that one logon; every AUTH attempt
is logged to auth.log in the spool as one JSON line (login, success), and
the envelope of a message sent after a logon names its user.

With --tls-cert PEM (certificate and key in one file) the server offers
STARTTLS, and the envelope of a message records whether it came encrypted
("tls": true or false).

With --log FILE every command received is written there, one line each,
its verb only (no argument, so no secret), and every connection as
"-- connected".
"""

import argparse
import asyncio
import errno
import json
import logging
import os
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

import serving


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--spool", required=True)
    p.add_argument("--reject", action="append", default=[],
                   help="recipient refused with 550 (may repeat)")
    p.add_argument("--busy-once", action="append", default=[],
                   help="recipient answered 451 at its first RCPT, taken after (may repeat)")
    p.add_argument("--drop-after-data", action="append", default=[],
                   help="recipient whose message is spooled and the connection then closed "
                        "without a reply (may repeat)")
    p.add_argument("--user", default=None, help="NAME:PASSWORD of the one account")
    p.add_argument("--delay-ms", type=int, default=0,
                   help="wait this long before each reply (a distant server, for the benchmarks)")
    p.add_argument("--log", default=None, help="command log: one verb a line")
    p.add_argument("--tls-cert", default=None, help="PEM with certificate and key: offer STARTTLS")
    return p.parse_args()


class SpoolHandler:
    def __init__(self, spool, rejected, busy_once=(), drop_after_data=()):
        self.spool = spool
        self.rejected = {a.lower() for a in rejected}
        self.busy_once = {a.lower() for a in busy_once}
        self.drop_after_data = {a.lower() for a in drop_after_data}
        self.count = 0
        self.lock = threading.Lock()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.rejected:
            return "550 No such user here"
        with self.lock:
            busy = address.lower() in self.busy_once
            self.busy_once.discard(address.lower())
        if busy:
            return "451 4.3.0 Try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            stem = os.path.join(self.spool, "%04d" % self.count)
        # The envelope first, then the message under its final name, so a
        # reader that sees the .eml also finds its .json.
        with open(stem + ".json.tmp", "w") as f:
            json.dump({"mail_from": envelope.mail_from,
                       "rcpt_tos": envelope.rcpt_tos,
                       "user": session.auth_data if session.authenticated else None,
                       "tls": session.ssl is not None}, f)
        os.rename(stem + ".json.tmp", stem + ".json")
        with open(stem + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(stem + ".eml.tmp", stem + ".eml")
        if any(a.lower() in self.drop_after_data for a in envelope.rcpt_tos):
            # Taken, and the line goes before the client hears so.
            server.transport.abort()
            return "250 never heard"
        return "250 Message accepted for delivery"


class Authenticator:
    def __init__(self, account, spool):
        self.login, _, self.password = account.partition(":")
        self.log = os.path.join(spool, "auth.log")
        self.lock = threading.Lock()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode("utf-8", "replace") == self.login
              and auth_data.password.decode("utf-8", "replace") == self.password)
        login = auth_data.login.decode("utf-8", "replace") if isinstance(auth_data, LoginPassword) else None
        with self.lock, open(self.log, "a") as f:
            f.write(json.dumps({"login": login, "success": ok}) + "\n")
        if ok:
            return AuthResult(success=True, auth_data=self.login)
        return AuthResult(success=False, handled=False)


class LoggingSMTP(SMTP):
    """Writes each command's verb to the command log before it is handled."""

    log_path = None
    log_lock = threading.Lock()

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        for verb, method in list(self._smtp_methods.items()):
            self._smtp_methods[verb] = self._logged(verb, method)

    def _write(self, line):
        with LoggingSMTP.log_lock, open(LoggingSMTP.log_path, "a") as f:
            f.write(line + "\n")

    def _logged(self, verb, method):
        async def run(arg):
            self._write(verb)
            return await method(arg)
        return run

    def connection_made(self, transport):
        self._write("-- connected")
        super().connection_made(transport)


class DelayedSMTP(SMTP):
    """Answers each command only after a wait; the other sessions go on meanwhile."""

    delay = 0.0

    async def push(self, status):
        text = status if isinstance(status, str) else status.decode("ascii", "replace")
        # One wait per reply: before its last line (no "-" after the code).
        if text[3:4] != "-":
            await asyncio.sleep(self.delay)
        await super().push(status)


class DelayedController(Controller):
    def factory(self):
        return DelayedSMTP(self.handler, **self.SMTP_kwargs)


class LoggingController(Controller):
    def factory(self):
        return LoggingSMTP(self.handler, **self.SMTP_kwargs)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_controller(handler, authenticator, delay_ms=0, log=None, tls_cert=None):
    extra = {}
    if authenticator:
        extra = {"authenticator": authenticator, "auth_require_tls": False}
    if tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls_cert)
        extra["tls_context"] = context
        # A client refusing the certificate is what the tests try: its
        # traceback is no news.
        logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    # The free port may be taken again before the server binds it.
    controller_class = Controller
    if log:
        LoggingSMTP.log_path = log
        controller_class = LoggingController
    if delay_ms > 0:
        DelayedSMTP.delay = delay_ms / 1000.0
        controller_class = DelayedController
    for _ in range(20):
        controller = controller_class(handler, hostname="127.0.0.1", port=free_port(),
                                server_hostname="localhost", **extra)
        try:
            controller.start()
            return controller
        except OSError as err:
            if err.errno != errno.EADDRINUSE:
                raise
    raise RuntimeError("no free port")


def main():
    args = parse_args()
    logging.basicConfig(level=logging.WARNING)
    os.makedirs(args.spool, exist_ok=True)
    authenticator = Authenticator(args.user, args.spool) if args.user else None
    controller = start_controller(SpoolHandler(args.spool, args.reject, args.busy_once, args.drop_after_data), authenticator,
                                  args.delay_ms, args.log, args.tls_cert)

    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda signum, frame: done.set())
    signal.signal(signal.SIGINT, lambda signum, frame: done.set())
    serving.write_port(args.port_file, controller.port)
    while not done.wait(0.5):
        pass
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
