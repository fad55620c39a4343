#!/usr/bin/python3
"""A local FTP server for the tests of the FTP client.

Listens on 127.0.0.1 with a port chosen by the system and writes that port
to --port-file once it accepts connections. Files are stored exactly as they
crossed the wire (no line-end translation in ASCII mode), so a test sees the
bytes the client sent. Every command received goes to the command log, one
line each, with the password masked, and every control connection opened as
the line "-- connected".

With --tls-cert PEM (certificate and key in one file) the server offers
explicit TLS (AUTH TLS) without requiring it. A command that arrived over the
encrypted control connection is logged with the prefix "[TLS] ", and an
upload whose data connection is protected (PROT P) adds the line
"-- data protected".
"""

import argparse
import logging
import os
import signal
import sys
import threading
import time

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import ThreadedFTPServer

import serving

CONNECTED = "-- connected"


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="kx")
    p.add_argument("--password", default="secret")
    p.add_argument("--log", help="command log (default: ROOT/../ftp-commands.log)")
    p.add_argument("--refuse-logon", action="store_true",
                   help="every logon fails with 530")
    p.add_argument("--reply-421", action="store_true",
                   help="answer USER with 421 and close")
    p.add_argument("--slow", action="store_true",
                   help="receive uploads at about 20000 bytes a second")
    p.add_argument("--tls-cert", help="PEM with certificate and key: offer AUTH TLS")
    p.add_argument("--delay-ms", type=int, default=0,
                   help="wait this long before each control-connection reply "
                        "(a distant server, for the benchmarks)")
    return p.parse_args()


class RawReceiving:
    """Keeps received bytes as they are, CR LF included."""

    def enable_receiving(self, type, cmd):
        super().enable_receiving(type, cmd)
        self._data_wrapper = None


class RawDTPHandler(RawReceiving, DTPHandler):
    pass


class SlowDTPHandler(RawReceiving, ThrottledDTPHandler):
    read_limit = 20000


class RefusingAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        raise AuthenticationFailed("Authentication failed.")


def make_handler(args, log_file):
    base = FTPHandler
    if args.tls_cert:
        # Imported only here: a plain server needs no OpenSSL bindings.
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        base = TLS_FTPHandler

        class RawTLSDTPHandler(RawReceiving, TLS_DTPHandler):
            def readable(self):
                # A client may finish the data connection's TLS handshake
                # before it sends STOR; the stock handler would take that
                # early traffic for a hang-up and close the connection.
                if self._ssl_accepting:
                    return True
                return super().readable()

    class Handler(base):
        # The threaded server greets a new connection from its accepting
        # thread, before the session's thread starts: a greeting that waits
        # there would hold up every other connection. With a delay the
        # greeting goes out from the session's own thread instead.
        def handle(self):
            if args.delay_ms > 0 and threading.current_thread() is threading.main_thread():
                self._greet_later = True
                return
            super().handle()

        def add_channel(self, *a, **kw):
            super().add_channel(*a, **kw)
            if getattr(self, "_greet_later", False):
                self._greet_later = False
                super().handle()

        def on_connect(self):
            # Each control connection, so a test can count them.
            log_file.write(CONNECTED + "\n")
            log_file.flush()

        def pre_process_command(self, line, cmd, arg):
            shown = "PASS ****" if cmd == "PASS" else line
            if getattr(self, "_ssl_established", False):
                shown = "[TLS] " + shown
            log_file.write(shown + "\n")
            if cmd == "STOR" and getattr(self, "_prot", False):
                log_file.write("-- data protected\n")
            log_file.flush()
            super().pre_process_command(line, cmd, arg)

        def ftp_USER(self, line):
            if args.reply_421:
                self.respond("421 Service not available")
                self.close_when_done()
                return
            super().ftp_USER(line)

        def respond(self, resp, logfun=logging.debug):
            # A multi-line reply is complete only with this, its last line.
            if args.delay_ms > 0:
                time.sleep(args.delay_ms / 1000.0)
            super().respond(resp, logfun)

    authorizer = RefusingAuthorizer() if args.refuse_logon else DummyAuthorizer()
    authorizer.add_user(args.user, args.password, os.path.abspath(args.root),
                        perm="elradfmwMT")
    Handler.authorizer = authorizer
    # Tests of refused logons must not wait for the anti-guessing delay.
    Handler.auth_failed_timeout = 0
    Handler.dtp_handler = SlowDTPHandler if args.slow else RawDTPHandler
    if args.tls_cert:
        Handler.certfile = args.tls_cert
        Handler.dtp_handler = RawTLSDTPHandler
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False
    return Handler


def main():
    args = parse_args()
    logging.basicConfig(level=logging.WARNING)
    os.makedirs(args.root, exist_ok=True)
    log_path = args.log or os.path.join(
        os.path.dirname(os.path.abspath(args.root.rstrip("/"))), "ftp-commands.log")
    log_file = open(log_path, "a", encoding="utf-8", errors="replace")

    # Every connection gets a thread of its own, as a real server serves its
    # sessions: one session's wait (a delay, an active data connection being
    # made) holds up no other.
    server_class = ThreadedFTPServer
    server = server_class(("127.0.0.1", 0), make_handler(args, log_file))
    port = server.socket.getsockname()[1]

    def on_term(signum, frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, on_term)
    serving.write_port(args.port_file, port)
    # serve_forever ends on SystemExit and closes every connection.
    server.serve_forever(timeout=0.5)
    log_file.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
