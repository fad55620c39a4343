#!/usr/bin/python3
"""An HTTP/1.1 server on 127.0.0.1 that takes multipart/form-data posts, as
a download site's upload form does, and keeps what arrived for the tests.

Each post is stored under --dir as a folder named by the first segment of
its path (the caller's tag) and a running number, "TAG-N/", holding
form.json (the request's content type and, in order, each part's name,
filename, content type and, for a part without a filename, its text) and
every file part's bytes as part-K.bin (K counting parts from 0); every
request, whatever it is, adds "METHOD PATH" to requests.log. Anything
that is not a multipart post is refused with 400 and "not a form with
files". The reply to a post is 200 with a short thank-you page.
"""

import argparse
import http.server
import json
import os
import sys
import threading
import urllib.parse

import serving

OK_BODY = b"<html>Thanks, your files arrived</html>\r\n"


def boundary_of(content_type):
    for param in content_type.split(";")[1:]:
        key, _, value = param.strip().partition("=")
        if key.lower() == "boundary":
            return value.strip('"').encode("latin-1")
    return None


def parse_headers(block):
    headers = {}
    for line in block.split(b"\r\n"):
        key, _, value = line.decode("latin-1").partition(":")
        headers[key.strip().lower()] = value.strip()
    return headers


def disposition_params(value):
    params = {}
    for item in value.split(";")[1:]:
        key, _, v = item.strip().partition("=")
        params[key.lower()] = v.strip('"')
    return params


def split_parts(body, boundary):
    """The parts of a multipart body, each (headers, content), exactly as
    sent: the content is what lies between its blank line and the CR LF
    before the next delimiter."""
    delimiter = b"--" + boundary
    if not body.startswith(delimiter):
        raise ValueError("the body does not start with its boundary")
    parts = []
    pos = len(delimiter)
    while True:
        if body.startswith(b"--", pos):
            return parts  # the closing delimiter
        if not body.startswith(b"\r\n", pos):
            raise ValueError("a delimiter is not followed by CR LF")
        pos += 2
        end = body.find(b"\r\n" + delimiter, pos)
        if end < 0:
            raise ValueError("a part has no closing delimiter")
        head_end = body.find(b"\r\n\r\n", pos, end + 2)
        if head_end < 0:
            raise ValueError("a part has no headers")
        parts.append((parse_headers(body[pos:head_end]), body[head_end + 4:end]))
        pos = end + 2 + len(delimiter)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    store = None
    counts = {}
    lock = threading.Lock()

    def log_message(self, format, *args):
        pass

    def note(self):
        with Handler.lock:
            with open(os.path.join(Handler.store, "requests.log"), "a") as f:
                f.write("%s %s\n" % (self.command, self.path))

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_HEAD(self):
        self.note()
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        self.note()
        self.reply(400, b"not a form with files\r\n")

    def do_POST(self):
        self.note()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        content_type = self.headers.get("Content-Type", "")
        boundary = boundary_of(content_type)
        if not content_type.lower().startswith("multipart/form-data") or not boundary:
            self.reply(400, b"not a form with files\r\n")
            return
        try:
            parts = split_parts(body, boundary)
        except ValueError as e:
            self.reply(400, ("bad form: %s\r\n" % e).encode("latin-1"))
            return
        segments = [p for p in urllib.parse.urlsplit(self.path).path.split("/") if p]
        tag = segments[0] if segments else "root"
        with Handler.lock:
            n = Handler.counts.get(tag, 0) + 1
            Handler.counts[tag] = n
        folder = os.path.join(Handler.store, "%s-%d" % (tag, n))
        os.makedirs(folder)
        form = {"content_type": content_type, "parts": []}
        for k, (headers, content) in enumerate(parts):
            params = disposition_params(headers.get("content-disposition", ""))
            entry = {"name": params.get("name"), "content_type": headers.get("content-type")}
            if "filename" in params:
                entry["filename"] = params["filename"]
                with open(os.path.join(folder, "part-%d.bin" % k), "wb") as f:
                    f.write(content)
            else:
                entry["text"] = content.decode("latin-1")
            form["parts"].append(entry)
        # Written last and renamed, so a test that has its reply finds it whole.
        tmp = os.path.join(folder, "form.json.tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(form, f)
        os.rename(tmp, os.path.join(folder, "form.json"))
        self.reply(200, OK_BODY)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    Handler.store = args.dir
    server = Server(("127.0.0.1", 0), Handler)
    serving.serve(server, args.port_file)


if __name__ == "__main__":
    sys.exit(main())
