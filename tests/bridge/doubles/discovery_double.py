#!/usr/bin/env python3
"""mDNS and SSDP responders that act like Hue bridges, for tests on loopback.

  --protocol mdns: answers DNS-SD queries for "_hue._tcp.local" from the script
    {"bridges": [{"instance": "Hue Bridge - 1A2B3C", "host": "ecb5fa1a2b3c.local",
                  "ip": "192.168.1.10", "port": 443,
                  "browse": ["ptr", "srv", "a"],  # records sent with the browse answer
                  "resolve": true,                # answers SRV and A queries later on
                  "delay_ms": 0, "repeat": 1}],
     "extra": [{"hex": "...", "delay_ms": 0}]}     # raw packets sent after each browse
  --protocol ssdp: answers every M-SEARCH with the script's replies
    {"replies": [{"text": "HTTP/1.1 200 OK\\r\\n...", "delay_ms": 0, "repeat": 1}]}
    (a reply may give raw bytes as "hex" in place of "text")

Each datagram received is logged as one JSON line ({"event": "query"} with the
questions, or {"event": "search"} with the text). The bound port is written to
the ready file. With --group the socket joins that multicast group on loopback.
"""

import argparse
import json
import os
import socket
import struct
import sys
import threading

from double_common import load_script, log_event


def encode_name(name):
    out = b""
    for label in name.split("."):
        raw = label.encode("utf-8")
        out += bytes([len(raw)]) + raw
    return out + b"\x00"


def read_name(data, pos):
    labels = []
    jumped = False
    end = pos
    for _ in range(64):
        length = data[pos]
        if length & 0xC0 == 0xC0:
            if not jumped:
                end = pos + 2
            pos = ((length & 0x3F) << 8) | data[pos + 1]
            jumped = True
            continue
        if length == 0:
            if not jumped:
                end = pos + 1
            return ".".join(labels), end
        labels.append(data[pos + 1:pos + 1 + length].decode("utf-8", "replace"))
        pos += 1 + length
    raise ValueError("name loop")


def record(name, rtype, rdata, ttl=120):
    return encode_name(name) + struct.pack(">HHIH", rtype, 0x8001, ttl, len(rdata)) + rdata


def ptr(name, target):
    return record(name, 12, encode_name(target))


def srv(name, target, port):
    return record(name, 33, struct.pack(">HHH", 0, 0, port) + encode_name(target))


def a(name, ip):
    return record(name, 1, socket.inet_aton(ip))


def txt(name):
    return record(name, 16, b"\x0fbridgeid=abcdef")


def message(qid, answers, additionals):
    return struct.pack(">HHHHHH", qid, 0x8400, 0, len(answers), 0, len(additionals)) \
        + b"".join(answers) + b"".join(additionals)


def send_later(sock, packet, address, delay_ms):
    def send():
        try:
            sock.sendto(packet, address)
        except OSError:
            pass
    if delay_ms > 0:
        threading.Timer(delay_ms / 1000.0, send).start()
    else:
        send()


def answer_mdns(sock, data, sender, args):
    qid, _, qdcount = struct.unpack(">HHH", data[:6])
    pos = 12
    questions = []
    for _ in range(qdcount):
        name, pos = read_name(data, pos)
        qtype, _ = struct.unpack(">HH", data[pos:pos + 4])
        pos += 4
        questions.append([name, qtype])
    log_event(args.log, {"event": "query", "id": qid, "questions": questions})

    script = load_script(args.script)
    service = "_hue._tcp.local"
    for qname, qtype in questions:
        if qtype == 12 and qname.lower() == service:
            for bridge in script.get("bridges", []):
                full = bridge["instance"] + "." + service
                parts = bridge.get("browse", ["ptr", "srv", "a"])
                answers = [ptr(service, full)] if "ptr" in parts else []
                extra = []
                if "srv" in parts:
                    extra.append(srv(full, bridge["host"], bridge.get("port", 443)))
                extra.append(txt(full))
                if "a" in parts:
                    extra.append(a(bridge["host"], bridge["ip"]))
                packet = message(qid, answers, extra)
                for _ in range(int(bridge.get("repeat", 1))):
                    send_later(sock, packet, sender, int(bridge.get("delay_ms", 0)))
            for raw in script.get("extra", []):
                send_later(sock, bytes.fromhex(raw["hex"]), sender, int(raw.get("delay_ms", 0)))
        for bridge in script.get("bridges", []):
            if not bridge.get("resolve", True):
                continue
            full = bridge["instance"] + "." + service
            if qtype == 33 and qname.lower() == full.lower():
                send_later(sock, message(qid, [srv(full, bridge["host"], bridge.get("port", 443))],
                                         [a(bridge["host"], bridge["ip"])]), sender, 0)
            elif qtype == 1 and qname.lower() == bridge["host"].lower():
                send_later(sock, message(qid, [a(bridge["host"], bridge["ip"])], []), sender, 0)


def answer_ssdp(sock, data, sender, args):
    log_event(args.log, {"event": "search", "text": data.decode("latin-1")})
    for reply in load_script(args.script).get("replies", []):
        packet = bytes.fromhex(reply["hex"]) if "hex" in reply else reply["text"].encode("utf-8")
        for _ in range(int(reply.get("repeat", 1))):
            send_later(sock, packet, sender, int(reply.get("delay_ms", 0)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--protocol", choices=["mdns", "ssdp"], required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--group")
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if args.group:
        sock.bind(("0.0.0.0", args.port))
        membership = socket.inet_aton(args.group) + socket.inet_aton("127.0.0.1")
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    else:
        sock.bind((args.host, args.port))

    tmp = args.ready + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(sock.getsockname()[1]))
    os.replace(tmp, args.ready)

    handler = answer_mdns if args.protocol == "mdns" else answer_ssdp
    while True:
        data, sender = sock.recvfrom(65536)
        try:
            handler(sock, data, sender, args)
        except (ValueError, IndexError, struct.error, KeyError) as e:
            log_event(args.log, {"event": "bad-datagram", "reason": str(e)})


if __name__ == "__main__":
    sys.exit(main())
