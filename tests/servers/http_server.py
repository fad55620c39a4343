#!/usr/bin/python3
"""A small HTTP/1.1 server on 127.0.0.1 for the tests of the HTTP client.

Every request is logged as one JSON line: method, path as it stood in the
request line, headers and body (bytes decoded as latin-1, so each byte is one
character). What the reply looks like depends on the path:

  /status/NNN     status NNN, body "Status NNN\\r\\nSecond line\\r\\n"
  /slow/SECONDS   waits that long, then answers 200
  /drop           closes the connection without a reply
  /drip/N         announces N*1000 bytes and sends 1000 every 0.1 s
  /trickle/N/MS   announces N*100 bytes and sends 100 at a time, MS
                  milliseconds apart (a slow reply, or one that stalls)
  /redirect/REST  302 to /REST
  /busy/NNN/S     NNN (429 or 503) with "Retry-After: S" to the first
                  request for this whole path, 200 to every later one
  /nohead         405 to a HEAD (as some form scripts answer), 200 to the rest
  /postonly[/NNN] NNN (default 405) to a HEAD or GET, 200 to a POST (a form
                  handler that takes nothing but its post)
  /tokenform      a page with two forms: a search form first, then the form
                  that posts to "tokenpost" beside it, whose hidden fields
                  carry a fresh token; the reply sets a session cookie "sid"
  /tokenpost      200 to a POST with the cookie of a session and the token
                  that session's page gave; 403 to anything else
  /noform         200, text/html, a page without any form
  /latinform      a form page in Windows-1252 whose hidden field holds "Zürich"
  /reply/CS/TEXT  200 with a small page whose paragraph is TEXT (percent-
                  decoded), its bytes in charset CS named in the Content-Type;
                  CS "none" sends UTF-8 and names no charset
  anything else   200, text/html, a short thank-you page

With --reset-first N the first N connections are reset as soon as they are
accepted, before anything is read (with --tls-cert: before the handshake,
so no request can have gone out).

A request in absolute form (as sent to a proxy) is routed by its path part,
and a first path segment that names no route is skipped (/t1/status/500).
"""

import argparse
import email.parser
import email.policy
import http.cookies
import http.server
import json
import secrets
import socket
import struct
import sys
import threading
import time
import urllib.parse

import serving

OK_BODY = b"<html>OK</html>\r\nThanks for your submission\r\n"
ROUTES = {"status", "slow", "redirect", "drop", "drip", "trickle", "nohead", "postonly",
          "tokenform", "tokenpost", "noform", "latinform", "reply", "busy"}
TOKEN_SESSIONS = {}  # session cookie -> the token its form page gave
TOKEN_LOCK = threading.Lock()
NO_FORM_BODY = b"<html><body><p>Submissions are closed.</p></body></html>\r\n"
busy_seen = set()  # the /busy paths answered busy once
busy_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    log_file = None
    log_lock = threading.Lock()
    delay = 0.0  # seconds before each response (a distant server)

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def do_HEAD(self):
        self.serve()

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    # Trailer lines up to the empty one.
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": dict(self.headers.items()),
            "body": body.decode("latin-1"),
        }
        with Handler.log_lock:
            if Handler.log_file:
                Handler.log_file.write(json.dumps(entry) + "\n")
                Handler.log_file.flush()

    def reply(self, status, body, content_type="text/plain"):
        if status < 200 or status in (204, 304):
            body = b""  # these replies have no body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        # A HEAD is answered with the headers of the GET alone.
        if self.command != "HEAD":
            self.wfile.write(body)
        self.wfile.flush()

    def token_form(self):
        sid, token = secrets.token_hex(8), secrets.token_hex(12)
        with TOKEN_LOCK:
            TOKEN_SESSIONS[sid] = token
        body = token_page(token)
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Set-Cookie", "sid=%s; Path=/; HttpOnly" % sid)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.wfile.flush()

    def token_post(self, body):
        refusal = "Refused: not a POST" if self.command != "POST" else \
            token_post_refusal(self.headers.get("Cookie"), body, self.headers.get("Content-Type", ""))
        if refusal:
            self.reply(403, (refusal + "\r\n").encode("ascii"))
        else:
            self.reply(200, OK_BODY, "text/html")

    def serve(self):
        body = self.read_body()
        # Logged before any reply, so the client finds it once it has its answer.
        self.record(body)
        if Handler.delay > 0:
            time.sleep(Handler.delay)
        parts = [p for p in urllib.parse.urlsplit(self.path).path.split("/") if p]
        # A first segment that names no route is a caller's own prefix (tests
        # keep their requests apart by it): /prefix/status/500 is /status/500.
        if len(parts) > 1 and parts[0] not in ROUTES:
            parts = parts[1:]
        route = parts[0] if parts else ""
        arg = parts[1] if len(parts) > 1 else ""
        try:
            if route == "status" and arg.isdigit():
                status = int(arg)
                self.reply(status, ("Status %d\r\nSecond line\r\n" % status).encode("ascii"))
            elif route == "reply" and len(parts) > 2:
                text = urllib.parse.unquote("/".join(parts[2:]))
                charset = None if arg == "none" else arg
                page = "<html><head><title>Submission</title></head>\r\n<body>\r\n<p>%s</p>\r\n</body></html>\r\n" % text
                self.reply(200, page.encode(charset or "utf-8"),
                           "text/html" + ("; charset=" + charset if charset else ""))
            elif route == "busy" and arg.isdigit() and len(parts) > 2:
                with busy_lock:
                    first = self.path not in busy_seen
                    busy_seen.add(self.path)
                if first:
                    body = b"Come back later\r\n"
                    self.send_response(int(arg))
                    self.send_header("Retry-After", parts[2])
                    self.send_header("Content-Type", "text/plain")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    self.wfile.flush()
                else:
                    self.reply(200, OK_BODY, "text/html")
            elif route == "nohead":
                if self.command == "HEAD":
                    self.reply(405, b"Method not allowed\r\n")
                else:
                    self.reply(200, OK_BODY, "text/html")
            elif route == "postonly":
                if self.command == "POST":
                    self.reply(200, OK_BODY, "text/html")
                else:
                    self.reply(int(arg) if arg.isdigit() else 405, b"Method not allowed\r\n")
            elif route == "tokenform":
                self.token_form()
            elif route == "tokenpost":
                self.token_post(body)
            elif route == "latinform":
                self.reply(200, b"<form action=latinpost><input type=hidden name=city value=\"Z\xfcrich\">"
                           b"</form>", "text/html; charset=windows-1252")
            elif route == "noform":
                self.reply(200, NO_FORM_BODY, "text/html")
            elif route == "slow":
                deadline = time.monotonic() + float(arg or 0)
                while time.monotonic() < deadline:
                    time.sleep(min(0.05, max(0.0, deadline - time.monotonic())))
                self.reply(200, OK_BODY, "text/html")
            elif route == "redirect":
                target = "/" + "/".join(parts[1:])
                body = b"Moved\r\n"
                self.send_response(302)
                self.send_header("Location", target)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                self.wfile.flush()
            elif route == "drop":
                self.close_connection = True
            elif route == "drip" and arg.isdigit():
                count = int(arg)
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(count * 1000))
                self.end_headers()
                self.wfile.flush()
                for _ in range(count):
                    self.wfile.write(b"x" * 1000)
                    self.wfile.flush()
                    time.sleep(0.1)
            elif route == "trickle" and arg.isdigit() and len(parts) > 2 and parts[2].isdigit():
                count, gap = int(arg), int(parts[2]) / 1000.0
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(count * 100))
                self.end_headers()
                self.wfile.flush()
                for i in range(count):
                    if i > 0:
                        time.sleep(gap)
                    self.wfile.write(b"t" * 100)
                    self.wfile.flush()
            else:
                self.reply(200, OK_BODY, "text/html")
        except (BrokenPipeError, ConnectionResetError):
            # The client went away (a test aborting on purpose).
            self.close_connection = True


