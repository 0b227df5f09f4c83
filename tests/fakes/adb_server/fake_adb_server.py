#!/usr/bin/env python3
"""A fake adb server on loopback that Debian's adb client (1.0.41 / 29.0.6) accepts, answering as phones.

Point the real client at it with `adb -P PORT ...` or ANDROID_ADB_SERVER_PORT=PORT. It answers
host:version with "0029", so the client keeps it. If nothing listens on the port the client starts a
real server there instead, so tests that use it belong in a private network namespace.

Scenario (JSON object; every member optional):
{
  "devices": [{
    "serial": "R58M12ABCDE",             # "" lists as "(no serial number)"
    "state": "device",                   # or "unauthorized", "offline", "authorizing", "connecting", ...
    "transport_id": 1,                   # default: one more than the highest so far
    "usb": "1-1",                        # listed as "usb:1-1" by `devices -l`
    "product": "a52qxx", "model": "SM A525F", "device": "a52q",  # listed only when state is "device"
    "features": ["stat_v2", "ls_v2"],    # default: stat_v2 ls_v2 fixed_push_mkdir apex
                                         #   fixed_push_symlink_timestamp (never shell_v2 or cmd)
    "props": {"ro.build.version.release": "13"},        # getprop; setprop adds to them
    "meminfo": "MemTotal: 5861952 kB\n..." or 5861952,  # text of /proc/meminfo, or MemTotal in kB
    "packages": [{"name": "com.example.app", "versionCode": 42, "system": false,
                  "versionName": "4.2", "minSdk": 24, "targetSdk": 34,           # these four only shape
                  "installer": "com.android.vending", "installed": "2024-05-17 10:11:12"}],  # the dump
    "apk_paths": {"com.example.app": ["/data/app/com.example.app-1/base.apk"]},
                                         # default: /data/app/NAME-1/base.apk
    "files": {"/sdcard/note.txt": "aGVsbG8="},          # device path -> base64 bytes
    "screencap": "iVBORw0..." or {"width": 1080, "height": 2400},  # PNG bytes, or a PNG made to size
    "dumpsys": {"power": "...", "window": "..."},       # other services: "Can't find service";
                                         #   `dumpsys package NAME` is made from the package
                                         #   unless a "package" text is given here
    "resolve_activity": {"com.example.app": "com.example.app/.Main"},
                                         # a component, or the whole output text; default
                                         #   NAME/.MainActivity when installed, else "No activity found"
    "uninstall": {"com.example.app": "Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]"},
                                         # default "Success" when installed (and it goes), else
                                         #   "Failure [DELETE_FAILED_INTERNAL_ERROR]"
    "install": {"com.example.app": "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]"},
                                         # `pm install` of an APK of that package answers this;
                                         #   otherwise it reads the APK's manifest and installs it
                                         #   ("Success"), refusing a lower version code without -d
    "settings": {"system": {"screen_off_timeout": "60000"}},
    "logcat": ["04-01 10:00:00.000  1234  1250 V FA-SVC  : Logging event: ..."],
                                         # the device's log so far, sent when a logcat starts
    "abstract_sockets": {"chrome_devtools_remote": "127.0.0.1:9229", "old_devtools_remote": null},
                                         # what answers behind each abstract socket: a forward to
                                         #   localabstract:NAME pipes to that address; null (or an
                                         #   unlisted name) takes the connection and hangs up
    "proc_net_unix": "Num RefCount ..."  # text of /proc/net/unix; default: a row per abstract socket
  }],
  "extra_device_lines": ["adb-R58M-abc._adb-tls-connect._tcp device product:a52qxx ..."],
                                         # appended to `devices -l` as they are (mDNS entries)
  "connectable": {"192.168.1.20:5555": {"product": "...", "model": "...", "device": "..."}},
                                         # `adb connect` to these succeeds and adds a device
  "pairing": {"192.168.1.20:37123": "482913", "192.168.1.20:37999": null},
                                         # host:pair (newer clients' `adb pair`) to these succeeds
                                         #   with that code, or with any code when null (a phone
                                         #   showing the QR pairing service takes the QR's password)
  "wait_for_timeout": 30                 # longest wait-for-device, in seconds
}

Device shell commands (legacy "shell:" and "exec:", parsed like sh; see adb_device_shell.py): getprop,
setprop, cat, settings, pm (list packages, path, install, uninstall), cmd package (the same plus
resolve-activity), am start -n, am broadcast, screencap, rm, dumpsys, logcat (-c, -d, -s TAGS, or follow), echo,
stat -c %s, mkdir. `adb install` (push to /data/local/tmp, `pm install`, `rm`) therefore works.
Anything else prints "/system/bin/sh: NAME: inaccessible or not found". Like a phone's legacy shell,
no exit code reaches the client. `logcat -s TAGS` keeps the lines of those tags (threadtime or brief
format); lines in neither format pass. Pushed lines join the device's log, so a logcat started later
begins with them too (`logcat -c` clears it).

Port forwards (`adb forward`, `--list`, `--remove`, `--remove-all`, tcp:0 answered with the chosen port)
are the server's own: it listens on 127.0.0.1:LOCAL until the forward is removed, its device goes or
the server stops. adb 29 sends host-transport-id/host-serial switches first, then host:forward:...

Request log: one dict per request, in arrival order: {"request": text}, host:pair adding "code" and
"address", device services "serial" and "transport_id"; shell requests add "commands" (each command's
argv after sh parsing) and "argv" (the last of them); sync requests log one "sync:" entry and then
{"request": "sync:RECV", "path": ...} per sync command.

Command line: fake_adb_server.py --scenario FILE [--port P] prints "listening 127.0.0.1:PORT", then
reads one JSON command per line on stdin and answers each with one JSON line on stdout:
  {"logcat": [lines], "rate": 500, "serial": S}  -> {"ok": true, "delivered": N}  (rate, serial optional)
  {"set_state": {"serial": S, "state": "offline"}}, {"add_device": {...}}, {"remove_device": S}
  {"requests": true} -> {"ok": true, "requests": [...]};  {"clear_requests": true}
  {"wait_logcat": {"count": 1, "timeout": 10}} -> {"ok": true or false}
  {"stop": true}
It exits at the end of stdin, on SIGTERM/SIGINT, or after a client's `adb kill-server`.
"""
import argparse
import json
import os
import queue
import signal
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))  # the sibling modules, however loaded

