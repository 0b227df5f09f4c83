"""The phones a fake adb server pretends to have, read from the scenario (see fake_adb_server.py)."""
import base64
import struct
import zlib
from dataclasses import dataclass, field

DEFAULT_FEATURES = ["stat_v2", "ls_v2", "fixed_push_mkdir", "apex", "fixed_push_symlink_timestamp"]
STATES = ("device", "unauthorized", "offline", "authorizing", "connecting", "recovery", "sideload",
          "bootloader", "host", "no permissions")
DEFAULT_DUMPSYS = {
    "power": "POWER MANAGER (dumpsys power)\n\nPower Manager State:\n  mWakefulness=Awake\n"
             "  mIsPowered=true\n  mPlugType=2\n  mStayOn=false\n",
    "window": "WINDOW MANAGER WINDOWS (dumpsys window windows)\n  mCurrentFocus=null\n"
              "  mFocusedApp=null\n",
}


DEVICE_MEMBERS = {"serial", "state", "transport_id", "usb", "product", "model", "device", "features", "props",
                  "meminfo", "packages", "apk_paths", "files", "screencap", "dumpsys", "resolve_activity",
                  "uninstall", "install", "settings", "logcat", "abstract_sockets", "proc_net_unix"}
PACKAGE_MEMBERS = {"name", "versionCode", "versionName", "system", "minSdk", "targetSdk", "installer", "installed"}
DEFAULT_INSTALL_TIME = "2024-05-17 10:11:12"


class ScenarioError(ValueError):
    pass


@dataclass
class Package:
    name: str
    version_code: str
    system: bool = False
    apk_paths: list = field(default_factory=list)
    version_name: str = ""
    min_sdk: int | None = None
    target_sdk: int | None = None
    installer: str | None = None  # None: installed from the shell (adb install)
    installed: str = DEFAULT_INSTALL_TIME  # "YYYY-MM-DD hh:mm:ss", as dumpsys prints it


@dataclass
class Device:
    serial: str
    state: str
    transport_id: int
    usb: str = ""
    product: str = ""
    model: str = ""
    device: str = ""
    features: list = field(default_factory=lambda: list(DEFAULT_FEATURES))
    props: dict = field(default_factory=dict)
    meminfo: str = ""
    packages: dict = field(default_factory=dict)  # name -> Package, in scenario order
    files: dict = field(default_factory=dict)  # device path -> bytes
    screencap_png: bytes = b""
    dumpsys: dict = field(default_factory=dict)
    resolve_activity: dict = field(default_factory=dict)  # package -> output text
    uninstall_results: dict = field(default_factory=dict)  # package -> output line
    install_results: dict = field(default_factory=dict)  # package -> output line of `pm install`
    settings: dict = field(default_factory=dict)  # namespace -> {key: value}
    logcat_buffer: list = field(default_factory=list)
    abstract_sockets: dict = field(default_factory=dict)  # name -> (host, port) behind it, or None (stale)

    def forward_target(self, remote: str):
        """The address a forward to `remote` reaches, or None when nothing answers on that socket."""
        kind, _, name = remote.partition(":")
        return self.abstract_sockets.get(name) if kind == "localabstract" else None

    def listing_line(self, long: bool) -> str:
        """One line of `adb devices [-l]`, formatted as adb's server formats it."""
        serial = self.serial or "(no serial number)"
        if not long:
            return f"{serial}\t{self.state}\n"
        line = f"{serial:<22} {self.state}"
        if self.usb:
            line += f" usb:{self.usb}"
        if self.state == "device":
            # The server learns product, model and device from the phone's banner only once it is online.
            for key, value, alphanumeric in (("product:", self.product, False), ("model:", self.model, True),
                                             ("device:", self.device, False)):
                if value:
                    line += " " + key + "".join(c if not alphanumeric or c.isalnum() else "_" for c in value)
        return line + f" transport_id:{self.transport_id}\n"


