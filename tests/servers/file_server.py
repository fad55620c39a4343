#!/usr/bin/python3
"""A small static-file HTTP/1.1 server on 127.0.0.1 for the download tests.

Serves the files of --root. What the reply looks like depends on the path:

  /status/NNN      status NNN, a short text body
  /cut/NAME        announces the whole length of file NAME, sends half of
                   it and closes the connection
  /nolength/NAME   file NAME without a Content-Length; the end of the body
                   is the end of the connection
  /redirect/REST   302 to /REST, with a short body of its own
  /endless         a body without a Content-Length that never ends
  /NAME            file NAME (404 when there is none)

A request in absolute form (as sent to a proxy) is routed by its path part.
With --log, every request is logged as one line: the method, the request
target as it stood in the request line and the User-Agent header, separated
by tabs.
"""

import argparse
import http.server
import os
import sys
import threading
import urllib.parse

import serving


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    root = "."
    log_file = None
    log_lock = threading.Lock()

    def log_message(self, format, *args):
        pass

    def record(self):
        entry = "\t".join([self.command, self.path, self.headers.get("User-Agent", "")])
        with Handler.log_lock:
            if Handler.log_file:
                Handler.log_file.write(entry + "\n")
                Handler.log_file.flush()

    def file_bytes(self, name):
        # Only plain names inside the root are served.
        if not name or "/" in name or name in (".", ".."):
            return None
        path = os.path.join(Handler.root, name)
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def reply(self, status, body, length=None, close=False):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        self.record()
        parts = [urllib.parse.unquote(p) for p in urllib.parse.urlsplit(self.path).path.split("/") if p]
        route = parts[0] if parts else ""
        arg = parts[1] if len(parts) > 1 else ""
        try:
            if route == "status" and arg.isdigit():
                body = ("Status %s\r\n" % arg).encode("ascii")
                self.reply(int(arg), body, len(body))
                return
            if route == "redirect":
                body = b"Moved\r\n"
                self.send_response(302)
                self.send_header("Location", "/" + "/".join(parts[1:]))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                self.wfile.flush()
                return
            if route == "endless":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                chunk = b"PK" * 32768
                while True:
                    self.wfile.write(chunk)
            if route in ("cut", "nolength"):
                data = self.file_bytes(arg)
            else:
                data = self.file_bytes(route) if len(parts) == 1 else None
            if data is None:
                body = b"Not found\r\n"
                self.reply(404, body, len(body))
            elif route == "cut":
                self.reply(200, data[: len(data) // 2], len(data), close=True)
            elif route == "nolength":
                self.reply(200, data, None, close=True)
            else:
                self.reply(200, data, len(data))
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--log")
    args = parser.parse_args()

    Handler.root = args.root
    if args.log:
        Handler.log_file = open(args.log, "a", encoding="utf-8")
    server = Server(("127.0.0.1", 0), Handler)

    def close_log():
        with Handler.log_lock:
            if Handler.log_file:
                Handler.log_file.close()
                Handler.log_file = None

    serving.serve(server, args.port_file, close_log)


if __name__ == "__main__":
    sys.exit(main())
