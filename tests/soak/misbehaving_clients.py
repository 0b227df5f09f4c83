#!/usr/bin/env python3
"""Clients that misbehave towards the proxy, for the proxy soak (proxy_soak.sh).

    misbehaving_clients.py --proxy HOST:PORT --plain-upstream HOST:PORT --tls-upstream HOST:PORT
                           --ca FILE --seconds S --request-timeout S [--threads N] [--pause-ms MS]

For S seconds, N threads take kinds of misbehaviour in turn (reset mid-body, stall, garbage, an
oversized header, a close during the TLS handshake; over plain HTTP, intercepted HTTP/1.1 and
intercepted HTTP/2) and try each against the proxy. Each try counts as "reached" only when the proxy
showed it got that far: it answered a good request first on the same connection, sent "100 Continue",
closed a stalled connection by its own deadline, reset a stalled stream, answered a PING after a reset,
or began its side of a TLS handshake. Anything else the proxy did is counted as "other" with the first
reason. The good requests ask for /soak?c=SEQUENCE&n=0, as the load clients do, so that their captured
entries are checked with theirs.

Prints one JSON line: {"answered": A, "failed_good": F, "kinds": {KIND: {"tried", "reached", "other",
"first_other"}}}. Every loop is bounded in time and count; every socket operation has a time limit.
"""
import argparse
import itertools
import json
import os
import socket
import ssl
import struct
import threading
import time

MAX_TRIES_PER_THREAD = 5000
STEP_LIMIT_S = 15  # no single socket operation waits longer
STALL_HEAD_S = 2  # how long a stalled request head is held before the client gives up
OVERSIZED_HEADER_BYTES = 100 * 1024  # past the proxy's 64 KiB limit on a request head
H2_PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
H2_DATA, H2_HEADERS, H2_RST_STREAM, H2_SETTINGS, H2_PING, H2_GOAWAY, H2_CONTINUATION = 0, 1, 3, 4, 6, 7, 9
H2_END_STREAM, H2_ACK, H2_END_HEADERS = 0x1, 0x1, 0x4
H2_CANCEL = 0x8


class Other(Exception):
    """The proxy did something other than what the kind waits for."""


