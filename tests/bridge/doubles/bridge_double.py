#!/usr/bin/env python3
"""A stand-in for a Hue bridge's REST port, for tests on loopback.

Modes: "tls" (HTTPS with the given certificate), "plain" (HTTP), "silent"
(accepts TCP connections and never says a word), "refusetls" (speaks TLS but
answers every client hello with a fatal handshake_failure alert). Routes come from a JSON script
file that is read again for every request, so a test can change the bridge's
answers while it runs:

  {"POST /api": [reply, reply, ...],   # a sequence; the last reply repeats
   "GET /path": reply}
  reply = {"status": 200, "body": "text"}
        | {"status": 200, "repeat": "x", "count": 3000000}   # a huge body
        | {"mode": "hang"}                                    # never answers
        | {"mode": "drip"}                                    # one byte a second, for ever
  a reply may add "delay_ms" before it is sent, "headers" ({"Name": "value"};
  a Content-Type there replaces the default application/json),
  and "cut": n to send only the first n bytes of the body it announced, then close.
  For downloads a reply may also have:
    "body_file": path       the body is that file's bytes
    "length": false         no Content-Length: the end of the body is the end
                            of the connection (closed cleanly, TLS close_notify)
    "chunked": true         chunked transfer coding instead of a length; with
                            "cut" the final empty chunk never comes
    "chunk": n, "chunk_delay_ms": t   sent n bytes at a time, t ms apart
    "reset": true           the connection ends with a TCP reset after the
                            bytes that were sent

Every event is appended as one JSON line to the log file: "connection",
"handshake", "handshake-failed", and "request" with method, path, headers and
body. The port is written to the ready file once the socket listens.
"""

import argparse
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time

from double_common import load_script, log_event

sequence_lock = threading.Lock()
sequence_positions = {}


def pick_reply(script, key):
    entry = script.get(key)
    if entry is None:
        return {"status": 404, "body": '{"errors":[{"description":"resource not found"}]}'}
    if isinstance(entry, list):
        with sequence_lock:
            pos = sequence_positions.get(key, 0)
            sequence_positions[key] = pos + 1
        return entry[min(pos, len(entry) - 1)]
    return entry


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
        if len(data) > 65536:
            return None
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    method, path, _ = (lines[0].split(" ") + ["", "", ""])[:3]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0") or 0)
    while len(rest) < length:
        chunk = conn.recv(4096)
        if not chunk:
            break
        rest += chunk
    return {"method": method, "path": path, "headers": headers,
            "header_lines": lines[1:], "body": rest[:length].decode("utf-8", "replace")}


def serve_connection(conn, args):
    log_event(args.log, {"event": "connection"})
    try:
        if args.mode == "silent":
            while conn.recv(4096):
                pass
            return
        if args.mode == "refusetls":
            if conn.recv(4096):
                # alert record: content type 21, TLS 1.2, length 2, fatal (2), handshake_failure (40)
                conn.sendall(bytes([21, 3, 3, 0, 2, 2, 40]))
            return
        if args.mode == "tls":
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(args.cert, args.key)
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError) as e:
                log_event(args.log, {"event": "handshake-failed", "reason": str(e)})
                return
            log_event(args.log, {"event": "handshake"})
        request = read_request(conn)
        if request is None:
            return
        request["event"] = "request"
        request["t"] = time.time()
        log_event(args.log, request)
        reply = pick_reply(load_script(args.script), request["method"] + " " + request["path"])
        mode = reply.get("mode")
        if mode == "hang":
            while conn.recv(4096):
                pass
            return
        time.sleep(float(reply.get("delay_ms", 0)) / 1000.0)
        status = int(reply.get("status", 200))
        if mode == "drip":
            conn.sendall(("HTTP/1.1 %d OK\r\nContent-Type: application/json\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n" % status).encode())
            while True:
                conn.sendall(b"1\r\n \r\n")
                time.sleep(1.0)
        if "repeat" in reply:
            body = (reply["repeat"] * int(reply.get("count", 1))).encode("utf-8")
        elif "body_file" in reply:
            with open(reply["body_file"], "rb") as f:
                body = f.read()
        else:
            body = reply.get("body", "").encode("utf-8")
        chunked = bool(reply.get("chunked", False))
        framing = ""
        if chunked:
            framing = "Transfer-Encoding: chunked\r\n"
        elif reply.get("length", True):
            framing = "Content-Length: %d\r\n" % len(body)
        extra = "".join("%s: %s\r\n" % (k, v) for k, v in reply.get("headers", {}).items())
        if not any(k.lower() == "content-type" for k in reply.get("headers", {})):
            extra = "Content-Type: application/json\r\n" + extra
        head = "HTTP/1.1 %d Status\r\n%s%sConnection: close\r\n\r\n" % (status, framing, extra)
        cut = reply.get("cut")
        if cut is not None:
            body = body[:int(cut)]
        step = int(reply.get("chunk", 0)) or max(1, len(body))
        pause = float(reply.get("chunk_delay_ms", 0)) / 1000.0
        conn.sendall(head.encode())
        for start in range(0, len(body), step):
            piece = body[start:start + step]
            conn.sendall((b"%x\r\n" % len(piece)) + piece + b"\r\n" if chunked else piece)
            if pause:
                time.sleep(pause)
        if chunked and cut is None:
            conn.sendall(b"0\r\n\r\n")
        if reply.get("reset"):
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif not reply.get("length", True) and cut is None and args.mode == "tls":
            conn.settimeout(5)
            conn.unwrap()
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["tls", "plain", "silent", "refusetls"], required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.host, args.port))
    server.listen(16)
    tmp = args.ready + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.getsockname()[1]))
    os.replace(tmp, args.ready)

    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve_connection, args=(conn, args), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
