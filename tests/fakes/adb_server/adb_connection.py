"""One client connection: host requests, a switch to a device, then the device service on the same socket."""
import select
import socket
import struct

import adb_device_shell
import adb_sync
from adb_scenario import ScenarioError
from adb_state import SERVER_FEATURES, AdbState, LogcatStream
from adb_wire import fail, okay, prefixed, read_request

SERVER_VERSION = "0029"  # adb 1.0.41: any other answer makes the client replace the server
POLL_SECONDS = 0.2
SEND_TIMEOUT_SECONDS = 10
TRANSPORT_KINDS = ("any", "usb", "local")
FORWARD_COMMANDS = ("forward:", "killforward:", "killforward-all")


class KillRequested(Exception):
    """host:kill was answered; the server should stop."""


def serve(state: AdbState, sock: socket.socket) -> None:
    """Handles requests until the connection ends. Raises KillRequested after answering host:kill."""
    sock.settimeout(SEND_TIMEOUT_SECONDS)
    device = None
    while not state.stopping.is_set():
        request = read_request(sock)
        if device is None:
            device = _host_request(state, sock, request)
            if device is None:
                return
        else:
            _device_service(state, sock, device, request)
            return


# --- host requests ---------------------------------------------------------------------------------


def _host_request(state: AdbState, sock: socket.socket, request: str):
    """Answers one host request. Returns the device when the socket now belongs to it."""
    selector, command = _split_target(state, request)
    entry = {"request": request}
    if command is not None and command.startswith("pair:"):
        code, _, address = command[len("pair:"):].partition(":")
        entry.update(code=code, address=address)
    state.record(entry)
    if selector is None:
        sock.sendall(fail(f"unknown host service {request}"))
        return None
    if command == "version" and selector == ("any", None):
        sock.sendall(okay(SERVER_VERSION))
    elif command == "kill":
        sock.sendall(okay())
        raise KillRequested()
    elif command in ("devices", "devices-l"):
        sock.sendall(okay(state.listing(long=command == "devices-l")))
    elif command in ("track-devices", "track-devices-l"):
        _track_devices(state, sock, long=command == "track-devices-l")
    elif command == "host-features":
        sock.sendall(okay(",".join(SERVER_FEATURES)))
    elif command in ("features", "get-state", "get-serialno", "get-devpath"):
        device, error = state.acquire(*selector, any_state=command != "features")
        if device is None:
            sock.sendall(fail(error))
        else:
            sock.sendall(okay({"features": ",".join(device.features), "get-state": device.state,
                               "get-serialno": device.serial, "get-devpath": device.usb or "unknown"}[command]))
    elif command.startswith("pair:"):
        # Newer servers answer OKAY with the outcome in words, success or not.
        sock.sendall(okay(state.pair(entry["address"], entry["code"])))
    elif command.startswith("connect:"):
        sock.sendall(okay(_connect(state, command[len("connect:"):])))
    elif command.startswith("disconnect:"):
        sock.sendall(_disconnect(state, command[len("disconnect:"):]))
    elif command.startswith("wait-for-"):
        _wait_for(state, sock, selector, command[len("wait-for-"):])
    elif command == "list-forward":
        sock.sendall(okay(state.forwards.listing()))
    elif command.startswith(FORWARD_COMMANDS):
        device, error = state.acquire(*selector, any_state=False)
        sock.sendall(fail(error) if device is None else _forward(state, device, command))
    else:
        switch = _transport_switch(command)
        if switch is None:
            sock.sendall(fail(f"unknown host service {command}"))
            return None
        kind, value, sends_id = switch
        device, error = state.acquire(kind, value, any_state=False)
        if device is None:
            sock.sendall(fail(error))
            return None
        sock.sendall(okay() + (struct.pack("<Q", device.transport_id) if sends_id else b""))
        return device
    return None


def _split_target(state: AdbState, request: str):
    """"host:X", "host-serial:S:X", "host-transport-id:N:X", "host-usb:X", "host-local:X" -> (selector, X)."""
    for prefix, kind in (("host:", "any"), ("host-usb:", "usb"), ("host-local:", "local")):
        if request.startswith(prefix):
            return (kind, None), request[len(prefix):]
    if request.startswith("host-serial:"):
        rest = request[len("host-serial:"):]
        with state.changed:
            known = [d.serial for d in state.devices if rest.startswith(d.serial + ":")]
        # Serials of network devices hold a colon themselves, so prefer a serial the server knows.
        serial = max(known, key=len) if known else rest.rpartition(":")[0]
        return ("serial", serial), rest[len(serial) + 1:]
    if request.startswith("host-transport-id:"):
        number, _, command = request[len("host-transport-id:"):].partition(":")
        if number.isdigit():
            return ("transport_id", int(number)), command
    return None, request


def _transport_switch(command: str):
    """The transport requests as (kind, value, answers with the transport id), or None."""
    sends_id = command.startswith("tport:")
    rest = command[len("tport:"):] if sends_id else command
    if sends_id and rest.startswith("serial:"):
        return "serial", rest[len("serial:"):], True
    if not sends_id:
        if rest.startswith("transport:"):
            return "serial", rest[len("transport:"):], False
        rest = rest[len("transport-"):] if rest.startswith("transport-") else ""
    if rest.startswith("transport-id:") if sends_id else rest.startswith("id:"):
        number = rest.partition(":")[2]
        return ("transport_id", int(number), sends_id) if number.isdigit() else None
    if rest in TRANSPORT_KINDS:
        return rest, None, sends_id
    return None


