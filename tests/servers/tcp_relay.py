#!/usr/bin/python3
"""A TCP relay that records what a client sends.

Listens on 127.0.0.1 with a port chosen by the system, writes that port to
--port-file, and forwards every connection to --target (host:port) both
ways. Every byte the clients send is appended to --capture as it passes, so
a test reads exactly what crossed the wire towards the server.
"""

import argparse
import signal
import socket
import sys
import threading

import serving


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--target", required=True, help="host:port to forward to")
    p.add_argument("--capture", required=True, help="file the client's bytes are appended to")
    return p.parse_args()


def pump(src, dst, capture, lock):
    try:
        while True:
            chunk = src.recv(65536)
            if not chunk:
                break
            if capture is not None:
                with lock:
                    capture.write(chunk)
                    capture.flush()
            dst.sendall(chunk)
    except OSError:
        pass
    finally:
        # The other side sees the end as the relay saw it.
        for s in (dst, src):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve_client(client, target, capture, lock):
    try:
        upstream = socket.create_connection(target)
    except OSError:
        client.close()
        return
    up = threading.Thread(target=pump, args=(client, upstream, capture, lock), daemon=True)
    down = threading.Thread(target=pump, args=(upstream, client, None, lock), daemon=True)
    up.start()
    down.start()
    up.join()
    down.join()
    client.close()
    upstream.close()


def main():
    args = parse_args()
    host, _, port = args.target.rpartition(":")
    target = (host, int(port))
    capture = open(args.capture, "ab")
    lock = threading.Lock()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def accept_loop():
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve_client, args=(client, target, capture, lock),
                             daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda signum, frame: done.set())
    serving.write_port(args.port_file, listener.getsockname()[1])
    while not done.wait(0.5):
        pass
    listener.close()
    capture.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
