#!/usr/bin/env python3
"""Debian's real adb client against the fake adb server: what the client sends is the truth.

Runs inside a private network namespace (`unshare --net` with lo up); started directly as root it
re-runs itself inside one. Outside one every test is skipped (under CI the run fails), because a
client that misses the fake starts a real adb server on the port.
"""
import base64
import copy
import io
import json
import os
import queue
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "support"))

import adb_device_shell  # noqa: E402
import tiny_apk  # noqa: E402
from adb_scenario import ScenarioError, bilevel_png, device_from_spec  # noqa: E402
from adb_sh_words import ShellSyntaxError, expand, parse  # noqa: E402
from adb_state import PAIRING_FAILED, pairing_guid  # noqa: E402
from apk_manifest import ApkError, manifest_facts  # noqa: E402
from fake_adb_server import FakeAdbServer  # noqa: E402
from precondition import precondition_missing  # noqa: E402

ADB = shutil.which("adb")
FAKE_PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_adb_server.py")
ADB_TIMEOUT = 20
WAIT_SECONDS = 10
REEXEC_MARK = "FAKE_ADB_TEST_IN_NAMESPACE"

SHOP = "com.example.shop"
LOCKED = "com.example.locked"
BIG_FILE = bytes(range(256)) * 800  # 200 KiB: several 64 KiB DATA chunks
FA_LINE = "04-01 10:00:00.000  1234  1250 V FA      : Logging event (FE): screen_view"
OTHER_TAG_LINE = "04-01 10:00:00.001  1234  1250 D Chatty  : not asked for"
MDNS_LINE = ("adb-R58M12ABCDE-Xy1Z._adb-tls-connect._tcp device product:a52qxx model:SM_A525F device:a52q "
             "transport_id:4")

SCENARIO = {
    "devices": [
        {"serial": "R58M12ABCDE", "transport_id": 1, "usb": "1-1", "product": "a52qxx", "model": "SM A525F",
         "device": "a52q",
         "props": {"ro.build.version.release": "13", "ro.build.version.sdk": "33"},
         "meminfo": 5861952,
         "packages": [{"name": SHOP, "versionCode": 42}, {"name": LOCKED, "versionCode": "9000000001"},
                      {"name": "com.android.settings", "versionCode": 33, "system": True}],
         "apk_paths": {SHOP: ["/data/app/~~x==/com.example.shop-1/base.apk",
                              "/data/app/~~x==/com.example.shop-1/split_config.arm64_v8a.apk"]},
         "files": {"/sdcard/Download/big.bin": base64.b64encode(BIG_FILE).decode()},
         "screencap": {"width": 320, "height": 640},
         "dumpsys": {"power": "Power Manager State:\n  mWakefulness=Asleep\n"},
         "resolve_activity": {LOCKED: "No activity found"},
         "uninstall": {LOCKED: "Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]"},
         "logcat": [FA_LINE, OTHER_TAG_LINE]},
        {"serial": "ZY22ABC", "state": "unauthorized", "transport_id": 2, "usb": "1-2"},
        {"serial": "192.168.1.7:5555", "state": "offline", "transport_id": 3},
        {"serial": "OLDPHONE", "transport_id": 5, "features": [],
         "files": {"/sdcard/Download/big.bin": base64.b64encode(BIG_FILE).decode()}},
    ],
    "extra_device_lines": [MDNS_LINE],
    "connectable": {"192.168.1.9:5555": {"product": "lynx", "model": "Pixel 7a", "device": "lynx"}},
    "wait_for_timeout": 5,
}


def in_private_network() -> bool:
    return [name for _, name in socket.if_nameindex()] == ["lo"]


def setUpModule():
    if ADB is None:
        precondition_missing("Debian's adb client is not installed")
    if not in_private_network():
        precondition_missing("run inside `unshare --net` with lo up: a stray adb client would start a real server")