import adb_connection  # noqa: E402
from adb_scenario import ScenarioError, parse_address  # noqa: E402
from adb_state import AdbState  # noqa: E402
from adb_wire import PeerClosed  # noqa: E402

ACCEPT_POLL_SECONDS = 0.2
JOIN_SECONDS = 5


class FakeAdbServer:
    """Serves a scenario on 127.0.0.1. Use as a context manager or call start() and stop()."""

    def __init__(self, scenario: dict | str | os.PathLike | None = None, port: int = 0, host: str = "127.0.0.1"):
        if isinstance(scenario, (str, os.PathLike)):
            with open(scenario, encoding="utf-8") as source:
                scenario = json.load(source)
        self._state = AdbState(scenario or {})
        self._address = (host, port)
        self._listener: socket.socket | None = None
        self._accept_thread: threading.Thread | None = None
        self._connections: dict[threading.Thread, socket.socket] = {}
        self._connections_lock = threading.Lock()
        self._stopped = threading.Event()

    # --- life cycle -------------------------------------------------------------------------------

    def start(self) -> "FakeAdbServer":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(self._address)
        listener.listen(64)
        listener.settimeout(ACCEPT_POLL_SECONDS)
        self._listener = listener
        self._accept_thread = threading.Thread(target=self._accept_loop, name="fake-adb-accept", daemon=True)
        self._accept_thread.start()
        return self

    @property
    def port(self) -> int:
        if self._listener is None:
            raise RuntimeError("the fake adb server is not started")
        return self._listener.getsockname()[1]

    def stop(self) -> None:
        """Stops listening, ends every connection and open log, and waits (bounded) for the threads."""
        self._state.stop()
        with self._connections_lock:
            connections = dict(self._connections)
        for sock in connections.values():
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        current = threading.current_thread()
        for thread in [self._accept_thread, *connections]:
            if thread is not None and thread is not current:
                thread.join(JOIN_SECONDS)
        if self._listener is not None:
            self._listener.close()
        self._stopped.set()

    def wait_stopped(self, timeout: float) -> bool:
        """True once the server has stopped, by stop() or by a client's kill-server."""
        return self._stopped.wait(timeout)

    def __enter__(self) -> "FakeAdbServer":
        return self.start()

    def __exit__(self, *_exc) -> None:
        self.stop()

    # --- control ----------------------------------------------------------------------------------

    def push_logcat(self, lines: list, rate: float | None = None, serial: str | None = None) -> int:
        """Adds lines to the log of every online device (or the one named), at `rate` lines a second when
        given. Open logcat streams get them at once; later ones start with them. Returns how many
        line deliveries reached open streams."""
        if rate is not None and rate <= 0:
            raise ValueError("rate must be positive")
        started = time.monotonic()
        delivered = 0
        for index, line in enumerate(lines):
            if self._state.stopping.is_set():
                break
            delivered += self._state.push_line(str(line), serial)
            if rate is not None:
                delay = started + (index + 1) / rate - time.monotonic()
                if delay > 0:
                    self._state.stopping.wait(delay)
        return delivered

    def wait_for_logcat_streams(self, count: int = 1, timeout: float = 10) -> bool:
        """True once at least `count` logcat connections are open."""
        with self._state.changed:
            return self._state.changed.wait_for(lambda: len(self._state.streams) >= count, timeout)

    def open_logcat_streams(self) -> int:
        return self._state.open_stream_count()

    def requests(self) -> list[dict]:
        return self._state.requests()

    def clear_requests(self) -> None:
        self._state.clear_requests()

    def set_state(self, serial: str, state: str) -> None:
        self._state.set_state(serial, state)

    def add_device(self, spec: dict) -> None:
        self._state.add_device(spec)

    def remove_device(self, serial: str) -> bool:
        return self._state.remove_device(serial)

    def device_file(self, serial: str, path: str) -> bytes | None:
        with self._state.changed:
            device = self._state.find(serial)
            return None if device is None else device.files.get(path)

    def set_device_file(self, serial: str, path: str, data: bytes | None) -> None:
        """Puts a file on the device, or removes it when data is None."""
        with self._state.changed:
            device = self._state.find(serial)
            if device is None:
                raise KeyError(f"no device {serial!r}")
            if data is None:
                device.files.pop(path, None)
            else:
                device.files[path] = bytes(data)

    def set_screencap(self, serial: str, data: bytes) -> None:
        """What the device's screencap writes from now on: any bytes, a PNG or not."""
        with self._state.changed:
            self._device(serial).screencap_png = bytes(data)

    def set_dumpsys(self, serial: str, service: str, text: str) -> None:
        """What `dumpsys SERVICE` answers from now on ("package": for every package)."""
        with self._state.changed:
            self._device(serial).dumpsys[service] = text

    def _device(self, serial: str):
        device = self._state.find(serial)
        if device is None:
            raise KeyError(f"no device {serial!r}")
        return device

    def device_prop(self, serial: str, key: str) -> str | None:
        with self._state.changed:
            device = self._state.find(serial)
            return None if device is None else device.props.get(key)

    def device_setting(self, serial: str, namespace: str, key: str) -> str | None:
        with self._state.changed:
            device = self._state.find(serial)
            return None if device is None else device.settings.get(namespace, {}).get(key)

    def set_abstract_socket(self, serial: str, name: str, address: str | None) -> None:
        """Puts a listener ("HOST:PORT") behind a device socket, or nobody (None). Forwards made
        already reach the new one on their next connection."""
        with self._state.changed:
            device = self._state.find(serial)
            if device is None:
                raise KeyError(f"no device {serial!r}")
            device.abstract_sockets[name] = parse_address(address, f"abstract socket {name}")

    def device_packages(self, serial: str) -> list[str] | None:
        with self._state.changed:
            device = self._state.find(serial)
            return None if device is None else list(device.packages)

    # --- serving ----------------------------------------------------------------------------------

    def _accept_loop(self) -> None:
        while not self._state.stopping.is_set():
            try:
                sock, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            thread = threading.Thread(target=self._serve, args=(sock,), name="fake-adb-connection", daemon=True)
            with self._connections_lock:
                self._connections[thread] = sock
            thread.start()

    def _serve(self, sock: socket.socket) -> None:
        kill = False
        try:
            adb_connection.serve(self._state, sock)
        except adb_connection.KillRequested:
            kill = True
        except (PeerClosed, OSError):
            pass  # the client went away; nothing to answer
        finally:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
            with self._connections_lock:
                self._connections.pop(threading.current_thread(), None)
        if kill:
            self.stop()


