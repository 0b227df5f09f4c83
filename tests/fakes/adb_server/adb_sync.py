"""The phone's file service ("sync:"): stat, list, pull and push over the device's files."""
import errno
import os
import socket
import struct

from adb_scenario import Device
from adb_wire import (STAT_V2_FORMAT, SYNC_DATA_MAX, PeerClosed, read_exact, read_sync_header, sync_message,
                      sync_word)

MAX_PATH_BYTES = 1024
FILE_MODE = 0o100644
DIRECTORY_MODE = 0o040771
FILE_TIME = 1_700_000_000
PATH_COMMANDS = (b"STAT", b"STA2", b"LST2", b"LIST", b"LIS2", b"RECV", b"SEND")


def serve(sock: socket.socket, device: Device, lock, record) -> None:
    """Answers sync requests until QUIT. `record(command, path)` logs each; `lock` guards the device."""
    while True:
        command, length = read_sync_header(sock)
        if command == b"QUIT":
            record("QUIT", None)
            return
        if command not in PATH_COMMANDS or length > MAX_PATH_BYTES:
            record(command.decode("latin-1"), None)
            sock.sendall(sync_message(b"FAIL", f"unknown sync command {command!r}".encode()))
            return
        path = read_exact(sock, length).decode("utf-8", "replace")
        record(command.decode(), path)
        if command == b"SEND":
            _receive_file(sock, device, lock, path)
            continue
        with lock:
            answer = _answer(command, device, path)
        sock.sendall(answer)


def _answer(command: bytes, device: Device, path: str) -> bytes:
    size, mode = _stat(device, path)
    if command == b"STAT":
        return b"STAT" + struct.pack("<III", mode, size & 0xFFFFFFFF, FILE_TIME if mode else 0)
    if command in (b"STA2", b"LST2"):
        error = 0 if mode else errno.ENOENT
        return command + struct.pack(STAT_V2_FORMAT, error, 0, 0, mode, 1 if mode else 0, 0, 0, size,
                                     *((FILE_TIME,) * 3 if mode else (0, 0, 0)))
    if command in (b"LIST", b"LIS2"):
        return _listing(command, device, path)
    if mode == FILE_MODE:
        data = device.files[path]
        chunks = [sync_message(b"DATA", data[i:i + SYNC_DATA_MAX]) for i in range(0, len(data), SYNC_DATA_MAX)]
        return b"".join(chunks) + sync_word(b"DONE", 0)
    reason = os.strerror(errno.EISDIR if mode else errno.ENOENT)
    return sync_message(b"FAIL", f"open failed: {reason}".encode())


def _stat(device: Device, path: str) -> tuple[int, int]:
    if path in device.files:
        return len(device.files[path]), FILE_MODE
    if _children(device, path):
        return 4096, DIRECTORY_MODE
    return 0, 0


def _children(device: Device, path: str) -> dict:
    """Direct entries below a directory: name -> (size, mode). Directories exist only through their files."""
    prefix = path.rstrip("/") + "/"
    entries = {}
    for file_path, data in device.files.items():
        if file_path.startswith(prefix):
            name, below, _ = file_path[len(prefix):].partition("/")
            entries[name] = (4096, DIRECTORY_MODE) if below else (len(data), FILE_MODE)
    return entries


def _listing(command: bytes, device: Device, path: str) -> bytes:
    out = bytearray()
    for name, (size, mode) in sorted(_children(device, path).items()):
        encoded = name.encode()
        if command == b"LIST":
            out += b"DENT" + struct.pack("<IIII", mode, size, FILE_TIME, len(encoded)) + encoded
        else:
            out += b"DNT2" + struct.pack(STAT_V2_FORMAT + "I", 0, 0, 0, mode, 1, 0, 0, size, FILE_TIME,
                                         FILE_TIME, FILE_TIME, len(encoded)) + encoded
    done_size = 16 if command == b"LIST" else struct.calcsize(STAT_V2_FORMAT + "I")
    return bytes(out) + b"DONE" + bytes(done_size)


def _receive_file(sock: socket.socket, device: Device, lock, path_and_mode: str) -> None:
    path = path_and_mode.rpartition(",")[0] or path_and_mode
    data = bytearray()
    while True:
        command, length = read_sync_header(sock)
        if command == b"DONE":
            break
        if command != b"DATA" or length > SYNC_DATA_MAX:
            raise PeerClosed(f"unexpected {command!r} while receiving {path}")
        data += read_exact(sock, length)
    with lock:
        device.files[path] = bytes(data)
    sock.sendall(sync_word(b"OKAY", 0))