class AdbClientCase(unittest.TestCase):
    """A fake with SCENARIO (or self.scenario) and a way to run the real client against it."""

    scenario = SCENARIO

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        # A home that does not exist: a real adb server, started by mistake, cannot start without one.
        self.env = dict(os.environ, HOME=os.path.join(self.folder, "no-home"), ADB_MDNS="0")
        self.env.pop("ANDROID_SERIAL", None)
        self.fake = FakeAdbServer(copy.deepcopy(self.scenario)).start()
        self.port = self.fake.port
        self.addCleanup(self.kill_any_server)
        self.addCleanup(self.fake.stop)

    def kill_any_server(self):
        # Runs after the fake stopped: ends a real server if a client ever started one on the port.
        subprocess.run([ADB, "-P", str(self.port), "kill-server"], env=self.env, capture_output=True,
                       timeout=ADB_TIMEOUT)

    def adb(self, *args) -> subprocess.CompletedProcess:
        return subprocess.run([ADB, "-P", str(self.port), *args], env=self.env, capture_output=True,
                              timeout=ADB_TIMEOUT)

    def adb_text(self, *args) -> str:
        result = self.adb(*args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode()

    def spawn(self, *args) -> "LineReader":
        process = subprocess.Popen([ADB, "-P", str(self.port), *args], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        reader = LineReader(process)
        self.addCleanup(reader.close)
        return reader

    def requests_since_version(self) -> list:
        """The request log without the version check every client process makes first."""
        return [r for r in self.fake.requests() if r["request"] != "host:version"]


class LineReader:
    """Output lines of a running client, read on a thread so that every wait has a limit."""

    def __init__(self, process: subprocess.Popen):
        self.process = process
        self.lines: queue.Queue = queue.Queue()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.decode().rstrip("\n"))
        self.lines.put(None)

    def take(self, count: int) -> list:
        deadline = time.monotonic() + WAIT_SECONDS
        taken = []
        while len(taken) < count and time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            taken.append(line)
        return taken

    def wait_end(self) -> int | None:
        try:
            return self.process.wait(WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(WAIT_SECONDS)
        self.thread.join(WAIT_SECONDS)
        for pipe in (self.process.stdout, self.process.stderr):
            if pipe is not None:
                pipe.close()


class DeviceListingTest(AdbClientCase):
    def test_long_listing_shows_each_state_and_the_mdns_line_as_given(self):
        self.assertEqual(self.adb_text("devices", "-l"), (
            "List of devices attached\n"
            "R58M12ABCDE            device usb:1-1 product:a52qxx model:SM_A525F device:a52q transport_id:1\n"
            "ZY22ABC                unauthorized usb:1-2 transport_id:2\n"
            "192.168.1.7:5555       offline transport_id:3\n"
            "OLDPHONE               device transport_id:5\n"
            f"{MDNS_LINE}\n\n"))
        self.assertEqual([r["request"] for r in self.requests_since_version()], ["host:devices-l"])

    def test_state_changes_show_in_the_next_listing(self):
        self.fake.set_state("ZY22ABC", "device")
        self.fake.remove_device("OLDPHONE")
        listing = self.adb_text("devices")
        self.assertIn("ZY22ABC\tdevice\n", listing)
        self.assertNotIn("OLDPHONE", listing)

    def test_start_server_is_satisfied_by_the_version_answer(self):
        self.assertEqual(self.adb("start-server").returncode, 0)
        self.assertEqual([r["request"] for r in self.fake.requests()], ["host:version"])


class ShellTest(AdbClientCase):
    def test_device_commands_answer_from_the_scenario(self):
        cases = [
            (["getprop", "ro.build.version.release"], "13\n"),
            (["getprop", "no.such.prop"], "\n"),
            (["getprop"], "[ro.build.version.release]: [13]\n[ro.build.version.sdk]: [33]\n"),
            (["pm", "list", "packages", "-3", "--show-versioncode"],
             f"package:{SHOP} versionCode:42\npackage:{LOCKED} versionCode:9000000001\n"),
            (["pm", "path", SHOP], "package:/data/app/~~x==/com.example.shop-1/base.apk\n"
                                   "package:/data/app/~~x==/com.example.shop-1/split_config.arm64_v8a.apk\n"),
            (["pm", "path", "com.not.installed"], ""),
            (["cmd", "package", "resolve-activity", "--brief", SHOP],
             "priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=false\n"
             f"{SHOP}/.MainActivity\n"),
            (["cmd", "package", "resolve-activity", "--brief", LOCKED], "No activity found\n"),
            (["am", "start", "-n", f"{SHOP}/.MainActivity"], f"Starting: Intent {{ cmp={SHOP}/.MainActivity }}\n"),
            (["am", "start", "-n", "com.gone/.Main"], "Starting: Intent { cmp=com.gone/.Main }\nError type 3\n"
                                                      "Error: Activity class {com.gone/com.gone.Main} does not exist.\n"),
            (["am", "broadcast", "-a", "android.intent.action.MEDIA_SCANNER_SCAN_FILE", "-d", "file:///sdcard/a.apk"],
             "Broadcasting: Intent { act=android.intent.action.MEDIA_SCANNER_SCAN_FILE dat=file:///sdcard/a.apk "
             "flg=0x400000 }\nBroadcast completed: result=0\n"),
            (["dumpsys", "power"], "Power Manager State:\n  mWakefulness=Asleep\n"),
            (["dumpsys", "window"], "WINDOW MANAGER WINDOWS (dumpsys window windows)\n  mCurrentFocus=null\n"
                                    "  mFocusedApp=null\n"),
            (["rm", "/sdcard/none"], "rm: /sdcard/none: No such file or directory\n"),
            (["frobnicate", "--now"], "/system/bin/sh: frobnicate: inaccessible or not found\n"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.adb_text("-t", "1", "shell", *args), expected)

    def test_meminfo_gives_the_scenario_total(self):
        meminfo = self.adb_text("-t", "1", "shell", "cat", "/proc/meminfo")
        self.assertEqual(meminfo.splitlines()[0].split(), ["MemTotal:", "5861952", "kB"])

    def test_setprop_and_settings_are_remembered(self):
        self.adb_text("-t", "1", "shell", "setprop", "log.tag.FA", "VERBOSE")
        self.adb_text("-t", "1", "shell", "settings", "put", "system", "screen_off_timeout", "300000")
        self.assertEqual(self.adb_text("-t", "1", "shell", "getprop", "log.tag.FA"), "VERBOSE\n")
        self.assertEqual(self.adb_text("-t", "1", "shell", "settings", "get", "system", "screen_off_timeout"),
                         "300000\n")
        self.assertEqual(self.fake.device_setting("R58M12ABCDE", "system", "screen_off_timeout"), "300000")

    def test_the_client_joins_arguments_unquoted_so_the_log_shows_what_sh_made_of_them(self):
        self.adb_text("-t", "1", "shell", "setprop", "debug.firebase.analytics.app", "a b")
        self.adb_text("-t", "1", "shell", "setprop debug.quoted 'it'\\''s here' && getprop \"debug.quoted\"")
        shells = [r for r in self.fake.requests() if r["request"].startswith("shell:")]
        self.assertEqual(shells[0]["argv"], ["setprop", "debug.firebase.analytics.app", "a", "b"])
        self.assertEqual(shells[1]["commands"], [["setprop", "debug.quoted", "it's here"],
                                                 ["getprop", "debug.quoted"]])
        self.assertIsNone(self.fake.device_prop("R58M12ABCDE", "debug.firebase.analytics.app"))
        self.assertEqual(self.fake.device_prop("R58M12ABCDE", "debug.quoted"), "it's here")

    def test_each_way_of_naming_the_device_reaches_it(self):
        cases = [
            (["-t", "1"], ["host-transport-id:1:features", "host:transport-id:1"]),
            (["-s", "R58M12ABCDE"], ["host-serial:R58M12ABCDE:features", "host:tport:serial:R58M12ABCDE"]),
        ]
        for selector, expected in cases:
            with self.subTest(selector=selector):
                self.fake.clear_requests()
                self.assertEqual(self.adb_text(*selector, "shell", "getprop", "ro.build.version.sdk"), "33\n")
                log = self.requests_since_version()
                self.assertEqual([r["request"] for r in log],
                                 expected + ["shell:getprop ro.build.version.sdk"])
                self.assertEqual(log[-1]["serial"], "R58M12ABCDE")

    def test_devices_that_cannot_answer_give_the_servers_errors(self):
        cases = [
            (["-t", "2"], "error: device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\n"),
            (["-s", "192.168.1.7:5555"], "error: device offline\n"),
            (["-t", "9"], "error: no device with transport id '9'\n"),
            (["-s", "NOPE"], "error: device 'NOPE' not found\n"),
            ([], "error: more than one device/emulator\n"),
        ]
        for selector, expected in cases:
            with self.subTest(selector=selector):
                result = self.adb(*selector, "shell", "getprop")
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.decode().startswith(expected), result.stderr)
        self.assertFalse([r for r in self.fake.requests() if r["request"].startswith("shell:")])


class FileTest(AdbClientCase):
    def test_pull_gives_the_same_bytes_whichever_stat_the_device_offers(self):
        cases = [("1", "sync:STA2"), ("5", "sync:STAT")]  # OLDPHONE lacks stat_v2
        for transport_id, stat_request in cases:
            with self.subTest(stat=stat_request):
                self.fake.clear_requests()
                local = os.path.join(self.folder, f"big-{transport_id}.bin")
                self.adb_text("-t", transport_id, "pull", "/sdcard/Download/big.bin", local)
                with open(local, "rb") as pulled:
                    self.assertEqual(pulled.read(), BIG_FILE)
                sync = [r["request"] for r in self.fake.requests() if r["request"].startswith("sync:")]
                self.assertEqual(sync, ["sync:", stat_request, "sync:RECV", "sync:QUIT"])

    def test_pull_of_a_missing_file_fails(self):
        result = self.adb("-t", "1", "pull", "/sdcard/missing.png", os.path.join(self.folder, "missing.png"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("failed to stat remote object '/sdcard/missing.png': No such file or directory",
                      result.stdout.decode() + result.stderr.decode())
        self.assertFalse(os.path.exists(os.path.join(self.folder, "missing.png")))

    def test_recv_of_a_missing_file_answers_fail(self):
        # The client stats before RECV, so only a client of its own reaches this answer.
        with socket.create_connection(("127.0.0.1", self.port), timeout=WAIT_SECONDS) as sock:
            for request in (b"host:transport-id:1", b"sync:"):
                sock.sendall(b"%04x" % len(request) + request)
                self.assertEqual(read_exact(sock, 4), b"OKAY")
            path = b"/sdcard/missing.png"
            sock.sendall(b"RECV" + struct.pack("<I", len(path)) + path)
            self.assertEqual(read_exact(sock, 4), b"FAIL")
            length = struct.unpack("<I", read_exact(sock, 4))[0]
            self.assertEqual(read_exact(sock, length), b"open failed: No such file or directory")

    def test_screencap_writes_a_png_of_the_scenario_size_that_pull_fetches(self):
        self.adb_text("-t", "1", "shell", "screencap", "-p", "/sdcard/tessavo_shot.png")
        local = os.path.join(self.folder, "shot.png")
        self.adb_text("-t", "1", "pull", "/sdcard/tessavo_shot.png", local)
        with open(local, "rb") as image:
            width, height = png_size_after_checking(self, image.read())
        self.assertEqual((width, height), (320, 640))
        self.adb_text("-t", "1", "shell", "rm", "-f", "/sdcard/tessavo_shot.png")
        self.assertIsNone(self.fake.device_file("R58M12ABCDE", "/sdcard/tessavo_shot.png"))


    def test_screencap_and_package_dump_answers_can_be_changed_while_it_runs(self):
        local = os.path.join(self.folder, "shot.png")
        for data in (bilevel_png(12000, 12000), b"<html>not a picture</html>"):
            self.fake.set_screencap("R58M12ABCDE", data)
            self.adb_text("-t", "1", "shell", "screencap", "-p", "/sdcard/tessavo_shot.png")
            self.adb_text("-t", "1", "pull", "/sdcard/tessavo_shot.png", local)
            with open(local, "rb") as image:
                self.assertEqual(image.read(), data)
        self.assertEqual(png_size_after_checking(self, bilevel_png(12000, 12000)), (12000, 12000))
        self.fake.set_dumpsys("R58M12ABCDE", "package", "Packages:\n  (made up)\n")
        self.assertEqual(self.adb_text("-t", "1", "shell", "dumpsys", "package", SHOP), "Packages:\n  (made up)\n")

class LogcatTest(AdbClientCase):
    def test_logcat_sends_the_backlog_then_lines_pushed_while_it_runs(self):
        reader = self.spawn("-t", "1", "logcat", "-s", "FA", "FA-SVC")
        self.assertEqual(reader.take(1), [FA_LINE])  # the other tag stays out, as -s asks
        self.assertTrue(self.fake.wait_for_logcat_streams(1, WAIT_SECONDS))
        pushed = [f"04-01 10:00:01.{i:03d}  1234  1250 V FA-SVC  : Logging event: origin=app,name=e{i}"
                  for i in range(50)]
        self.assertEqual(self.fake.push_logcat(pushed[:25]), 25)
        self.assertEqual(self.fake.push_logcat([OTHER_TAG_LINE] + pushed[25:], rate=500), 25)
        self.assertEqual(reader.take(50), pushed)
        shell = [r for r in self.fake.requests() if r["request"].startswith("shell:")]
        self.assertEqual(shell[0]["request"], "shell:export ANDROID_LOG_TAGS=\"''\"; exec logcat '-s' 'FA' 'FA-SVC'")
        self.assertEqual(shell[0]["argv"], ["logcat", "-s", "FA", "FA-SVC"])

    def test_stream_ends_when_the_client_goes_or_the_device_drops_off(self):
        reader = self.spawn("-t", "1", "logcat", "-s", "FA")
        self.assertTrue(self.fake.wait_for_logcat_streams(1, WAIT_SECONDS))
        reader.close()
        self.assertTrue(wait_until(lambda: self.fake.open_logcat_streams() == 0))

        reader = self.spawn("-t", "1", "logcat", "-s", "FA")
        self.assertTrue(self.fake.wait_for_logcat_streams(1, WAIT_SECONDS))
        self.fake.set_state("R58M12ABCDE", "offline")
        self.assertEqual(reader.wait_end(), 0)


class PackageAndServerTest(AdbClientCase):
    def test_uninstall_runs_pm_and_prints_the_devices_answer(self):
        cases = [
            (SHOP, "Success\n", False),
            (LOCKED, "Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]\n", True),
            ("com.not.installed", "Failure [DELETE_FAILED_INTERNAL_ERROR]\n", False),
        ]
        for package, expected, still_installed in cases:
            with self.subTest(package=package):
                self.fake.clear_requests()
                # Without the "cmd" feature the client runs pm and exits 0 whatever pm printed.
                self.assertEqual(self.adb_text("-t", "1", "uninstall", package), expected)
                self.assertEqual(package in self.fake.device_packages("R58M12ABCDE"), still_installed)
                shell = [r for r in self.fake.requests() if r["request"].startswith("shell:")]
                self.assertEqual(shell[0]["argv"], ["pm", "uninstall", package])

    def test_connect_and_disconnect_answer_with_the_servers_texts(self):
        cases = [
            (["connect", "192.168.1.9"], 0, "connected to 192.168.1.9:5555\n"),
            (["connect", "192.168.1.9:5555"], 0, "already connected to 192.168.1.9:5555\n"),
            (["connect", "10.0.0.1:5555"], 0, "failed to connect to '10.0.0.1:5555': Connection refused\n"),
            (["-s", "192.168.1.9:5555", "shell", "getprop", "x"], 0, "\n"),
            (["disconnect", "192.168.1.9:5555"], 0, "disconnected 192.168.1.9:5555\n"),
            (["disconnect", "192.168.1.9:5555"], 1, "error: no such device '192.168.1.9:5555'\n"),
        ]
        for args, code, expected in cases:
            with self.subTest(args=args):
                result = self.adb(*args)
                self.assertEqual(result.returncode, code)
                self.assertEqual((result.stdout + result.stderr).decode(), expected)

    def test_kill_server_stops_the_fake(self):
        self.assertEqual(self.adb("kill-server").returncode, 0)
        self.assertTrue(self.fake.wait_stopped(WAIT_SECONDS))
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.port), timeout=WAIT_SECONDS).close()
        self.assertEqual(self.fake.requests(), [{"request": "host:kill"}])


class EchoServer:
    """A TCP service on loopback that sends back what it reads: what a device socket would answer."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping.is_set():
            try:
                sock, _ = self.listener.accept()
            except socket.timeout:
                continue
            with sock:
                sock.settimeout(WAIT_SECONDS)
                try:
                    data = sock.recv(1024)
                    if data:
                        sock.sendall(b"echo:" + data)
                except OSError:
                    pass

    def stop(self):
        self.stopping.set()
        self.thread.join(WAIT_SECONDS)
        self.listener.close()


def free_port() -> int:
    with socket.create_server(("127.0.0.1", 0)) as probe:
        return probe.getsockname()[1]


def exchange(port: int, data: bytes) -> bytes:
    """What the far end answers to `data` through a local port; b"" when it hangs up at once."""
    with socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS) as sock:
        sock.sendall(data)
        try:
            return sock.recv(1024)
        except ConnectionResetError:  # closed with our bytes unread
            return b""


APP_SOCKET = "com.example.app_devtools_remote"
STALE_SOCKET = "stale_devtools_remote"


class ForwardTest(AdbClientCase):
    def setUp(self):
        self.echo = EchoServer()
        self.addCleanup(self.echo.stop)
        self.scenario = {"devices": [
            {"serial": "R58M", "transport_id": 6,
             "abstract_sockets": {APP_SOCKET: f"127.0.0.1:{self.echo.port}", STALE_SOCKET: None}},
            {"serial": "OTHER", "transport_id": 7},
        ]}
        super().setUp()

    def test_the_socket_table_lists_the_abstract_sockets(self):
        table = self.adb_text("-t", "6", "shell", "cat", "/proc/net/unix")
        self.assertIn(f" @{APP_SOCKET}\n", table)
        self.assertIn(f" @{STALE_SOCKET}\n", table)
        self.assertTrue(table.startswith("Num       RefCount Protocol Flags    Type St Inode Path\n"))

    def test_forward_list_connect_through_and_remove(self):
        chosen = int(self.adb_text("-t", "6", "forward", "tcp:0", f"localabstract:{APP_SOCKET}"))
        fixed = free_port()
        self.assertEqual(self.adb_text("-s", "R58M", "forward", f"tcp:{fixed}", f"localabstract:{STALE_SOCKET}"), "")
        self.assertEqual(self.adb_text("-t", "7", "forward", "--list"),
                         f"R58M tcp:{chosen} localabstract:{APP_SOCKET}\n"
                         f"R58M tcp:{fixed} localabstract:{STALE_SOCKET}\n\n")
        self.assertEqual(exchange(chosen, b"GET /json"), b"echo:GET /json")
        self.assertEqual(exchange(fixed, b"GET /json"), b"")  # a stale socket hangs up

        refused = self.adb("-t", "6", "forward", "--no-rebind", f"tcp:{fixed}", f"localabstract:{APP_SOCKET}")
        self.assertEqual((refused.returncode, refused.stderr), (1, b"adb: error: cannot rebind existing socket\n"))
        self.adb_text("-t", "6", "forward", f"tcp:{fixed}", f"localabstract:{APP_SOCKET}")
        self.assertEqual(exchange(fixed, b"again"), b"echo:again")

        self.assertEqual(self.adb_text("-t", "6", "forward", "--remove", f"tcp:{chosen}"), "")
        with self.assertRaises(ConnectionRefusedError):
            exchange(chosen, b"x")
        missing = self.adb("-t", "6", "forward", "--remove", f"tcp:{chosen}")
        self.assertEqual((missing.returncode, missing.stderr),
                         (1, f"adb: error: listener 'tcp:{chosen}' not found\n".encode()))
        self.assertEqual(self.adb_text("forward", "--list"), f"R58M tcp:{fixed} localabstract:{APP_SOCKET}\n\n")

        requests = [r["request"] for r in self.fake.requests()]
        self.assertIn(f"host:forward:tcp:{fixed};localabstract:{STALE_SOCKET}", requests)
        self.assertIn(f"host:killforward:tcp:{chosen}", requests)

        self.fake.stop()  # the server's end closes the listeners it still has
        with self.assertRaises(ConnectionRefusedError):
            exchange(fixed, b"x")

    def test_a_port_in_use_or_a_device_that_cannot_answer_is_refused(self):
        with socket.create_server(("127.0.0.1", 0)) as taken:
            busy = self.adb("-t", "6", "forward", f"tcp:{taken.getsockname()[1]}", f"localabstract:{APP_SOCKET}")
        self.assertEqual(busy.returncode, 1)
        self.assertIn(b"cannot bind listener", busy.stderr)
        self.fake.set_state("R58M", "offline")
        offline = self.adb("-t", "6", "forward", "tcp:0", f"localabstract:{APP_SOCKET}")
        self.assertEqual(offline.returncode, 1)
        self.assertIn(b"device offline", offline.stderr)


NEW_APP = "com.example.fresh"


class InstallTest(AdbClientCase):
    """`adb install` as Debian's client does it without the "cmd" feature: a push, `pm install`, `rm`."""

    scenario = {"devices": [{"serial": "R58M12ABCDE", "transport_id": 1,
                             "packages": [{"name": SHOP, "versionCode": 42, "versionName": "4.2",
                                           "installer": "com.android.vending"}],
                             "install": {LOCKED: "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]"}}]}

    def setUp(self):
        missing = tiny_apk.aapt_missing()
        if missing:
            precondition_missing(missing)
        super().setUp()

    def apk(self, package, code, name="1.0"):
        return tiny_apk.build_apk(self.folder, f"{package}-{code}.apk", package, code, name)

    def test_the_pushed_apk_is_installed_as_its_manifest_says(self):
        path = self.apk(NEW_APP, 305, "3.0.5")
        output = self.adb_text("-t", "1", "install", path)
        self.assertTrue(output.endswith("\nSuccess\n"), output)
        pushed = f"/data/local/tmp/{NEW_APP}-305.apk"
        log = [(r["request"], r.get("path"), r.get("argv")) for r in self.fake.requests()
               if r["request"].startswith(("sync:SEND", "shell:"))]
        self.assertEqual(log, [("sync:SEND", pushed + ",33188", None),
                               (f"shell:pm 'install' '{pushed}'", None, ["pm", "install", pushed]),
                               (f"shell:rm '{pushed}' </dev/null", None, ["rm", pushed])])
        self.assertIsNone(self.fake.device_file("R58M12ABCDE", pushed))
        self.assertEqual(self.adb_text("-t", "1", "shell", "pm", "list", "packages", "--show-versioncode"),
                         f"package:{SHOP} versionCode:42\npackage:{NEW_APP} versionCode:305\n")
        base = f"/data/app/{NEW_APP}-1/base.apk"
        self.assertEqual(self.adb_text("-t", "1", "shell", "pm", "path", NEW_APP), f"package:{base}\n")
        with open(path, "rb") as apk:
            self.assertEqual(self.fake.device_file("R58M12ABCDE", base), apk.read())
        self.assertEqual(self.adb_text("-t", "1", "shell", "stat", "-c", "%s", base), f"{os.path.getsize(path)}\n")

    def test_refusals_leave_the_installed_version(self):
        self.adb_text("-t", "1", "install", self.apk(NEW_APP, 305))
        not_apk = os.path.join(self.folder, "notes.apk")
        with open(not_apk, "w") as out:
            out.write("not a zip")
        cases = [
            (["install", self.apk(NEW_APP, 304)], "Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: "
                                                 "Update version code 304 is older than current 305]\n", "305"),
            (["install", "-r", "-d", self.apk(NEW_APP, 303)], "Success\n", "303"),
            (["install", self.apk(LOCKED, 1)], "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n", None),
            (["install", not_apk], "Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse "
                                   "/data/local/tmp/notes.apk: not an APK: File is not a zip file]\n", None),
        ]
        for args, last_line, fresh_code in cases:
            with self.subTest(args=args):
                output = self.adb_text("-t", "1", *args)
                self.assertTrue(output.endswith("\n" + last_line), output)
                listing = self.adb_text("-t", "1", "shell", "pm", "list", "packages", "--show-versioncode")
                self.assertIn(f"package:{NEW_APP} versionCode:{fresh_code or 303}\n", listing)
                self.assertNotIn(LOCKED, listing)

    def test_package_dump_names_what_the_package_manager_knows(self):
        self.adb_text("-t", "1", "install", self.apk(NEW_APP, 305, "3.0.5"))
        fresh = self.adb_text("-t", "1", "shell", "dumpsys", "package", NEW_APP)
        for line in (f"  Package [{NEW_APP}] (", f"    codePath=/data/app/{NEW_APP}-1\n",
                     "    versionCode=305 minSdk=24 targetSdk=34\n", "    versionName=3.0.5\n",
                     f"    dataDir=/data/user/0/{NEW_APP}\n", "    initiatingPackageName=com.android.shell\n",
                     "      firstInstallTime="):
            self.assertIn(line, fresh)
        self.assertNotIn("installerPackageName=", fresh)  # adb installs have no installer
        shop = self.adb_text("-t", "1", "shell", "dumpsys", "package", SHOP)
        self.assertIn("    versionCode=42 minSdk=21 targetSdk=33\n", shop)
        self.assertIn("    installerPackageName=com.android.vending\n", shop)
        self.assertIn("    timeStamp=2024-05-17 10:11:12\n", shop)
        self.assertEqual(self.adb_text("-t", "1", "shell", "dumpsys", "package", "com.gone"),
                         "Unable to find package: com.gone\n")


class PairTest(AdbClientCase):
    """host:pair as newer adb clients send it for `adb pair` (Debian's client has no such command)."""

    scenario = {"pairing": {"127.0.0.1:37123": "482913", "127.0.0.1:37999": None}}

    def pair(self, code, address):
        with socket.create_connection(("127.0.0.1", self.port), timeout=WAIT_SECONDS) as sock:
            request = f"host:pair:{code}:{address}".encode()
            sock.sendall(b"%04x" % len(request) + request)
            self.assertEqual(read_exact(sock, 4), b"OKAY")
            return read_exact(sock, int(read_exact(sock, 4), 16)).decode()

    def test_the_code_decides_and_the_log_keeps_it(self):
        cases = [
            ("482913", "127.0.0.1:37123", True),
            ("111111", "127.0.0.1:37123", False),
            ("ANYQRPASS1", "127.0.0.1:37999", True),
            ("482913", "127.0.0.1:40000", False),
        ]
        for code, address, paired in cases:
            with self.subTest(code=code, address=address):
                self.fake.clear_requests()
                expected = f"Successfully paired to {address} [guid={pairing_guid(address)}]" if paired else PAIRING_FAILED
                self.assertEqual(self.pair(code, address), expected)
                self.assertEqual(self.fake.requests(),
                                 [{"request": f"host:pair:{code}:{address}", "code": code, "address": address}])

    def test_a_pairing_scenario_must_map_addresses_to_codes(self):
        with self.assertRaisesRegex(ScenarioError, "pairing must map"):
            FakeAdbServer({"pairing": {"127.0.0.1:37123": 482913}})


class ApkManifestTest(unittest.TestCase):
    def test_facts_of_a_compiled_manifest_and_the_refusals(self):
        missing = tiny_apk.aapt_missing()
        if missing:
            precondition_missing(missing)
        with tempfile.TemporaryDirectory() as folder:
            with open(tiny_apk.build_apk(folder, "a.apk", "com.example.big", 2**31 - 1, "2.0 béta"), "rb") as apk:
                data = apk.read()
        self.assertEqual(manifest_facts(data), {"package": "com.example.big", "versionCode": str(2**31 - 1),
                                                "versionName": "2.0 béta", "minSdk": 24, "targetSdk": 34})
        plain = io.BytesIO()
        with zipfile.ZipFile(plain, "w") as archive:
            archive.writestr("AndroidManifest.xml", "<manifest package='x'/>")
        cases = [(b"PK\x03\x04 broken", "not an APK"), (plain.getvalue(), "not binary XML"),
                 (data[:len(data) // 2], "not an APK")]
        for bad, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(ApkError, message):
                    manifest_facts(bad)


class CommandLineTest(unittest.TestCase):
    """The fake as its own process, driven by JSON lines on stdin."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.env = dict(os.environ, HOME=os.path.join(folder.name, "no-home"), ADB_MDNS="0")
        scenario_path = os.path.join(folder.name, "scenario.json")
        with open(scenario_path, "w") as out:
            json.dump(SCENARIO, out)
        self.process = subprocess.Popen([sys.executable, FAKE_PROGRAM, "--scenario", scenario_path, "--port", "0"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.end_process)
        self.answers: queue.Queue = queue.Queue()
        threading.Thread(target=self.read_answers, daemon=True).start()
        first = self.answers.get(timeout=WAIT_SECONDS)
        self.assertRegex(first, r"^listening 127\.0\.0\.1:\d+$")
        self.port = first.rpartition(":")[2]

    def read_answers(self):
        for line in self.process.stdout:
            self.answers.put(line.rstrip("\n"))

    def end_process(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(WAIT_SECONDS)
        self.process.stdout.close()
        if not self.process.stdin.closed:
            self.process.stdin.close()
        subprocess.run([ADB, "-P", self.port, "kill-server"], env=self.env, capture_output=True, timeout=ADB_TIMEOUT)

    def command(self, command: dict) -> dict:
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        return json.loads(self.answers.get(timeout=WAIT_SECONDS + 5))

    def test_commands_on_stdin_reach_a_running_logcat_and_the_end_of_stdin_stops_it(self):
        logcat = subprocess.Popen([ADB, "-P", self.port, "-t", "1", "logcat", "-s", "FA"], env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        reader = LineReader(logcat)
        self.addCleanup(reader.close)
        self.assertEqual(self.command({"wait_logcat": {"count": 1, "timeout": WAIT_SECONDS}}), {"ok": True})
        self.assertEqual(self.command({"logcat": ["04-01 10:00:02.000  1  2 V FA      : late"], "rate": 100}),
                         {"ok": True, "delivered": 1})
        self.assertEqual(reader.take(2), [FA_LINE, "04-01 10:00:02.000  1  2 V FA      : late"])
        self.assertEqual(self.command({"set_state": {"serial": "ZY22ABC", "state": "device"}}), {"ok": True})
        self.assertIn("shell:export", self.command({"requests": True})["requests"][-1]["request"])
        self.assertFalse(self.command({"set_state": {"serial": "ZY22ABC", "state": "asleep"}})["ok"])
        self.process.stdin.close()
        self.assertEqual(self.process.wait(WAIT_SECONDS), 0)
        self.assertEqual(reader.wait_end(), 0)

    def test_sigterm_stops_it(self):
        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(WAIT_SECONDS), 0)


class ShellWordsTest(unittest.TestCase):
    def test_command_text_splits_as_sh_would(self):
        cases = [
            ("export ANDROID_LOG_TAGS=\"''\"; exec logcat '-s' 'FA' 'FA-SVC'",
             [["export", "ANDROID_LOG_TAGS=''"], ["exec", "logcat", "-s", "FA", "FA-SVC"]]),
            ("setprop debug.app 'com.x'\\''y'", [["setprop", "debug.app", "com.x'y"]]),
            ('echo "a \\"b\\" \\$c" d\\ e \'\'', [["echo", 'a "b" $c', "d e", ""]]),
            ("rm -f /sdcard/x.png 2>/dev/null && echo done || echo failed # ignored",
             [["rm", "-f", "/sdcard/x.png"], ["echo", "done"], ["echo", "failed"]]),
            ("A=1; echo $A ${A}x '$A' \"$A\" $ 5$", [["A=1"], ["echo", "", "x", "$A", "", "$", "5$"]]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual([[expand(word, {}) for word in command.words] for command in parse(text)], expected)

    def test_forms_the_fake_does_not_run_are_refused(self):
        for text in ("getprop | grep sdk", "sleep 5 &", "echo $(id)", "echo `id`", "echo 'open", "cat << EOF",
                     "cat <&3"):
            with self.subTest(text=text):
                with self.assertRaises(ShellSyntaxError):
                    parse(text)

    def test_connectors_redirections_and_exports_take_effect(self):
        device = device_from_spec({"serial": "S", "props": {"a": "1"}}, 1)
        cases = [
            ("getprop a && getprop b || echo never", b"1\n\n"),
            ("frobnicate && echo skipped || echo ran", b"/system/bin/sh: frobnicate: inaccessible or not found\nran\n"),
            ("export K=v; echo $K > /sdcard/k; cat /sdcard/k /nope 2>/dev/null", b"v\n"),
            ("exec echo one; echo two", b"one\n"),
            # adb's push install ends with `rm FILE </dev/null`.
            ("echo kept > /sdcard/in; cat < /sdcard/in; rm /sdcard/in </dev/null; cat < /dev/null",
             b"kept\n"),
            ("cat < /sdcard/none && echo ran || echo skipped",
             b"/system/bin/sh: can't open /sdcard/none: No such file or directory\nskipped\n"),
            ("echo 'unterminated", b"/system/bin/sh: syntax error: unterminated quoted string\n"),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(adb_device_shell.run(device, text).output, expected)


class ScenarioTest(unittest.TestCase):
    def test_mistakes_in_a_scenario_are_named(self):
        cases = [
            ({"devices": [{"serial": "A", "modle": "x"}]}, "unknown members ['modle']"),
            ({"devices": [{"serial": "A", "state": "asleep"}]}, "unknown state 'asleep'"),
            ({"devices": [{"serial": "A"}, {"serial": "A"}]}, "two devices with serial 'A'"),
            ({"devices": [{"serial": "A", "files": {"/x": "not base64!"}}]}, "file /x: not base64"),
            ({"devices": [{"serial": "A", "abstract_sockets": {"x_devtools_remote": "9222"}}]},
             "abstract socket x_devtools_remote: expected HOST:PORT or null, got '9222'"),
            ({"device": []}, "unknown scenario members ['device']"),
        ]
        for scenario, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(ScenarioError, message.replace("[", r"\[").replace("]", r"\]")):
                    FakeAdbServer(scenario)


def read_exact(sock: socket.socket, count: int) -> bytes:
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError(f"closed after {len(data)} of {count} bytes")
        data += chunk
    return data


def png_size_after_checking(case: unittest.TestCase, data: bytes) -> tuple[int, int]:
    """Checks signature, chunk CRCs and the pixel data's length; returns the size."""
    case.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
    offset, chunks = 8, {}
    while offset < len(data):
        length = struct.unpack(">I", data[offset:offset + 4])[0]
        kind, body = data[offset + 4:offset + 8], data[offset + 8:offset + 8 + length]
        case.assertEqual(struct.unpack(">I", data[offset + 8 + length:offset + 12 + length])[0],
                         zlib.crc32(kind + body))
        chunks[kind] = chunks.get(kind, b"") + body
        offset += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    channels = {0: 1, 2: 3}[colour]
    case.assertEqual(len(zlib.decompress(chunks[b"IDAT"])), height * (1 + (width * channels * depth + 7) // 8))
    return width, height


def wait_until(condition, seconds: float = WAIT_SECONDS) -> bool:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


if __name__ == "__main__":
    if not in_private_network() and os.geteuid() == 0 and not os.environ.get(REEXEC_MARK):
        os.environ[REEXEC_MARK] = "1"
        os.execvp("unshare", ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
                              sys.executable, *sys.argv])
    unittest.main()