def token_page(token):
    # The search form comes first, so the form is found by its action; the
    # token is written with an entity, as pages escape their attributes.
    return ("<!DOCTYPE html><html><head><title>Submit</title></head><body>\n"
            "<form action=\"/search\" method=\"get\"><input type=\"hidden\" name=\"scope\" "
            "value=\"all\"><input name=\"q\"></form>\n"
            "<FORM method=\"post\" action=\"tokenpost#top\">\n"
            "<input type=\"hidden\" name=\"csrf_token\" value=\"%s\">\n"
            "<input type=HIDDEN name=\"step\" value=\"2&amp;final\">\n"
            "<input type=\"text\" name=\"title\" value=\"\">\n"
            "<input type=\"submit\" value=\"Send\"></FORM>\n</body></html>\n" % token).encode("ascii")


def form_fields(body, content_type):
    """The fields of a form post, urlencoded or multipart/form-data."""
    if not content_type.lower().startswith("multipart/form-data"):
        return urllib.parse.parse_qs(body.decode("latin-1"), keep_blank_values=True)
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    fields = {}
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        fields.setdefault(name, []).append(part.get_payload(decode=True).decode("latin-1"))
    return fields


def token_post_refusal(cookie_header, body, content_type=""):
    """Why a post to /tokenpost is refused, or None when it is taken."""
    cookies = http.cookies.SimpleCookie()
    try:
        cookies.load(cookie_header or "")
    except http.cookies.CookieError:
        return "Refused: a cookie that cannot be read"
    sid = cookies["sid"].value if "sid" in cookies else None
    with TOKEN_LOCK:
        token = TOKEN_SESSIONS.get(sid) if sid else None
    if token is None:
        return "Refused: no session"
    fields = form_fields(body, content_type)
    if fields.get("csrf_token") != [token]:
        return "Refused: wrong token"
    if fields.get("step") != ["2&final"]:
        return "Refused: the form's own fields are missing"
    return None


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # socketserver listens with a backlog of 5: clients connecting together
    # beyond that wait for the kernel's retry, a second or more.
    request_queue_size = 128
    resets_left = 0
    tls = None  # the context each accepted connection is wrapped in

    def get_request(self):
        sock, address = self.socket.accept()
        if Server.resets_left > 0:
            Server.resets_left -= 1
            # A zero linger turns the close into a reset.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            sock.close()
            raise OSError("reset on purpose")
        if Server.tls:
            sock = Server.tls.wrap_socket(sock, server_side=True)
        return sock, address

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--delay-ms", type=int, default=0,
                        help="wait this long before each response (for the benchmarks)")
    parser.add_argument("--tls-cert", help="PEM with certificate and key: serve HTTPS")
    parser.add_argument("--reset-first", type=int, default=0,
                        help="reset this many connections at once, unread")
    args = parser.parse_args()
    Server.resets_left = args.reset_first
    Handler.delay = args.delay_ms / 1000.0

    Handler.log_file = open(args.log, "a", encoding="utf-8")
    server = Server(("127.0.0.1", 0), Handler)
    if args.tls_cert:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert)
        # A client that refuses the certificate fails the accept, which the
        # server takes as no request.
        Server.tls = context

    def close_log():
        with Handler.log_lock:
            Handler.log_file.close()
            Handler.log_file = None

    serving.serve(server, args.port_file, close_log)


if __name__ == "__main__":
    sys.exit(main())