def split_host_port(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


class Proxy:
    """Where the proxy and the upstreams are, and how to reach them through the proxy."""

    def __init__(self, args):
        self.address = split_host_port(args.proxy)
        self.plain_upstream = args.plain_upstream
        self.tls_upstream = args.tls_upstream
        self.tls_host = split_host_port(args.tls_upstream)[0]
        self.request_timeout = args.request_timeout
        self.http1 = ssl.create_default_context(cafile=args.ca)
        self.http1.set_alpn_protocols(["http/1.1"])
        self.http2 = ssl.create_default_context(cafile=args.ca)
        self.http2.set_alpn_protocols(["h2"])

    def connect(self):
        sock = socket.create_connection(self.address, timeout=STEP_LIMIT_S)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock

    def tunnel(self):
        """A connection on which the proxy has answered CONNECT to the TLS upstream with 200."""
        sock = self.connect()
        authority = self.tls_upstream
        sock.sendall(f"CONNECT {authority} HTTP/1.1\r\nHost: {authority}\r\n\r\n".encode())
        head = read_head(sock)
        if not head.startswith((b"HTTP/1.1 200", b"HTTP/1.0 200")):
            sock.close()
            raise Other("CONNECT answered " + head[:40].decode("latin-1"))
        return sock

    def tls(self, context=None):
        """An intercepted TLS connection through the proxy."""
        sock = self.tunnel()
        return (context or self.http1).wrap_socket(sock, server_hostname=self.tls_host)


def read_head(sock):
    """Reads up to the end of a message head, byte by byte so nothing after it is taken."""
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        byte = sock.recv(1)
        if not byte:
            raise Other("connection closed before a whole answer head")
        head += byte
        if len(head) > 65536:
            raise Other("answer head too long")
    return head


def read_response(sock):
    """The status of one HTTP/1.1 response (its body read by Content-Length)."""
    head = read_head(sock)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while length > 0:
        chunk = sock.recv(min(length, 65536))
        if not chunk:
            raise Other("connection closed inside a response body")
        length -= len(chunk)
    return int(head[9:12])


def closed_by_peer(sock, limit_s):
    """True when the peer closes (or resets) within limit_s; whatever it sends before is read past."""
    deadline = time.monotonic() + limit_s
    try:
        while time.monotonic() < deadline:
            sock.settimeout(max(0.05, deadline - time.monotonic()))
            if not sock.recv(65536):
                return True
    except (ConnectionResetError, BrokenPipeError, ssl.SSLError):
        return True
    except (socket.timeout, TimeoutError):
        return False
    return False


def send_until_closed(sock, data):
    """Sends data; True when the peer already closed or reset the connection meanwhile."""
    try:
        sock.sendall(data)
    except (ConnectionResetError, BrokenPipeError, ssl.SSLError):
        return True
    return False


def reset(sock):
    """Closes with a TCP reset instead of an orderly close."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def garbage(size):
    """Random bytes whose first byte no HTTP method, TLS record or HTTP/2 preface starts with."""
    data = bytearray(os.urandom(size))
    data[0] = 0x01
    return bytes(data)


# HTTP/2 by hand: just enough framing and HPACK (literal fields, no Huffman) to misbehave precisely.
def hpack_int(value, prefix_bits, flags=0):
    top = (1 << prefix_bits) - 1
    if value < top:
        return bytes([flags | value])
    out = bytearray([flags | top])
    value -= top
    while value >= 128:
        out.append((value & 127) | 128)
        value >>= 7
    out.append(value)
    return bytes(out)


def hpack_block(fields):
    out = bytearray()
    for name, value in fields:
        out += b"\x00" + hpack_int(len(name), 7) + name + hpack_int(len(value), 7) + value
    return bytes(out)


class H2:
    def __init__(self, sock):
        self.sock = sock

    def send(self, kind, flags, stream, payload=b""):
        header = struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream)
        self.sock.sendall(header + payload)

    def read_exact(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def read_frame(self):
        header = self.read_exact(9)
        if header is None:
            return None
        length = int.from_bytes(header[:3], "big")
        payload = self.read_exact(length)
        if payload is None:
            return None
        return header[3], header[4], int.from_bytes(header[5:9], "big") & 0x7FFFFFFF, payload

    def wait_for(self, wanted, limit_s):
        """The first frame for which wanted(frame) holds; None when the connection closes first."""
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.05, deadline - time.monotonic()))
            frame = self.read_frame()
            if frame is None or wanted(frame):
                return frame
        raise Other("no answer in time")

    def request_head(self, authority, path, fields=(), end_stream=False):
        block = hpack_block(
            [(b":method", b"POST"), (b":scheme", b"https"), (b":authority", authority.encode()),
             (b":path", path.encode())] + list(fields))
        pieces = [block[i:i + 16384] for i in range(0, len(block), 16384)]
        for index, piece in enumerate(pieces):
            flags = H2_END_HEADERS if index == len(pieces) - 1 else 0
            if index == 0:
                self.send(H2_HEADERS, flags | (H2_END_STREAM if end_stream else 0), 1, piece)
            else:
                self.send(H2_CONTINUATION, flags, 1, piece)


def open_h2(proxy):
    """An intercepted HTTP/2 connection whose settings the proxy has sent and we acknowledged."""
    sock = proxy.tls(proxy.http2)
    if sock.selected_alpn_protocol() != "h2":
        sock.close()
        raise Other(f"ALPN gave {sock.selected_alpn_protocol()}")
    h2 = H2(sock)
    sock.sendall(H2_PREFACE)
    h2.send(H2_SETTINGS, 0, 0)
    if h2.wait_for(lambda f: f[0] == H2_SETTINGS and not f[1] & H2_ACK, STEP_LIMIT_S) is None:
        raise Other("closed before its settings")
    h2.send(H2_SETTINGS, H2_ACK, 0)
    return h2


class Kinds:
    """Each method is one kind of misbehaviour; it returns when the proxy reached the point the kind
    waits for and raises Other (or a socket error) otherwise."""

    def __init__(self, proxy, sequence_prefix):
        self.proxy = proxy
        self.sequence_prefix = sequence_prefix
        self.counter = itertools.count()
        self.lock = threading.Lock()
        self.answered = 0
        self.failed_good = 0

    def target(self, absolute, path):
        """A request target and Host: absolute for plain HTTP through the proxy, else for inside TLS."""
        if absolute:
            return f"http://{self.proxy.plain_upstream}{path}", self.proxy.plain_upstream
        return path, self.proxy.tls_upstream

    def good_request(self, sock, absolute):
        """One request the proxy must answer and capture, before the misbehaviour on that connection."""
        target, host = self.target(absolute, f"/soak?c={self.sequence_prefix}.{next(self.counter)}&n=0")
        sock.sendall(f"GET {target} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
        try:
            status = read_response(sock)
        except (Other, OSError):
            status = 0
        with self.lock:
            if status == 200:
                self.answered += 1
            else:
                self.failed_good += 1
        if status != 200:
            raise Other(f"a good request before the misbehaviour got status {status}")

    def post_until_continue(self, sock, absolute, path, length):
        """Sends a POST head asking for "100 Continue" and waits for the proxy's go-ahead."""
        target, host = self.target(absolute, path)
        sock.sendall(
            f"POST {target} HTTP/1.1\r\nHost: {host}\r\nContent-Length: {length}\r\n"
            "Content-Type: application/octet-stream\r\nExpect: 100-continue\r\n\r\n".encode())
        if not read_head(sock).startswith(b"HTTP/1.1 100"):
            raise Other("no 100 Continue")

    def reset_mid_body(self, sock, absolute):
        """After a good request, a POST whose body the client resets a sixteenth of the way in."""
        try:
            self.good_request(sock, absolute)
            self.post_until_continue(sock, absolute, "/misbehave/reset", 1 << 20)
            sock.sendall(os.urandom(64 * 1024))
        finally:
            reset(sock)

    def reset_mid_body_plain(self):
        self.reset_mid_body(self.proxy.connect(), True)

    def reset_mid_body_tls(self):
        self.reset_mid_body(self.proxy.tls(), False)

    def reset_mid_body_h2(self):
        h2 = open_h2(self.proxy)
        try:
            h2.request_head(self.proxy.tls_upstream, "/misbehave/reset",
                            [(b"content-length", str(1 << 20).encode())])
            h2.send(H2_DATA, 0, 1, os.urandom(16 * 1024))
            h2.send(H2_RST_STREAM, 0, 1, struct.pack(">I", H2_CANCEL))
            h2.send(H2_PING, 0, 0, b"soakping")
            ack = h2.wait_for(lambda f: f[0] == H2_PING and f[1] & H2_ACK, STEP_LIMIT_S)
            if ack is None:
                raise Other("closed instead of answering a PING after a reset stream")
        finally:
            reset(h2.sock)

    def stall_head_plain(self):
        sock = self.proxy.connect()
        try:
            self.good_request(sock, True)
            target, _ = self.target(True, "/misbehave/stall")
            sock.sendall(f"GET {target} HTTP/1.1\r\nHost: loc".encode())
            time.sleep(STALL_HEAD_S)
        finally:
            sock.close()

    def stall_body_plain(self):
        sock = self.proxy.connect()
        try:
            self.post_until_continue(sock, True, "/misbehave/stall", 1000)
            sock.sendall(b"x" * 10)
            if not closed_by_peer(sock, self.proxy.request_timeout + STEP_LIMIT_S):
                raise Other("a stalled body was not closed by the proxy's deadline")
        finally:
            sock.close()

    def stall_body_h2(self):
        h2 = open_h2(self.proxy)
        try:
            h2.request_head(self.proxy.tls_upstream, "/misbehave/stall", [(b"content-length", b"1000")])
            h2.send(H2_DATA, 0, 1, b"x" * 10)
            frame = h2.wait_for(lambda f: f[0] in (H2_RST_STREAM, H2_GOAWAY) or (f[0] == H2_HEADERS and f[2] == 1),
                                self.proxy.request_timeout + STEP_LIMIT_S)
            if frame is None or frame[0] != H2_RST_STREAM or frame[2] != 1:
                raise Other(f"a stalled stream got {frame and frame[0]} instead of a reset")
        finally:
            h2.sock.close()

    def stall_tls_handshake(self):
        sock = self.proxy.tunnel()
        try:
            if not closed_by_peer(sock, self.proxy.request_timeout + STEP_LIMIT_S):
                raise Other("a tunnel without a TLS hello was not closed by the proxy's deadline")
        finally:
            sock.close()

    def refused(self, sock, data, what, good_request_first=None):
        """Sends data the proxy must refuse by closing (or resetting) the connection, whatever it answers
        first; after a good request when good_request_first says over which kind of connection."""
        try:
            if good_request_first is not None:
                self.good_request(sock, good_request_first)
            if not send_until_closed(sock, data) and not closed_by_peer(sock, STEP_LIMIT_S):
                raise Other(f"{what} was not refused")
        finally:
            sock.close()

    def oversized_head(self, absolute):
        target, host = self.target(absolute, "/misbehave/oversized")
        return f"GET {target} HTTP/1.1\r\nHost: {host}\r\nX-Filler: {'a' * OVERSIZED_HEADER_BYTES}\r\n\r\n".encode()

    def garbage_plain(self):
        self.refused(self.proxy.connect(), garbage(4096) + b"\r\n\r\n", "garbage")

    def garbage_tls_hello(self):
        self.refused(self.proxy.tunnel(), garbage(4096), "garbage instead of a TLS hello")

    def garbage_after_tls(self):
        self.refused(self.proxy.tls(), garbage(4096) + b"\r\n\r\n", "garbage inside TLS", good_request_first=False)

    def garbage_h2(self):
        h2 = open_h2(self.proxy)
        try:
            # A frame header announcing more than the largest frame the proxy accepts, then noise.
            noise = b"\xff\xff\xff" + garbage(4096)
            if send_until_closed(h2.sock, noise):
                return
            h2.wait_for(lambda f: f[0] == H2_GOAWAY, STEP_LIMIT_S)
        finally:
            h2.sock.close()

    def oversized_header_plain(self):
        self.refused(self.proxy.connect(), self.oversized_head(True), "an oversized header", good_request_first=True)

    def oversized_header_tls(self):
        self.refused(self.proxy.tls(), self.oversized_head(False), "an oversized header", good_request_first=False)

    def oversized_header_h2(self):
        h2 = open_h2(self.proxy)
        try:
            try:
                h2.request_head(self.proxy.tls_upstream, "/misbehave/oversized",
                                [(b"x-filler", b"a" * OVERSIZED_HEADER_BYTES)], end_stream=True)
            except (ConnectionResetError, BrokenPipeError, ssl.SSLError):
                return
            frame = h2.wait_for(lambda f: f[0] in (H2_RST_STREAM, H2_GOAWAY) or (f[0] == H2_HEADERS and f[2] == 1),
                                STEP_LIMIT_S)
            if frame is not None and frame[0] == H2_HEADERS:
                raise Other("an oversized header was answered")
        finally:
            h2.sock.close()

    def close_during_tls_handshake(self):
        sock = self.proxy.tunnel()
        try:
            incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
            tls = self.proxy.http1.wrap_bio(incoming, outgoing, server_hostname=self.proxy.tls_host)
            try:
                tls.do_handshake()
            except ssl.SSLWantReadError:
                pass
            sock.sendall(outgoing.read())
            if not sock.recv(4096):
                raise Other("the proxy closed instead of answering a TLS hello")
        finally:
            reset(sock)


SLOW = {"stall_body_plain", "stall_body_h2", "stall_tls_handshake"}  # wait for the proxy's deadline
KINDS = [
    "reset_mid_body_plain", "reset_mid_body_tls", "reset_mid_body_h2", "stall_head_plain", "stall_body_plain",
    "stall_body_h2", "stall_tls_handshake", "garbage_plain", "garbage_tls_hello", "garbage_after_tls",
    "garbage_h2", "oversized_header_plain", "oversized_header_tls", "oversized_header_h2",
    "close_during_tls_handshake",
]


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.kinds = {kind: {"tried": 0, "reached": 0, "other": 0, "first_other": ""} for kind in KINDS}

    def add(self, kind, problem):
        with self.lock:
            entry = self.kinds[kind]
            entry["tried"] += 1
            if problem is None:
                entry["reached"] += 1
            else:
                entry["other"] += 1
                entry["first_other"] = entry["first_other"] or problem


def run_thread(kinds, tally, next_kind, deadline, pause_s, slow_s):
    for _ in range(MAX_TRIES_PER_THREAD):
        left = deadline - time.monotonic()
        if left <= 0:
            return
        kind = next_kind()
        if kind in SLOW and left < slow_s:
            continue  # it would outlast the run
        try:
            getattr(kinds, kind)()
            problem = None
        except Other as why:
            problem = str(why)
        except OSError as error:
            problem = f"{type(error).__name__}: {error}"
        tally.add(kind, problem)
        time.sleep(pause_s)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--proxy", required=True)
    parser.add_argument("--plain-upstream", required=True)
    parser.add_argument("--tls-upstream", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--request-timeout", type=float, required=True, help="the proxy's request_timeout_secs")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--pause-ms", type=int, default=100)
    args = parser.parse_args()
    if not 0 < args.seconds <= 600 or not 1 <= args.threads <= 64:
        parser.error("--seconds must be in (0, 600] and --threads in [1, 64]")

    proxy = Proxy(args)
    kinds = Kinds(proxy, f"bad.{os.getpid()}")
    tally = Tally()
    # The threads take the kinds in turn, so that every kind comes up early in a run.
    turns_lock = threading.Lock()
    turns = itertools.cycle(KINDS)

    def next_kind():
        with turns_lock:
            return next(turns)

    deadline = time.monotonic() + args.seconds
    slow_s = args.request_timeout + 1
    threads = [
        threading.Thread(target=run_thread, args=(kinds, tally, next_kind, deadline, args.pause_ms / 1000, slow_s))
        for _ in range(args.threads)
    ]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(json.dumps({"answered": kinds.answered, "failed_good": kinds.failed_good, "kinds": tally.kinds}))


if __name__ == "__main__":
    main()
