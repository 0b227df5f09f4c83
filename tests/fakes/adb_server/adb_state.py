"""Everything a running fake adb server knows, behind one lock: devices, open log streams, the request log."""
import copy
import queue
import threading
import zlib

import adb_scenario
from adb_device_shell import LogcatFollow
from adb_forward import ForwardTable
from adb_scenario import Device, ScenarioError

# What the server itself supports (host:host-features). No shell_v2 and no cmd: clients then use the
# legacy shell and "pm uninstall", which this fake answers.
SERVER_FEATURES = adb_scenario.DEFAULT_FEATURES
UNAUTHORIZED_TEXT = ("device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\n"
                     "Try 'adb kill-server' if that seems wrong.\n"
                     "Otherwise check for a confirmation dialog on your device.")
PAIRING_FAILED = "Failed: Wrong password or connection was dropped."
STATE_ERRORS = {"offline": "device offline", "authorizing": "device still authorizing",
                "connecting": "device still connecting", "unauthorized": UNAUTHORIZED_TEXT}


class LogcatStream:
    """Lines waiting to be written to one open `logcat` connection."""

    def __init__(self, serial: str, follow: LogcatFollow):
        self.serial = serial
        self.follow = follow
        self.lines: queue.Queue = queue.Queue()
        self.closed = threading.Event()

    def take(self, timeout: float) -> list:
        try:
            batch = [self.lines.get(timeout=timeout)]
        except queue.Empty:
            return []
        while len(batch) < 512:
            try:
                batch.append(self.lines.get_nowait())
            except queue.Empty:
                break
        return batch