def _connect(state: AdbState, address: str) -> str:
    serial = address if ":" in address else address + ":5555"
    if not address:
        return "empty address"
    with state.changed:
        if state.find(serial) is not None:
            return f"already connected to {serial}"
        spec = state.connectable.get(serial)
    if spec is None:
        return f"failed to connect to '{serial}': Connection refused"
    try:
        state.add_device({**spec, "serial": serial})
    except ScenarioError as error:
        return f"failed to connect to '{serial}': {error}"
    return f"connected to {serial}"


def _disconnect(state: AdbState, address: str) -> bytes:
    if not address:
        with state.changed:
            network = [d.serial for d in state.devices if ":" in d.serial]
        for serial in network:
            state.remove_device(serial)
        return okay("disconnected everything")
    serial = address if ":" in address else address + ":5555"
    if not state.remove_device(serial):
        return fail(f"no such device '{serial}'")
    return okay(f"disconnected {address}")


def _track_devices(state: AdbState, sock: socket.socket, long: bool) -> None:
    sock.sendall(okay())
    sent = None
    while not state.stopping.is_set():
        listing = state.listing(long)
        if listing != sent:
            sock.sendall(prefixed(listing))
            sent = listing
        with state.changed:
            state.changed.wait(POLL_SECONDS)
        if _peer_closed(sock):
            return


def _wait_for(state: AdbState, sock: socket.socket, selector, what: str) -> None:
    """wait-for-TRANSPORT-STATE: OKAY at once, a second OKAY when reached (FAIL after the scenario's limit)."""
    transport, _, wanted = what.partition("-")
    if transport not in TRANSPORT_KINDS or not wanted:
        sock.sendall(fail(f"unknown wait-for request {what}"))
        return
    kind, value = selector if selector[0] in ("serial", "transport_id") else (transport, None)
    sock.sendall(okay())

    def reached() -> bool:
        device, _ = state.acquire(kind, value, any_state=True)
        if wanted == "disconnect":
            return device is None
        return device is not None and (wanted == "any" or device.state == wanted)

    with state.changed:
        done = state.changed.wait_for(lambda: reached() or state.stopping.is_set(), state.wait_timeout)
    sock.sendall(okay() if done and not state.stopping.is_set() else fail("timeout expired while waiting for device"))


def _forward(state: AdbState, device, command: str) -> bytes:
    """forward:[norebind:]LOCAL;REMOTE, killforward:LOCAL, killforward-all. On the host the client reads
    two OKAYs (connect, then status), then the port chosen for tcp:0."""
    if command == "killforward-all":
        state.forwards.remove_all(device.serial)
        return okay() + okay()
    if command.startswith("killforward:"):
        error = state.forwards.remove(command[len("killforward:"):])
        return fail(error) if error else okay() + okay()
    spec = command[len("forward:"):]
    rebind = not spec.startswith("norebind:")
    local, separator, remote = spec[0 if rebind else len("norebind:"):].partition(";")
    if not separator or not remote:
        return fail(f"bad forward: {spec}")
    error, port = state.forwards.add(device.serial, local, remote, rebind)
    if error:
        return fail(error)
    return okay() + okay() + (prefixed(str(port)) if port is not None else b"")


# --- device services -------------------------------------------------------------------------------


def _device_service(state: AdbState, sock: socket.socket, device, request: str) -> None:
    entry = {"request": request, "serial": device.serial, "transport_id": device.transport_id}
    if request.startswith(("shell:", "exec:")):
        _shell(state, sock, device, request.partition(":")[2], entry)
    elif request.startswith("host:") and request[len("host:"):].startswith(FORWARD_COMMANDS):
        # adb 29 switches to the transport first (-t, -s), then asks for the forward on that socket.
        state.record(entry)
        sock.sendall(_forward(state, device, request[len("host:"):]))
    elif request == "sync:":
        state.record(entry)
        sock.sendall(okay())

        def record(command, path):
            state.record({"request": f"sync:{command}", "serial": device.serial,
                          "transport_id": device.transport_id, "path": path})

        adb_sync.serve(sock, device, state.changed, record)
    else:
        state.record(entry)
        sock.sendall(fail(f"unknown service {request}"))


def _shell(state: AdbState, sock: socket.socket, device, command: str, entry: dict) -> None:
    stream = None
    with state.changed:
        outcome = adb_device_shell.run(device, command)
        if outcome.follow is not None:
            stream = state.open_stream(device, outcome.follow)
    entry["commands"] = outcome.commands
    entry["argv"] = outcome.commands[-1] if outcome.commands else []
    state.record(entry)
    sock.sendall(okay() + outcome.output)
    if stream is not None:
        _follow(state, sock, stream)


def _follow(state: AdbState, sock: socket.socket, stream: LogcatStream) -> None:
    try:
        while not state.stopping.is_set() and not stream.closed.is_set():
            batch = stream.take(POLL_SECONDS)
            if batch:
                sock.sendall("".join(batch).encode())
            elif _peer_closed(sock):
                return
    finally:
        state.close_stream(stream)


def _peer_closed(sock: socket.socket) -> bool:
    """True once the client hung up; anything it typed (the legacy shell forwards stdin) is dropped."""
    readable, _, _ = select.select([sock], [], [], 0)
    if not readable:
        return False
    try:
        return sock.recv(65536) == b""
    except OSError:
        return True

