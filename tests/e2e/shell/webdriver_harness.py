"""Drives the real program under Xvfb through WebKitWebDriver.

Reusable by every end-to-end suite that clicks through the real window:

    with ShellSession() as app:
        app.execute("return document.title")
        app.call("get_debug_mode")          # a command over the ipc scheme, as the page makes it

Everything listens on 127.0.0.1 only; every wait is bounded.
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def program_path(program=None):
    """The zorv executable: `program` when given, else $ZORV, else the dev build's."""
    path = program or os.environ.get("ZORV") or os.path.join(ROOT, "build", "dev", "src", "zorv")
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"program not found at {path}; build it first or set ZORV")
    return path


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=10.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise TimeoutError(f"timed out waiting for {what}")


class WebDriverError(Exception):
    def __init__(self, status, payload):
        super().__init__(f"{status}: {payload}")
        self.status = status
        self.payload = payload


class Xvfb:
    """A private X server; the display number is chosen by the server itself."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as reader:
            number = reader.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=5)


# Runs inside the page: one command call exactly as the contract describes, answering
# {status, body} instead of throwing, so tests can look at refusals.
CALL_SCRIPT = """
const [key, args, done] = arguments;
fetch('ipc://localhost/' + encodeURIComponent(key), {
  method: 'POST',
  headers: {'Content-Type': 'application/json', 'Tessavo-Invoke-Id': 'e2e'},
  body: typeof args === 'string' ? args : JSON.stringify(args ?? {}),
}).then(async (r) => {
  const text = await r.text();
  let body; try { body = JSON.parse(text); } catch (e) { body = text; }
  done({status: r.status, body});
}, (e) => done({status: 0, body: String(e)}));
"""


class ShellSession:
    """Xvfb + WebKitWebDriver + one session of the real program, with a private home folder."""

    def __init__(self, extra_args=(), env=None, program=None):
        self.program = program
        self.extra_args = list(extra_args)
        self.extra_env = env or {}
        self.home = None
        self.xvfb = None
        self.driver = None
        self.session = None
        self.port = None

    # -- set-up and tear-down --------------------------------------------------------------
    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.home = tempfile.mkdtemp(prefix="tessavo-e2e-")
        self.xvfb = Xvfb()
        self.port = free_port()
        env = dict(os.environ)
        env.update({
            "DISPLAY": self.xvfb.display,
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": self.home,
            "NO_AT_BRIDGE": "1",
            "ASAN_OPTIONS": "detect_leaks=0",
            "GDK_BACKEND": "x11",
            # The adb the program runs talks to a server port nobody uses, never a real one.
            "ANDROID_ADB_SERVER_PORT": str(free_port()),
        })
        env.update(self.extra_env)
        self.log = open(os.path.join(self.home, "driver.log"), "w")
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_for(self._driver_ready, timeout=15, what="WebKitWebDriver")
        # The program's own output goes to app.log in the private home (kept with TESSAVO_E2E_KEEP).
        self.app_log = os.path.join(self.home, "app.log")
        wrapper = os.path.join(self.home, "run-program")
        with open(wrapper, "w") as script:
            script.write(f'#!/bin/sh\n{os.environ.get("TESSAVO_E2E_WRAP", "")} "{program_path(self.program)}" "$@" '
                         f'>>"{self.app_log}" 2>&1\necho "exit status $?" >>"{self.app_log}"\n')
        os.chmod(wrapper, 0o755)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": wrapper, "args": ["--automation"] + self.extra_args}}}}
        value = self._request("POST", "/session", caps)
        self.session = value["sessionId"]
        wait_for(self._page_ready, timeout=20, what="the main page")

    def stop(self):
        if self.session:
            try:
                self._request("DELETE", f"/session/{self.session}", timeout=10)
            except Exception:
                pass
            self.session = None
        if self.driver:
            self.driver.terminate()
            try:
                self.driver.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait(timeout=5)
            self.driver = None
            self.log.close()
        if self.xvfb:
            self.xvfb.stop()
            self.xvfb = None
        if self.home:
            if os.environ.get("TESSAVO_E2E_KEEP"):
                print("kept", self.home)
            else:
                shutil.rmtree(self.home, ignore_errors=True)
            self.home = None

    def _page_ready(self):
        # The first answers may come from the blank page the view starts with, or fail while the
        # app page replaces it.
        try:
            return self.execute("return location.protocol === 'tessavo:' && document.readyState === 'complete'")
        except WebDriverError:
            return False

    def _driver_ready(self):
        try:
            self._request("GET", "/status", timeout=1)
            return True
        except Exception:
            return False

    # -- WebDriver protocol ----------------------------------------------------------------
    def _request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            payload = json.loads(error.read() or b"{}").get("value")
            raise WebDriverError(error.code, payload) from None

    def command(self, method, path, body=None, timeout=30):
        return self._request(method, f"/session/{self.session}{path}", body, timeout)

    def execute(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=20):
        return self.command("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout + 5)

    def call(self, key, args=None):
        """A command call from the current page; answers {"status": int, "body": parsed JSON}."""
        return self.execute_async(CALL_SCRIPT, key, args if args is not None else {})

    def window_rect(self):
        return self.command("GET", "/window/rect")

    def set_window_rect(self, **rect):
        return self.command("POST", "/window/rect", rect)

    def window_handles(self):
        return self.command("GET", "/window/handles")

    def switch_to_window(self, handle):
        return self.command("POST", "/window", {"handle": handle})

    def current_window(self):
        return self.command("GET", "/window")

    def program_log(self):
        with open(self.app_log) as log:
            return log.read()

    def data_dir(self):
        return os.path.join(self.home, "data")