def device_from_spec(spec: dict, default_transport_id: int) -> Device:
    if not isinstance(spec, dict):
        raise ScenarioError(f"a device must be an object, got {spec!r}")
    serial = _text(spec, "serial", "")
    where = f"device {serial!r}"
    unknown = set(spec) - DEVICE_MEMBERS
    if unknown:
        raise ScenarioError(f"{where}: unknown members {sorted(unknown)}")
    state = _text(spec, "state", "device")
    if state not in STATES:
        raise ScenarioError(f"{where}: unknown state {state!r}")
    transport_id = spec.get("transport_id", default_transport_id)
    if not isinstance(transport_id, int) or isinstance(transport_id, bool) or transport_id < 1:
        raise ScenarioError(f"{where}: transport_id must be a positive whole number")
    device = Device(serial=serial, state=state, transport_id=transport_id, usb=_text(spec, "usb", ""),
                    product=_text(spec, "product", ""), model=_text(spec, "model", ""),
                    device=_text(spec, "device", ""))
    if "features" in spec:
        device.features = [str(f) for f in _typed(spec, "features", list, where)]
    device.props = {str(k): str(v) for k, v in _typed(spec, "props", dict, where).items()}
    device.meminfo = _meminfo(spec, where)
    apk_paths = _typed(spec, "apk_paths", dict, where)
    for entry in _typed(spec, "packages", list, where):
        package = _package(entry, apk_paths, where)
        device.packages[package.name] = package
    device.files = {str(path): _bytes(value, f"{where}: file {path}")
                    for path, value in _typed(spec, "files", dict, where).items()}
    if "screencap" in spec:
        device.screencap_png = _screencap(spec["screencap"], where)
    device.dumpsys = dict(DEFAULT_DUMPSYS)
    device.dumpsys.update({str(k): str(v) for k, v in _typed(spec, "dumpsys", dict, where).items()})
    device.resolve_activity = {str(k): str(v) for k, v in _typed(spec, "resolve_activity", dict, where).items()}
    device.uninstall_results = {str(k): str(v) for k, v in _typed(spec, "uninstall", dict, where).items()}
    device.install_results = {str(k): str(v) for k, v in _typed(spec, "install", dict, where).items()}
    for namespace, values in _typed(spec, "settings", dict, where).items():
        if not isinstance(values, dict):
            raise ScenarioError(f"{where}: settings.{namespace} must be an object")
        device.settings[str(namespace)] = {str(k): str(v) for k, v in values.items()}
    device.logcat_buffer = [str(line) for line in _typed(spec, "logcat", list, where)]
    device.abstract_sockets = {str(name): parse_address(value, f"{where}: abstract socket {name}")
                               for name, value in _typed(spec, "abstract_sockets", dict, where).items()}
    if "proc_net_unix" in spec:
        device.files["/proc/net/unix"] = _text(spec, "proc_net_unix", "").encode()
    elif device.abstract_sockets and "/proc/net/unix" not in device.files:
        device.files["/proc/net/unix"] = proc_net_unix_text(list(device.abstract_sockets)).encode()
    return device


def proc_net_unix_text(abstract_names: list) -> str:
    """A socket table as the kernel prints it, with a listening row per abstract name."""
    rows = ["Num       RefCount Protocol Flags    Type St Inode Path",
            "0000000000000000: 00000003 00000000 00000000 0001 03 9101 /dev/socket/logdw"]
    for index, name in enumerate(abstract_names):
        rows.append(f"0000000000000000: 00000002 00000000 00010000 0001 01 {20000 + index} @{name}")
    return "\n".join(rows) + "\n"


def parse_address(value, where: str):
    """"HOST:PORT" -> (host, port); null stays None (a socket listed but with nobody behind it)."""
    if value is None:
        return None
    host, _, port = str(value).rpartition(":")
    if not isinstance(value, str) or not host or not port.isdigit() or not 0 < int(port) < 65536:
        raise ScenarioError(f"{where}: expected HOST:PORT or null, got {value!r}")
    return host, int(port)


def png_of_size(width: int, height: int) -> bytes:
    """A valid RGB PNG with a gradient, so that decoders have real pixels to check."""
    if not (0 < width <= 10000 and 0 < height <= 10000):
        raise ScenarioError(f"screencap size {width}x{height} out of range")
    rows = bytearray()
    for y in range(height):
        shade = (y * 255) // max(1, height - 1)
        rows.append(0)  # filter type: none
        rows += bytes((shade, 128, 255 - shade)) * width
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + _png_chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + _png_chunk(b"IEND", b""))


