"""Framing of adb's smart-socket host protocol and of the sync protocol that runs inside it."""
import socket
import struct

MAX_REQUEST_BYTES = 64 * 1024


class PeerClosed(Exception):
    """The client went away in the middle of a message."""


def read_exact(sock: socket.socket, count: int) -> bytes:
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise PeerClosed(f"closed after {len(data)} of {count} bytes")
        data += chunk
    return bytes(data)


def read_request(sock: socket.socket) -> str:
    """One request: four hex digits of length, then the text."""
    header = read_exact(sock, 4)
    try:
        length = int(header, 16)
    except ValueError as error:
        raise PeerClosed(f"bad length prefix {header!r}") from error
    if length > MAX_REQUEST_BYTES:
        raise PeerClosed(f"request of {length} bytes")
    return read_exact(sock, length).decode("utf-8", "replace")


def prefixed(text: str | bytes) -> bytes:
    body = text.encode() if isinstance(text, str) else text
    return b"%04x" % len(body) + body


def okay(text: str | None = None) -> bytes:
    return b"OKAY" if text is None else b"OKAY" + prefixed(text)


def fail(message: str) -> bytes:
    return b"FAIL" + prefixed(message)


# Sync protocol: every message starts with a four-letter id and a little-endian 32-bit word.
SYNC_DATA_MAX = 64 * 1024
STAT_V2_FORMAT = "<IQQIIIIQqqq"  # error, dev, ino, mode, nlink, uid, gid, size, atime, mtime, ctime


def read_sync_header(sock: socket.socket) -> tuple[bytes, int]:
    header = read_exact(sock, 8)
    return header[:4], struct.unpack("<I", header[4:])[0]


def sync_message(command: bytes, payload: bytes = b"") -> bytes:
    return command + struct.pack("<I", len(payload)) + payload


def sync_word(command: bytes, value: int) -> bytes:
    return command + struct.pack("<I", value)