class AdbState:
    def __init__(self, scenario: dict):
        if not isinstance(scenario, dict):
            raise ScenarioError("the scenario must be a JSON object")
        unknown = set(scenario) - {"devices", "extra_device_lines", "connectable", "pairing", "wait_for_timeout"}
        if unknown:
            raise ScenarioError(f"unknown scenario members {sorted(unknown)}")
        self.changed = threading.Condition()  # guards all members below
        self.stopping = threading.Event()
        self.devices: list[Device] = []
        for spec in scenario.get("devices", []):
            self._add(spec)
        self.extra_lines = [line if line.endswith("\n") else line + "\n"
                            for line in _list_of_text(scenario, "extra_device_lines")]
        connectable = scenario.get("connectable", {})
        if not isinstance(connectable, dict):
            raise ScenarioError("connectable must map HOST:PORT to a device")
        for address, spec in connectable.items():
            if not isinstance(spec, dict):
                raise ScenarioError(f"connectable {address}: a device must be an object")
            adb_scenario.device_from_spec({**spec, "serial": address}, 1)  # refuse mistakes now, not at connect
        self.connectable = {str(address): dict(spec) for address, spec in connectable.items()}
        pairing = scenario.get("pairing", {})
        if not isinstance(pairing, dict) or not all(c is None or isinstance(c, str) for c in pairing.values()):
            raise ScenarioError("pairing must map HOST:PORT to the pairing code, or null for any")
        self.pairing = dict(pairing)
        self.wait_timeout = scenario.get("wait_for_timeout", 30)
        if isinstance(self.wait_timeout, bool) or not isinstance(self.wait_timeout, (int, float)):
            raise ScenarioError("wait_for_timeout must be a number of seconds")
        self.request_log: list[dict] = []
        self.streams: list[LogcatStream] = []
        self.forwards = ForwardTable(self._forward_target, self.stopping)

    def _forward_target(self, serial: str, remote: str):
        with self.changed:
            device = self.find(serial)
            return None if device is None or device.state != "device" else device.forward_target(remote)

    # --- devices -------------------------------------------------------------------------------

    def _add(self, spec: dict) -> Device:
        next_id = max((d.transport_id for d in self.devices), default=0) + 1
        device = adb_scenario.device_from_spec(spec, next_id)
        if any(d.serial == device.serial for d in self.devices):
            raise ScenarioError(f"two devices with serial {device.serial!r}")
        if any(d.transport_id == device.transport_id for d in self.devices):
            raise ScenarioError(f"two devices with transport_id {device.transport_id}")
        self.devices.append(device)
        return device

    def add_device(self, spec: dict) -> Device:
        with self.changed:
            device = self._add(spec)
            self.changed.notify_all()
            return device

    def remove_device(self, serial: str) -> bool:
        with self.changed:
            device = self.find(serial)
            if device is None:
                return False
            self.devices.remove(device)
            self._close_streams_of(serial)
            self.changed.notify_all()
        self.forwards.remove_all(serial)  # outside the lock: its connections look devices up
        return True

    def set_state(self, serial: str, state: str) -> None:
        if state not in adb_scenario.STATES:
            raise ScenarioError(f"unknown state {state!r}")
        with self.changed:
            device = self.find(serial)
            if device is None:
                raise KeyError(f"no device {serial!r}")
            device.state = state
            if state != "device":
                self._close_streams_of(serial)  # a phone that drops off ends its log
            self.changed.notify_all()

    def pair(self, address: str, code: str) -> str:
        """A newer adb server's answer to host:pair. A phone that shows a QR code accepts the password
        the QR code carried, whichever it is: its pairing code is null in the scenario."""
        if address not in self.pairing or self.pairing[address] not in (None, code):
            return PAIRING_FAILED
        return f"Successfully paired to {address} [guid={pairing_guid(address)}]"

    def find(self, serial: str) -> Device | None:
        return next((d for d in self.devices if d.serial == serial), None)

    def listing(self, long: bool) -> str:
        with self.changed:
            return "".join(d.listing_line(long) for d in self.devices) + (
                "".join(self.extra_lines) if long else "".join(_short(line) for line in self.extra_lines))

    def acquire(self, kind: str, value: str | int | None, any_state: bool) -> tuple[Device | None, str]:
        """Picks the one device a request is for, with the errors adb's server gives."""
        with self.changed:
            if kind == "serial":
                matches = [d for d in self.devices if _matches_target(d, str(value))]
            elif kind == "transport_id":
                matches = [d for d in self.devices if d.transport_id == value]
            else:
                matches = [d for d in self.devices if kind == "any" or (kind == "local") == _is_network(d)]
            if not matches:
                return None, {"serial": f"device '{value}' not found",
                              "transport_id": f"no device with transport id '{value}'",
                              "local": "no emulators found", "any": "no devices/emulators found"}.get(
                                  kind, "no devices found")
            if len(matches) > 1:
                return None, {"local": "more than one emulator", "usb": "more than one device"}.get(
                    kind, "more than one device/emulator")
            device = matches[0]
            if not any_state and device.state in STATE_ERRORS:
                return None, STATE_ERRORS[device.state]
            return device, ""

    # --- request log ---------------------------------------------------------------------------

    def record(self, entry: dict) -> None:
        with self.changed:
            self.request_log.append(entry)

    def requests(self) -> list[dict]:
        with self.changed:
            return copy.deepcopy(self.request_log)

    def clear_requests(self) -> None:
        with self.changed:
            self.request_log.clear()

    # --- logcat --------------------------------------------------------------------------------

    def open_stream(self, device: Device, follow: LogcatFollow) -> LogcatStream:
        """Call with the lock held, so that no pushed line is both in the backlog and queued."""
        stream = LogcatStream(device.serial, follow)
        for line in device.logcat_buffer:
            if follow.wants(line):
                stream.lines.put(_line(line))
        self.streams.append(stream)
        self.changed.notify_all()
        return stream

    def close_stream(self, stream: LogcatStream) -> None:
        with self.changed:
            stream.closed.set()
            if stream in self.streams:
                self.streams.remove(stream)
            self.changed.notify_all()

    def _close_streams_of(self, serial: str) -> None:
        for stream in [s for s in self.streams if s.serial == serial]:
            stream.closed.set()
            self.streams.remove(stream)

    def push_line(self, line: str, serial: str | None) -> int:
        """Adds a line to the log of every online device (or one) and to their open streams."""
        with self.changed:
            targets = [d for d in self.devices if d.state == "device" and serial in (None, d.serial)]
            reached = 0
            for device in targets:
                device.logcat_buffer.append(line)
                for stream in self.streams:
                    if stream.serial == device.serial and stream.follow.wants(line):
                        stream.lines.put(_line(line))
                        reached += 1
            return reached

    def open_stream_count(self) -> int:
        with self.changed:
            return len(self.streams)

    def stop(self) -> None:
        with self.changed:
            self.stopping.set()
            for stream in self.streams:
                stream.closed.set()
            self.streams.clear()
            self.changed.notify_all()
        self.forwards.remove_all()


def pairing_guid(address: str) -> str:
    """The phone's adb name that a pairing reports; stable for an address."""
    return f"adb-{zlib.crc32(address.encode()):08X}-fake"


def _matches_target(device: Device, target: str) -> bool:
    if device.serial == target:
        return True
    for prefix, value in (("usb:", device.usb), ("product:", device.product), ("model:", device.model),
                          ("device:", device.device)):
        if target.startswith(prefix) and value and target[len(prefix):] == value:
            return True
    return False


def _is_network(device: Device) -> bool:
    return ":" in device.serial or device.serial.startswith("emulator-")


def _short(line: str) -> str:
    """An extra line as `adb devices` without -l shows it: serial, tab, state."""
    words = line.split()
    return f"{words[0]}\t{words[1]}\n" if len(words) >= 2 else line


def _line(text: str) -> str:
    return text if text.endswith("\n") else text + "\n"


def _list_of_text(scenario: dict, key: str) -> list:
    value = scenario.get(key, [])
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise ScenarioError(f"{key} must be a list of texts")
    return value
