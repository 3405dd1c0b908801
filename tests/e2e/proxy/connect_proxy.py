#!/usr/bin/python3
"""A small HTTP proxy that only tunnels: CONNECT host:port opens a TCP
connection to the host (as this world's /etc/hosts resolves it), answers
"200 Connection established" and relays bytes both ways until either side
closes. Anything else gets 405; an unreachable host gets 502.

Every tunnel is written to the record file as JSON lines, one when it opens
and one when it ends:
  {"event": "open",  "id": N, "target": "host:port", "status": 200, "agent": UA}
  {"event": "close", "id": N, "target": "host:port", "status": 200, "agent": UA, "up": BYTES, "down": BYTES}
"agent" is the User-Agent header of the CONNECT request (null without one):
it tells which client of the app asked for the tunnel. "up" counts the
client's bytes after the CONNECT request, "down" the host's.
"""

import argparse
import itertools
import json
import select
import socket
import sys
import threading

HEAD_LIMIT = 65536


class Recorder:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", buffering=1)
        self.ids = itertools.count(1)

    def write(self, **record):
        with self.lock:
            self.file.write(json.dumps(record) + "\n")


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(4096)
        if not piece or len(data) > HEAD_LIMIT:
            return None, b""
        data += piece
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


def header(head, name):
    """The value of the header `name` in a request head, or None."""
    for line in head.split("\r\n")[1:]:
        key, colon, value = line.partition(":")
        if colon and key.strip().lower() == name.lower():
            return value.strip()
    return None


def relay(client, upstream, early):
    up, down = len(early), 0
    if early:
        upstream.sendall(early)
    peers = {client: upstream, upstream: client}
    while True:
        ready, _, _ = select.select(list(peers), [], [])
        for sock in ready:
            try:
                data = sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                return up, down
            try:
                peers[sock].sendall(data)
            except OSError:
                return up, down
            if sock is client:
                up += len(data)
            else:
                down += len(data)


def handle(conn, recorder):
    tunnel_id = next(recorder.ids)
    with conn:
        head, early = read_head(conn)
        if head is None:
            return
        parts = head.split("\r\n", 1)[0].split(" ")
        if len(parts) != 3 or parts[0] != "CONNECT" or ":" not in parts[1]:
            conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            recorder.write(event="refused", id=tunnel_id, request=head.split("\r\n", 1)[0], status=405)
            return
        target = parts[1]
        agent = header(head, "User-Agent")
        host, _, port = target.rpartition(":")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=5)
        except (OSError, ValueError):
            conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            recorder.write(event="refused", id=tunnel_id, target=target, status=502, agent=agent)
            return
        with upstream:
            upstream.settimeout(None)
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            recorder.write(event="open", id=tunnel_id, target=target, status=200, agent=agent)
            up, down = relay(conn, upstream, early)
            recorder.write(event="close", id=tunnel_id, target=target, status=200, agent=agent, up=up, down=down)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--address", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--record", required=True, help="JSON lines file of the tunnels")
    args = ap.parse_args()
    recorder = Recorder(args.record)
    listener = socket.create_server((args.address, args.port), reuse_port=False)
    print("proxy: listening", flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handle, args=(conn, recorder), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
