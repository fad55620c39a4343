#!/usr/bin/python3
"""A stand-in for the BHS web server on 127.0.0.1, for the tests of the BHS
account service.

  GET  /additem1.asp   the account list page: one "<option value="ID">NAME"
                       line per account, between lines the program must pass
                       over (the "0" option, an indented sample option)
  POST /additem2.asp   a new account: the thank-you page, naming the company
                       as the server read it from the form (in the pages'
                       encoding), carrying the new ID in the first value="..."
                       of the page; 400 when a form field is missing

Options:
  --accounts FILE   the accounts, one "ID<TAB>NAME" line each (UTF-8); the
                    default list has names with "&" and non-ASCII letters
  --charset NAME    the pages' encoding (windows-1252 or utf-8)
  --new-id ID       the ID a new account gets; empty: the request is refused
                    and the page carries no ID
  --fail MODE       500: every request fails with a half-written error page;
                    drop: the connection closes without a reply;
                    hang: no reply until the client goes away;
                    endless: a list page that never ends (option lines
                    without end, no Content-Length)

Every request is logged as one JSON line: method, path, content type and
body (bytes decoded as latin-1, so each byte is one character).
"""

import argparse
import html
import http.server
import json
import sys
import threading
import urllib.parse

import serving

DEFAULT_ACCOUNTS = [
    ("1234", "Alpha Soft"),
    ("2071", "Smith & Sons Software"),
    ("2215", "Café Logiciel"),
    ("3302", "Søren Datateknik ApS"),
    ("4410", "Zeta Games"),
]

FORM_FIELDS = ["name", "Address1", "Address2", "City", "State", "Zipcode", "phone", "email",
               "FTPSite", "WebSite", "add"]


def list_page(accounts):
    lines = [
        "<html>",
        "<head><title>Beverly Hills Software - Add Your Software</title></head>",
        '<body bgcolor="#FFFFFF">',
        '<form method="post" action="additem1b.asp">',
        "<p>Step 1: select your company from the list.</p>",
        '<select name="account" size="1">',
        '<option value="0">-- Select Your Company --',
    ]
    lines += ['<option value="%s">%s' % (account_id, name) for account_id, name in accounts]
    lines += [
        "</select>",
        '<input type="submit" value="Next">',
        "</form>",
        "<!-- layout sample, not an account:",
        '    <option value="9999">Sample Company',
        "-->",
        "</body>",
        "</html>",
    ]
    return "\r\n".join(lines) + "\r\n"


def new_account_page(new_id, company):
    lines = [
        "<html>",
        "<head><title>Beverly Hills Software - New Account</title></head>",
        "<body>",
    ]
    if new_id:
        lines += [
            "<h2>Thank you, %s!</h2>" % html.escape(company),
            "<p>Your account has been set up. Please keep your account number.</p>",
            '<form method="post" action="additem3.asp">',
            '<input type="hidden" name="account" value="%s">' % new_id,
            '<input type="submit" value="Add Your Software">',
            "</form>",
        ]
    else:
        lines += ["<h2>Sorry, your account could not be set up at this time.</h2>"]
    lines += ["</body>", "</html>"]
    return "\r\n".join(lines) + "\r\n"


def error_page(accounts):
    # ASP wrote the page's start before the database failed.
    lines = [
        "<html>",
        '<select name="account" size="1">',
    ]
    lines += ['<option value="%s">%s' % a for a in accounts[:1]]
    lines += [
        "<font face=\"Arial\" size=2>Microsoft OLE DB Provider for ODBC Drivers</font>",
        "<font face=\"Arial\" size=2>error '80004005'</font>",
        "</html>",
    ]
    return "\r\n".join(lines) + "\r\n"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    log_file = None
    log_lock = threading.Lock()
    accounts = DEFAULT_ACCOUNTS
    charset = "windows-1252"
    new_id = ""
    fail = ""

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "content_type": self.headers.get("Content-Type", ""),
            "body": body.decode("latin-1"),
        }
        with Handler.log_lock:
            if Handler.log_file:
                Handler.log_file.write(json.dumps(entry) + "\n")
                Handler.log_file.flush()

    def reply(self, status, text):
        body = text.encode(Handler.charset)
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=" + Handler.charset)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        # Logged before any reply, so the client finds it once it has its answer.
        self.record(body)
        path = urllib.parse.urlsplit(self.path).path
        try:
            if Handler.fail == "drop":
                self.close_connection = True
            elif Handler.fail == "hang":
                # Holds the request until the client gives up on it.
                self.connection.settimeout(None)
                while self.connection.recv(1024):
                    pass
                self.close_connection = True
            elif Handler.fail == "endless":
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=" + Handler.charset)
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                chunk = ('<option value="1234">Alpha Soft\r\n' * 2000).encode("ascii")
                while True:
                    self.wfile.write(chunk)
            elif Handler.fail == "500":
                self.reply(500, error_page(Handler.accounts))
            elif self.command == "GET" and path == "/additem1.asp":
                self.reply(200, list_page(Handler.accounts))
            elif self.command == "POST" and path == "/additem2.asp":
                # The server reads a form in the encoding of its own pages.
                form = urllib.parse.parse_qs(body.decode("ascii", "replace"), keep_blank_values=True,
                                             encoding=Handler.charset, errors="replace")
                missing = [f for f in FORM_FIELDS if f not in form]
                if missing:
                    self.reply(400, "<html>Missing form fields: %s</html>\r\n" % ", ".join(missing))
                else:
                    self.reply(200, new_account_page(Handler.new_id, form["name"][0]))
            else:
                self.reply(404, "<html>The page cannot be found</html>\r\n")
        except (BrokenPipeError, ConnectionResetError):
            # The client went away (a test cancelling on purpose).
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def read_accounts(path):
    accounts = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line:
                account_id, name = line.split("\t", 1)
                accounts.append((account_id, name))
    return accounts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--accounts")
    parser.add_argument("--charset", default="windows-1252", choices=["windows-1252", "utf-8"])
    parser.add_argument("--new-id", default="5731")
    parser.add_argument("--fail", default="", choices=["", "500", "drop", "hang", "endless"])
    args = parser.parse_args()

    if args.accounts:
        Handler.accounts = read_accounts(args.accounts)
    Handler.charset = args.charset
    Handler.new_id = args.new_id
    Handler.fail = args.fail
    Handler.log_file = open(args.log, "a", encoding="utf-8")
    server = Server(("127.0.0.1", 0), Handler)

    def close_log():
        with Handler.log_lock:
            Handler.log_file.close()
            Handler.log_file = None

    serving.serve(server, args.port_file, close_log)


if __name__ == "__main__":
    sys.exit(main())
