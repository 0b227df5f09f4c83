"""Port forwards as adb's server keeps them: a listener on 127.0.0.1 per local port, each accepted
connection piped to what the device's scenario puts behind the remote socket."""
import select
import socket
import threading
from dataclasses import dataclass, field

POLL_SECONDS = 0.2
CONNECT_SECONDS = 5
JOIN_SECONDS = 5
CHUNK = 65536


@dataclass
class Forward:
    serial: str
    local: str
    remote: str
    listener: socket.socket
    closed: threading.Event = field(default_factory=threading.Event)
    threads: list = field(default_factory=list)


class ForwardTable:
    """Forwards of every device, in the order they were made. `resolve(serial, remote)` gives the
    (host, port) behind a device socket at connection time, or None when nothing listens there."""

    def __init__(self, resolve, stopping: threading.Event):
        self._resolve = resolve
        self._stopping = stopping
        self._lock = threading.Lock()
        self._forwards: list[Forward] = []

    def add(self, serial: str, local: str, remote: str, rebind: bool) -> tuple[str | None, int | None]:
        """(error, resolved port): the port is given for "tcp:0", as the real server answers it."""
        kind, _, value = local.partition(":")
        if kind != "tcp" or not value.isdigit() or int(value) > 65535:
            return f"cannot bind listener: unsupported local socket '{local}'", None
        with self._lock:
            existing = next((f for f in self._forwards if f.local == local), None)
            if existing is not None:
                if not rebind:
                    return "cannot rebind existing socket", None
                existing.serial, existing.remote = serial, remote
                return None, None
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                listener.bind(("127.0.0.1", int(value)))
                listener.listen(16)
            except OSError as error:
                listener.close()
                return f"cannot bind listener: {error.strerror or error}", None
            listener.settimeout(POLL_SECONDS)
            port = listener.getsockname()[1]
            forward = Forward(serial, f"tcp:{port}", remote, listener)
            self._forwards.append(forward)
        thread = threading.Thread(target=self._accept_loop, args=(forward,), name="fake-adb-forward", daemon=True)
        forward.threads.append(thread)
        thread.start()
        return None, port if value == "0" else None

    def remove(self, local: str) -> str | None:
        with self._lock:
            forward = next((f for f in self._forwards if f.local == local), None)
            if forward is None:
                return f"listener '{local}' not found"
            self._forwards.remove(forward)
        self._close(forward)
        return None

    def remove_all(self, serial: str | None = None) -> None:
        with self._lock:
            gone = [f for f in self._forwards if serial is None or f.serial == serial]
            self._forwards = [f for f in self._forwards if f not in gone]
        for forward in gone:
            self._close(forward)

    def listing(self) -> str:
        with self._lock:
            return "".join(f"{f.serial} {f.local} {f.remote}\n" for f in self._forwards)

    def _close(self, forward: Forward) -> None:
        forward.closed.set()
        current = threading.current_thread()
        for thread in list(forward.threads):
            if thread is not current:
                thread.join(JOIN_SECONDS)
        forward.listener.close()

    def _ended(self, forward: Forward) -> bool:
        return forward.closed.is_set() or self._stopping.is_set()

    def _accept_loop(self, forward: Forward) -> None:
        while not self._ended(forward):
            try:
                client, _ = forward.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            client.settimeout(CONNECT_SECONDS)  # bounds a write to a reader that stopped reading
            thread = threading.Thread(target=self._pipe, args=(forward, client), name="fake-adb-forward-pipe",
                                      daemon=True)
            forward.threads.append(thread)
            thread.start()

    def _pipe(self, forward: Forward, client: socket.socket) -> None:
        """Like a phone whose socket has nobody behind it, a stale target takes the connection and hangs up."""
        upstream = None
        try:
            address = self._resolve(forward.serial, forward.remote)
            if address is None:
                return
            upstream = socket.create_connection(address, timeout=CONNECT_SECONDS)
            _relay(client, upstream, lambda: self._ended(forward))
        except OSError:
            pass
        finally:
            for sock in (client, upstream):
                if sock is not None:
                    sock.close()


def _relay(a: socket.socket, b: socket.socket, ended) -> None:
    """Copies both ways until one side closes (its end is passed on) and the other follows, or `ended()`."""
    peers = {a: b, b: a}
    open_reads = {a, b}
    while open_reads and not ended():
        readable, _, _ = select.select(list(open_reads), [], [], POLL_SECONDS)
        for sock in readable:
            data = sock.recv(CHUNK)
            if data:
                peers[sock].sendall(data)
                continue
            open_reads.discard(sock)
            try:
                peers[sock].shutdown(socket.SHUT_WR)
            except OSError:
                pass
