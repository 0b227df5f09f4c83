#!/usr/bin/python3
"""`adb` for the program under test: Debian's adb 29 has no `pair`, so this does what newer clients do
for `adb pair HOST:PORT CODE` (ask the server "host:pair:CODE:HOST:PORT" and print its answer) and
hands every other command to /usr/bin/adb unchanged.
"""
import os
import socket
import sys

REAL_ADB = "/usr/bin/adb"
DEFAULT_SERVER_PORT = 5037
OPTIONS_WITH_VALUE = {"-s", "-t", "-P", "-H", "-L"}
TIMEOUT_SECONDS = 20


def command_index(args):
    """Where the command starts after adb's global options; len(args) when there is none."""
    i = 0
    while i < len(args) and args[i].startswith("-"):
        i += 2 if args[i] in OPTIONS_WITH_VALUE else 1
    return i


def server_port(options):
    for i, option in enumerate(options[:-1]):
        if option == "-P":
            return int(options[i + 1])
    return int(os.environ.get("ANDROID_ADB_SERVER_PORT") or DEFAULT_SERVER_PORT)


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("the adb server closed the connection")
        data += chunk
    return data


def query(port, request):
    """(True, answer) on OKAY, (False, message) on FAIL."""
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_SECONDS) as sock:
        body = request.encode()
        sock.sendall(b"%04x" % len(body) + body)
        status = read_exact(sock, 4)
        text = read_exact(sock, int(read_exact(sock, 4), 16)).decode("utf-8", "replace")
        return status == b"OKAY", text


def pair(port, address, code):
    try:
        # As the real client does, the server's version is checked before the request.
        query(port, "host:version")
        ok, text = query(port, f"host:pair:{code}:{address}")
    except (OSError, ValueError) as error:
        print(f"error: cannot reach the adb server on port {port}: {error}", file=sys.stderr)
        return 1
    if not ok:
        print(f"error: {text}", file=sys.stderr)
        return 1
    print(text)
    return 0


def main(args):
    at = command_index(args)
    if at < len(args) and args[at] == "pair":
        rest = args[at + 1:]
        if len(rest) != 2:
            print("usage: adb pair HOST[:PORT] PAIRING_CODE", file=sys.stderr)
            return 1
        return pair(server_port(args[:at]), rest[0], rest[1])
    os.execv(REAL_ADB, ["adb", *args])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