def bilevel_png(width: int, height: int) -> bytes:
    """A valid black 1-bit PNG of any size, small and quick to make however many pixels it has
    (12000 x 12000 is about 20 KB)."""
    row = b"\x00" + bytes((width + 7) // 8)  # filter type none, then the row's bits
    packer = zlib.compressobj(9)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0))
            + _png_chunk(b"IDAT", data) + _png_chunk(b"IEND", b""))


def _png_chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def meminfo_text(total_kb: int) -> str:
    free = total_kb // 4
    return (f"MemTotal:       {total_kb:>8} kB\nMemFree:        {free:>8} kB\n"
            f"MemAvailable:   {free * 2:>8} kB\nBuffers:        {1024:>8} kB\n")


def default_apk_paths(name: str) -> list:
    return [f"/data/app/{name}-1/base.apk"]


def _package(entry, apk_paths: dict, where: str) -> Package:
    if not isinstance(entry, dict) or not isinstance(entry.get("name"), str) or not entry["name"]:
        raise ScenarioError(f"{where}: a package needs a name, got {entry!r}")
    name = entry["name"]
    unknown = set(entry) - PACKAGE_MEMBERS
    if unknown:
        raise ScenarioError(f"{where}: package {name}: unknown members {sorted(unknown)}")
    version = entry.get("versionCode", "")
    if isinstance(version, bool) or not isinstance(version, (int, str)):
        raise ScenarioError(f"{where}: package {name}: versionCode must be a number or text")
    sdks = {key: entry.get(key) for key in ("minSdk", "targetSdk")}
    for key, value in sdks.items():
        if value is not None and (isinstance(value, bool) or not isinstance(value, int)):
            raise ScenarioError(f"{where}: package {name}: {key} must be a whole number")
    for key in ("versionName", "installer", "installed"):
        if entry.get(key) is not None and not isinstance(entry[key], str):
            raise ScenarioError(f"{where}: package {name}: {key} must be text")
    paths = apk_paths.get(name, default_apk_paths(name))
    if not isinstance(paths, list) or not all(isinstance(p, str) for p in paths):
        raise ScenarioError(f"{where}: apk_paths.{name} must be a list of texts")
    return Package(name=name, version_code=str(version), system=bool(entry.get("system", False)),
                   apk_paths=list(paths), version_name=entry.get("versionName") or "",
                   min_sdk=sdks["minSdk"], target_sdk=sdks["targetSdk"], installer=entry.get("installer"),
                   installed=entry.get("installed") or DEFAULT_INSTALL_TIME)


def _meminfo(spec: dict, where: str) -> str:
    if "meminfo" not in spec:
        return ""
    value = spec["meminfo"]
    if isinstance(value, str):
        return value
    if isinstance(value, int) and not isinstance(value, bool):
        return meminfo_text(value)
    raise ScenarioError(f"{where}: meminfo must be the text or MemTotal in kB")


def _screencap(value, where: str) -> bytes:
    if isinstance(value, dict):
        width, height = value.get("width"), value.get("height")
        if not isinstance(width, int) or not isinstance(height, int):
            raise ScenarioError(f"{where}: screencap needs whole-number width and height")
        return png_of_size(width, height)
    return _bytes(value, f"{where}: screencap")


def _bytes(value, where: str) -> bytes:
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if isinstance(value, str):
        try:
            return base64.b64decode(value, validate=True)
        except ValueError as error:
            raise ScenarioError(f"{where}: not base64: {error}") from error
    raise ScenarioError(f"{where}: expected base64 text")


def _text(spec: dict, key: str, default: str) -> str:
    value = spec.get(key, default)
    if not isinstance(value, str):
        raise ScenarioError(f"{key} must be text, got {value!r}")
    return value


def _typed(spec: dict, key: str, kind: type, where: str):
    value = spec.get(key, kind())
    if not isinstance(value, kind):
        raise ScenarioError(f"{where}: {key} must be a {kind.__name__}")
    return value
