"""What every local test server does alike: tell the harness its port, and
serve until the harness sends SIGTERM."""

import os
import signal


def write_port(path, port):
    # Written whole and renamed, so the harness never reads half a number.
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, path)


def serve(server, port_file, on_close=None):
    """Publishes the port of a socketserver-style server and serves it until
    SIGTERM; then closes it and runs on_close."""

    def stop(signum, frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    write_port(port_file, server.server_address[1])
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.server_close()
        if on_close:
            on_close()
