"""A phone's wireless-debugging pairing service as mDNS shows it, on loopback.

The responder shares 224.0.0.251:5353 with the program's querier (both set SO_REUSEPORT) and
multicasts through lo, which the namespace must let carry multicast:
`ip link set lo multicast on` and `ip route add 224.0.0.0/4 dev lo` (see enable_loopback_multicast).

Until the phone "scans" the QR code it only listens, and keeps the questions it heard; announce()
multicasts the service at once (as a phone does when it registers one) and from then on every
question about it is answered with the PTR record and the SRV, TXT and A (or AAAA) records beside it.
"""
import socket
import struct
import subprocess
import threading

GROUP = "224.0.0.251"
PORT = 5353
LOOPBACK = "127.0.0.1"
TYPE_A, TYPE_PTR, TYPE_TXT, TYPE_AAAA, TYPE_SRV, TYPE_ANY = 1, 12, 16, 28, 33, 255
CLASS_IN, CACHE_FLUSH = 1, 0x8000
RESPONSE_FLAGS = 0x8400  # a response, authoritative
POLL_SECONDS = 0.2
JOIN_SECONDS = 5
MAX_POINTER_JUMPS = 32


def enable_loopback_multicast():
    """Lets lo carry the mDNS group; call inside the private network namespace only."""
    for command in (["ip", "link", "set", "lo", "multicast", "on"], ["ip", "route", "add", "224.0.0.0/4", "dev", "lo"]):
        result = subprocess.run(command, capture_output=True, text=True, timeout=10)
        if result.returncode != 0 and "File exists" not in result.stderr:
            raise RuntimeError(f"{' '.join(command)}: {result.stderr.strip()}")


def encode_name(name: str) -> bytes:
    out = bytearray()
    for label in name.rstrip(".").split("."):
        data = label.encode()
        out += bytes([len(data)]) + data
    return bytes(out + b"\0")


def read_name(message: bytes, offset: int) -> tuple[str, int]:
    """The name at offset (compression pointers followed) and the offset after it in place."""
    labels, end, jumps = [], None, 0
    while True:
        if offset >= len(message):
            raise ValueError("name runs past the message")
        length = message[offset]
        if length & 0xC0 == 0xC0:
            if jumps == MAX_POINTER_JUMPS or offset + 1 >= len(message):
                raise ValueError("bad compression pointer")
            jumps += 1
            end = offset + 2 if end is None else end
            offset = ((length & 0x3F) << 8) | message[offset + 1]
        elif length == 0:
            return ".".join(labels) + ".", offset + 1 if end is None else end
        else:
            labels.append(message[offset + 1:offset + 1 + length].decode("utf-8", "replace"))
            offset += 1 + length


def parse_questions(message: bytes) -> tuple[int, list]:
    """(flags, [(name, type)]) of a DNS message."""
    if len(message) < 12:
        raise ValueError("shorter than a DNS header")
    _id, flags, count = struct.unpack_from("!HHH", message)
    questions, offset = [], 12
    for _ in range(count):
        name, offset = read_name(message, offset)
        if offset + 4 > len(message):
            raise ValueError("question runs past the message")
        questions.append((name, struct.unpack_from("!H", message, offset)[0]))
        offset += 4
    return flags, questions


def record(name: str, kind: int, ttl: int, data: bytes, flush: bool = True) -> bytes:
    klass = CLASS_IN | (CACHE_FLUSH if flush else 0)
    return encode_name(name) + struct.pack("!HHIH", kind, klass, ttl, len(data)) + data


class PairingService:
    """The records of one pairing service: instance, host, its address (IPv4 or IPv6) and the port the
    phone pairs on."""

    def __init__(self, instance: str, service_type: str, host: str, address: str, port: int, txt=("v=1",)):
        self.instance = f"{instance}.{service_type}"
        self.service_type = service_type
        self.host = host
        self.address = address
        self.port = port
        self.txt = txt
        ipv6 = ":" in address
        self.family = socket.AF_INET6 if ipv6 else socket.AF_INET
        self.address_type = TYPE_AAAA if ipv6 else TYPE_A

    def response(self) -> bytes:
        answers = [record(self.service_type, TYPE_PTR, 4500, encode_name(self.instance), flush=False)]
        additional = [
            record(self.instance, TYPE_SRV, 120, struct.pack("!HHH", 0, 0, self.port) + encode_name(self.host)),
            record(self.instance, TYPE_TXT, 4500, b"".join(bytes([len(t)]) + t.encode() for t in self.txt)),
            record(self.host, self.address_type, 120, socket.inet_pton(self.family, self.address)),
        ]
        header = struct.pack("!HHHHHH", 0, RESPONSE_FLAGS, 0, len(answers), 0, len(additional))
        return header + b"".join(answers) + b"".join(additional)

    def concerns(self, name: str, kind: int) -> bool:
        asked = name.lower()
        return ((asked == self.service_type.lower() and kind in (TYPE_PTR, TYPE_ANY))
                or (asked == self.instance.lower() and kind in (TYPE_SRV, TYPE_TXT, TYPE_ANY))
                or (asked == self.host.lower() and kind in (self.address_type, TYPE_ANY)))


class MdnsResponder:
    def __init__(self, service: PairingService):
        self.service = service
        self.questions: list = []  # (name, type) in the order heard
        self._answering = threading.Event()
        self._stopping = threading.Event()
        self._lock = threading.Lock()
        self._sock = None
        self._thread = None

    def start(self) -> "MdnsResponder":
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        sock.bind(("", PORT))
        membership = socket.inet_aton(GROUP) + socket.inet_aton(LOOPBACK)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(LOOPBACK))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
        sock.settimeout(POLL_SECONDS)
        self._sock = sock
        self._thread = threading.Thread(target=self._serve, name="mdns-responder", daemon=True)
        self._thread.start()
        return self

    def announce(self) -> None:
        """The phone scanned the QR code: its service appears and is answered from now on."""
        self._answering.set()
        self._sock.sendto(self.service.response(), (GROUP, PORT))

    def heard(self) -> list:
        with self._lock:
            return list(self.questions)

    def stop(self) -> None:
        self._stopping.set()
        if self._thread is not None:
            self._thread.join(JOIN_SECONDS)
        if self._sock is not None:
            self._sock.close()

    def _serve(self) -> None:
        while not self._stopping.is_set():
            try:
                message, _sender = self._sock.recvfrom(9000)
            except socket.timeout:
                continue
            except OSError:
                return
            try:
                flags, questions = parse_questions(message)
            except ValueError:
                continue
            if flags & 0x8000:
                continue  # a response, our own among them
            with self._lock:
                self.questions.extend(questions)
            if self._answering.is_set() and any(self.service.concerns(n, t) for n, t in questions):
                self._sock.sendto(self.service.response(), (GROUP, PORT))