# --- command line ---------------------------------------------------------------------------------


def _command(server: FakeAdbServer, command: dict) -> dict:
    if "logcat" in command:
        lines = command["logcat"]
        if not isinstance(lines, list):
            raise ValueError("logcat must be a list of lines")
        return {"ok": True, "delivered": server.push_logcat(lines, command.get("rate"), command.get("serial"))}
    if "set_state" in command:
        server.set_state(command["set_state"]["serial"], command["set_state"]["state"])
    elif "add_device" in command:
        server.add_device(command["add_device"])
    elif "remove_device" in command:
        return {"ok": server.remove_device(command["remove_device"])}
    elif "requests" in command:
        return {"ok": True, "requests": server.requests()}
    elif "clear_requests" in command:
        server.clear_requests()
    elif "wait_logcat" in command:
        options = command["wait_logcat"] or {}
        return {"ok": server.wait_for_logcat_streams(options.get("count", 1), options.get("timeout", 10))}
    elif "stop" in command:
        server.stop()
    else:
        raise ValueError(f"unknown command {sorted(command)}")
    return {"ok": True}


def _read_stdin(lines: queue.Queue) -> None:
    for line in sys.stdin:
        lines.put(line)
    lines.put(None)


def main() -> int:
    parser = argparse.ArgumentParser(description="A fake adb server for tests.")
    parser.add_argument("--scenario", required=True, help="scenario JSON file")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free one)")
    options = parser.parse_args()
    try:
        server = FakeAdbServer(options.scenario, options.port).start()
    except (OSError, ValueError, ScenarioError) as error:
        print(f"fake_adb_server: {error}", file=sys.stderr)
        return 1
    ending = threading.Event()
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signal_number, lambda *_: ending.set())
    print(f"listening 127.0.0.1:{server.port}", flush=True)
    commands: queue.Queue = queue.Queue()
    threading.Thread(target=_read_stdin, args=(commands,), daemon=True).start()
    try:
        while not ending.is_set() and not server.wait_stopped(0):
            try:
                line = commands.get(timeout=ACCEPT_POLL_SECONDS)
            except queue.Empty:
                continue
            if line is None:
                break
            if not line.strip():
                continue
            try:
                answer = _command(server, json.loads(line))
            except (ValueError, KeyError, TypeError, ScenarioError) as error:
                answer = {"ok": False, "error": f"{type(error).__name__}: {error}"}
            print(json.dumps(answer), flush=True)
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
