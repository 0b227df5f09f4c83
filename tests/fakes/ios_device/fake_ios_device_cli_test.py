"""The fake-ios-device program as other test programs start it: one "listening" line on stdout, then it
serves the scenario until SIGTERM/SIGINT or until its stdin ends.

Usage: fake_ios_device_cli_test.py PATH_TO_FAKE_IOS_DEVICE
"""
import json
import os
import plistlib
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
EXIT_WAIT_SECONDS = 10

SCENARIO = {
    "devices": [
        {"udid": "00008030-001A2B3C4D5E6F70", "device_id": 1, "values": {"DeviceName": "Alpha"}},
        {"udid": "00008110-000E1D2C3B4A5968", "device_id": 2, "connection": "Network",
         "network_address": "192.168.1.20", "faults": {"stall": "lockdown_get_value"}},
    ]
}


def mux_request(sock, message, tag=1):
    body = plistlib.dumps(message)
    sock.sendall(struct.pack("<IIII", 16 + len(body), 1, 8, tag) + body)
    header = read_exact(sock, 16)
    length, _version, _type, reply_tag = struct.unpack("<IIII", header)
    assert reply_tag == tag
    return plistlib.loads(read_exact(sock, length - 16))


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError(f"closed after {len(data)} of {count} bytes")
        data += chunk
    return data


class FakeProgramTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.scenario_path = os.path.join(self.folder.name, "scenario.json")
        with open(self.scenario_path, "w") as out:
            json.dump(SCENARIO, out)
        self.process = None

    def tearDown(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(EXIT_WAIT_SECONDS)
        if self.process:
            self.process.stdout.close()
            self.process.stderr.close()
            if self.process.stdin:
                self.process.stdin.close()
        self.folder.cleanup()

    def start(self, *extra):
        self.process = subprocess.Popen([PROGRAM, "--scenario", self.scenario_path, *extra],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        return self.process.stdout.readline()

    def listed_udids(self, sock):
        reply = mux_request(sock, {"MessageType": "ListDevices", "ProgName": "test"})
        return [entry["Properties"]["SerialNumber"] for entry in reply["DeviceList"]]

    def test_serves_the_scenario_until_stdin_ends(self):
        line = self.start()
        match = re.fullmatch(r"listening 127\.0\.0\.1:(\d+)\n", line)
        self.assertIsNotNone(match, line)
        with socket.create_connection(("127.0.0.1", int(match.group(1))), timeout=10) as sock:
            self.assertEqual(self.listed_udids(sock), ["00008030-001A2B3C4D5E6F70", "00008110-000E1D2C3B4A5968"])
        self.process.stdin.close()
        self.assertEqual(self.process.wait(EXIT_WAIT_SECONDS), 0)
        self.assertEqual(self.process.stdout.read(), "", "only the one line goes to stdout")

    def test_sigterm_ends_it_while_a_device_stalls(self):
        port = int(self.start().rsplit(":", 1)[1])
        with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
            reply = mux_request(sock, {"MessageType": "Connect", "DeviceID": 2, "PortNumber": socket.htons(62078)})
            self.assertEqual(reply, {"MessageType": "Result", "Number": 0})
            request = plistlib.dumps({"Label": "test", "Request": "GetValue", "Key": "ProductVersion"})
            sock.sendall(struct.pack(">I", len(request)) + request)
            self.process.send_signal(signal.SIGTERM)
            self.assertEqual(self.process.wait(EXIT_WAIT_SECONDS), 0)
            sock.settimeout(EXIT_WAIT_SECONDS)
            self.assertEqual(sock.recv(1), b"", "the stalled connection is closed, unanswered")

    def test_serves_on_a_unix_socket(self):
        path = os.path.join(self.folder.name, "usbmuxd")
        self.assertEqual(self.start("--unix", path), f"listening unix:{path}\n")
        with socket.socket(socket.AF_UNIX) as sock:
            sock.settimeout(10)
            sock.connect(path)
            self.assertEqual(len(self.listed_udids(sock)), 2)
        self.process.send_signal(signal.SIGINT)
        self.assertEqual(self.process.wait(EXIT_WAIT_SECONDS), 0)
        self.assertFalse(os.path.exists(path))

    def test_a_bad_scenario_is_reported_without_listening(self):
        with open(self.scenario_path, "w") as out:
            json.dump({"devices": [{"udid": "U", "device_id": 1, "faults": {"stall": "sometimes"}}]}, out)
        self.assertEqual(self.start(), "")
        self.assertEqual(self.process.wait(EXIT_WAIT_SECONDS), 1)
        self.assertIn("devices[0].faults.stall", self.process.stderr.read())


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
