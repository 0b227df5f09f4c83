"""The fake iOS device host (tests/fakes/ios_device) as a child process: a multiplexer on loopback with
the scenario's devices behind it. Point USBMUXD_SOCKET_ADDRESS at `address`.

Also used by the iOS benchmarks in bench/.
"""
import json
import os
import re
import selectors
import shutil
import socket
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
START_SECONDS = 10
STOP_SECONDS = 5


def fake_program():
    """$FAKE_IOS_DEVICE, else the one beside $ZORV's build, else the dev build's."""
    path = os.environ.get("FAKE_IOS_DEVICE")
    if not path:
        zorv = os.environ.get("ZORV") or os.path.join(ROOT, "build", "dev", "src", "zorv")
        build = os.path.dirname(os.path.dirname(os.path.abspath(zorv)))
        path = os.path.join(build, "tests", "fakes", "ios_device", "fake-ios-device")
    return path


def unused_loopback_address():
    """A loopback address nobody listens on: a port the system handed out and took back at once."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return f"127.0.0.1:{probe.getsockname()[1]}"


class FakeDevice:
    """Starts the fake with a scenario (a dict, written as the fake's JSON) and stops it on `stop`."""

    def __init__(self, scenario, program=None):
        self.program = program or fake_program()
        self.folder = tempfile.mkdtemp(prefix="tessavo-fake-ios-")
        self.scenario_path = os.path.join(self.folder, "scenario.json")
        with open(self.scenario_path, "w") as out:
            json.dump(scenario, out)
        self.stderr_path = os.path.join(self.folder, "fake.log")
        self.process = None
        self.address = None

    def start(self):
        if not os.access(self.program, os.X_OK):
            raise RuntimeError(f"fake-ios-device not found at {self.program}; build the fake-ios-device target")
        self._stderr = open(self.stderr_path, "w")
        # stdin stays a pipe: the fake ends by itself when this process dies and the pipe closes.
        self.process = subprocess.Popen([self.program, "--scenario", self.scenario_path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self._stderr)
        line = self._first_line(START_SECONDS)
        match = re.fullmatch(rb"listening (127\.0\.0\.1:\d+)\n", line)
        if not match:
            self.stop()
            raise RuntimeError(f"fake-ios-device did not start: {line!r}; {self.log()}")
        self.address = match.group(1).decode()
        return self.address

    def _first_line(self, timeout):
        line = b""
        deadline = time.monotonic() + timeout
        with selectors.DefaultSelector() as selector:
            selector.register(self.process.stdout, selectors.EVENT_READ)
            while not line.endswith(b"\n") and time.monotonic() < deadline:
                if selector.select(max(0.0, deadline - time.monotonic())):
                    chunk = os.read(self.process.stdout.fileno(), 256)
                    if not chunk:
                        break
                    line += chunk
        return line

    def log(self):
        try:
            with open(self.stderr_path) as log:
                return log.read().strip()
        except OSError:
            return ""

    def stop(self):
        if self.process:
            if self.process.poll() is None:
                self.process.terminate()
                try:
                    self.process.wait(timeout=STOP_SECONDS)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait(timeout=STOP_SECONDS)
            for stream in (self.process.stdin, self.process.stdout):
                stream.close()
            self._stderr.close()
            self.process = None
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
