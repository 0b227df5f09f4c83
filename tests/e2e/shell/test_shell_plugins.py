"""Plugin commands through the real program: scopes, the adb sidecar, the store file."""
import base64
import http.server
import json
import os
import threading
import time
import unittest

from webdriver_harness import ShellSession, wait_for


class LocalEndpoint(http.server.BaseHTTPRequestHandler):
    """A DevTools-like endpoint on loopback; "/slow" answers after two seconds."""

    def do_GET(self):
        if self.path == "/slow":
            time.sleep(2)
        body = json.dumps({"Browser": "e2e", "path": self.path}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up first (a timed-out or cancelled request)

    def log_message(self, *args):
        pass


class ShellPluginsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = ShellSession()
        try:
            cls.app.start()
        except BaseException:
            cls.app.stop()
            raise
        cls.data_folder = os.path.join(cls.app.data_dir(), "TessavoForApps")
        os.makedirs(cls.data_folder, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_file_system_stays_in_its_scope(self):
        inside = os.path.join(self.data_folder, "apks", "note.txt")
        os.makedirs(os.path.dirname(inside), exist_ok=True)
        outside = os.path.join(self.app.home, "outside.txt")
        with open(outside, "w") as f:
            f.write("secret")
        os.symlink(self.app.home, os.path.join(self.data_folder, "escape"))
        # A folder whose name differs from the data folder's only in case is another folder here.
        other_case = os.path.join(self.app.data_dir(), "tessavoforapps", "other.txt")
        os.makedirs(os.path.dirname(other_case), exist_ok=True)
        with open(other_case, "w") as f:
            f.write("secret")
        written = self.app.call("plugin:fs|write_text_file", {"path": inside, "data": "hello"})
        self.assertEqual(written["status"], 200, written)
        self.assertEqual(self.app.call("plugin:fs|read_text_file", {"path": inside}), {"status": 200, "body": "hello"})
        for path in [outside, os.path.join(self.data_folder, "..", "..", "outside.txt"),
                     os.path.join(self.data_folder, "escape", "outside.txt"), other_case, "/etc/hostname",
                     "relative.txt"]:
            with self.subTest(path=path):
                answer = self.app.call("plugin:fs|read_text_file", {"path": path})
                self.assertEqual(answer["status"], 400)
                self.assertNotIn("secret", json.dumps(answer))

    def test_only_the_adb_sidecar_runs(self):
        ran = self.app.call("plugin:shell|execute", {"program": "binaries/sidecar/adb", "args": ["version"],
                                                     "options": {"sidecar": True}})
        self.assertEqual(ran["status"], 200, ran)
        self.assertEqual(ran["body"]["code"], 0)
        self.assertIn("Android Debug Bridge", ran["body"]["stdout"])
        for program, sidecar in [("adb", False), ("adb", True), ("binaries/sidecar/adb", False), ("/bin/sh", False)]:
            with self.subTest(program=program, sidecar=sidecar):
                answer = self.app.call("plugin:shell|execute", {"program": program, "args": ["version"],
                                                                "options": {"sidecar": sidecar}})
                self.assertEqual(answer["status"], 400)
                self.assertIn("not allowed", answer["body"])

    def test_spawned_sidecar_streams_lines_then_closes(self):
        # The page learns of a child's output through events sent to its own window.
        answer = self.app.execute_async("""
const done = arguments[0];
const ipc = window.__TESSAVO_IPC__;
const seen = [];
const original = ipc.deliver;
ipc.deliver = (batch) => {
  for (const [name, payload] of batch) if (name === 'tessavo://shell/e2e-child') seen.push(payload);
  return original.call(ipc, batch);
};
fetch('ipc://localhost/' + encodeURIComponent('plugin:shell|spawn'), {method: 'POST', body: JSON.stringify(
  {program: 'binaries/sidecar/adb', args: ['version'], options: {sidecar: true}, channel: 'e2e-child'})})
  .then(r => r.json()).then(pid => {
    const started = Date.now();
    const poll = () => {
      if (seen.some(e => e.event === 'Terminated') || Date.now() - started > 8000) done({pid, seen});
      else setTimeout(poll, 50);
    };
    poll();
  });
""", timeout=12)
        self.assertIsInstance(answer["pid"], int)
        kinds = [e["event"] for e in answer["seen"]]
        self.assertEqual(kinds[-1], "Terminated", answer)
        self.assertEqual(answer["seen"][-1]["payload"], {"code": 0, "signal": None})
        stdout = [e["payload"] for e in answer["seen"] if e["event"] == "Stdout"]
        self.assertTrue(stdout and stdout[0].startswith("Android Debug Bridge"), stdout)

    def test_a_reloaded_page_leaves_no_child_running(self):
        # "wait-for-device" runs until a device appears, which none does here.
        answer = self.app.call("plugin:shell|spawn", {"program": "binaries/sidecar/adb", "args": ["wait-for-device"],
                                                      "options": {"sidecar": True}, "channel": "e2e-waiter"})
        self.assertEqual(answer["status"], 200, answer)
        pid = answer["body"]

        def alive():
            try:
                with open(f"/proc/{pid}/stat") as stat:
                    return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
            except OSError:
                return False

        time.sleep(0.5)
        self.assertTrue(alive(), "the child should still be waiting")
        self.app.execute("location.reload()")
        wait_for(lambda: not alive(), timeout=10, what="the child to end with its page")
        wait_for(self.app._page_ready, timeout=20, what="the page to load again")

    def test_page_knows_its_window_host_and_application(self):
        info = self.app.execute("return window.__TESSAVO_IPC__")
        self.assertEqual(info["windowLabel"], "main")
        self.assertEqual(info["os"]["platform"], "linux")
        self.assertEqual(info["os"]["family"], "unix")
        self.assertEqual(info["os"]["eol"], "\n")
        self.assertEqual(info["app"], {"name": "Tessavo For Apps", "version": "2.0.3", "identifier": "tessavo.for.apps"})

    def test_store_file_round_trip(self):
        path = os.path.join(self.data_folder, "e2e-store.json")
        rid = self.app.call("plugin:store|load", {"path": path, "autoSave": True})
        self.assertEqual(rid["status"], 200, rid)
        self.assertEqual(self.app.call("plugin:store|set", {"rid": rid["body"], "key": "theme", "value": {"id": 2}})["status"], 200)
        self.assertEqual(self.app.call("plugin:store|get", {"rid": rid["body"], "key": "theme"})["body"], [{"id": 2}, True])
        self.assertEqual(self.app.call("plugin:store|get", {"rid": rid["body"], "key": "none"})["body"], [None, False])
        with open(path) as f:
            self.assertEqual(json.load(f), {"theme": {"id": 2}})
        # The same file opens as the same store.
        self.assertEqual(self.app.call("plugin:store|load", {"path": path})["body"], rid["body"])

    def test_store_files_stay_in_their_scope(self):
        # Another program's JSON file, reached four ways; its token must never reach the page.
        token = "token-of-another-program"
        other_app = os.path.join(self.app.home, "other-app")
        os.makedirs(other_app, exist_ok=True)
        other_case = os.path.join(self.app.data_dir(), "tessavoforapps")
        os.makedirs(other_case, exist_ok=True)
        for folder in [other_app, self.app.home, other_case]:
            with open(os.path.join(folder, "x.json"), "w") as f:
                json.dump({"token": token}, f)
        os.symlink(other_app, os.path.join(self.data_folder, "store-link"))
        app_data = os.path.join(self.app.data_dir(), "tessavo.for.apps")
        cases = [
            # (what, path as the page sends it, the file it lands in when allowed)
            ("absolute path", os.path.join(other_app, "x.json"), None),
            ("leaves the app's data folder", "../../x.json", None),
            ("link that leads out", os.path.join(self.data_folder, "store-link", "x.json"), None),
            ("differs only in case", os.path.join(other_case, "x.json"), None),
            ("new folder outside", os.path.join(self.app.home, "new", "x.json"), None),
            ("in the data folder", os.path.join(self.data_folder, "scoped.json"),
             os.path.join(self.data_folder, "scoped.json")),
            ("relative", "relative.json", os.path.join(app_data, "relative.json")),
        ]
        for what, path, lands_in in cases:
            with self.subTest(what):
                loaded = self.app.call("plugin:store|load", {"path": path, "autoSave": False})
                self.assertNotIn(token, json.dumps(loaded))
                if lands_in is None:
                    self.assertEqual(loaded, {"status": 400, "body": f"forbidden path: {path}"})
                    continue
                self.assertEqual(loaded["status"], 200, loaded)
                for key, args in [("set", {"key": "k", "value": 1}), ("save", {})]:
                    answer = self.app.call(f"plugin:store|{key}", {"rid": loaded["body"], **args})
                    self.assertEqual(answer["status"], 200, answer)
                with open(lands_in) as f:
                    self.assertEqual(json.load(f), {"k": 1})
        self.assertFalse(os.path.exists(os.path.join(self.app.home, "new")))
        with open(os.path.join(other_app, "x.json")) as f:
            self.assertEqual(json.load(f), {"token": token})

    def test_http_fetch_round_trip_and_timeout(self):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), LocalEndpoint)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            port = server.server_address[1]
            rid = self.app.call("plugin:http|fetch", {"clientConfig": {"url": f"http://127.0.0.1:{port}/json/version",
                                                                       "method": "GET", "headers": [["X-E2E", "1"]]}})
            self.assertEqual(rid["status"], 200, rid)
            sent = self.app.call("plugin:http|fetch_send", {"rid": rid["body"]})
            self.assertEqual(sent["status"], 200, sent)
            self.assertEqual(sent["body"]["status"], 200)
            body = self.app.call("plugin:http|fetch_read_body", {"rid": sent["body"]["rid"]})
            self.assertEqual(json.loads(base64.b64decode(body["body"])), {"Browser": "e2e", "path": "/json/version"})

            slow = self.app.call("plugin:http|fetch", {"clientConfig": {"url": f"http://localhost:{port}/slow",
                                                                        "method": "GET", "connectTimeout": 300}})
            answer = self.app.call("plugin:http|fetch_send", {"rid": slow["body"]})
            self.assertEqual(answer, {"status": 400, "body": "request timed out"})

            # An abort while the answer is awaited: the pending send is rejected at once.
            aborted = self.app.execute_async("""
const [port, done] = arguments;
const call = (key, args) => fetch('ipc://localhost/' + encodeURIComponent(key), {method: 'POST',
  body: JSON.stringify(args)}).then(async r => ({status: r.status, body: await r.json()}));
call('plugin:http|fetch', {clientConfig: {url: 'http://127.0.0.1:' + port + '/slow', method: 'GET'}})
  .then(({body: rid}) => {
    const started = Date.now();
    const send = call('plugin:http|fetch_send', {rid});
    setTimeout(() => call('plugin:http|fetch_cancel', {rid}), 100);
    send.then(answer => done({answer, ms: Date.now() - started}));
  });
""", port, timeout=10)
            self.assertEqual(aborted["answer"], {"status": 400, "body": "request canceled"})
            self.assertLess(aborted["ms"], 1900)
        finally:
            server.shutdown()
            thread.join(timeout=5)

    def test_opener_refuses_targets_outside_its_scope(self):
        cases = [
            ("plugin:opener|open_url", {"url": "file:///etc/passwd"}),
            ("plugin:opener|open_url", {"url": "javascript:alert(1)"}),
            ("plugin:opener|open_path", {"path": self.app.home}),
            ("plugin:opener|open_path", {"path": os.path.join(self.data_folder, "..", "..")}),
            ("plugin:opener|reveal_item_in_dir", {"path": self.data_folder}),
        ]
        for key, args in cases:
            with self.subTest(key=key, args=args):
                answer = self.app.call(key, args)
                self.assertEqual(answer["status"], 400)
                self.assertIn("Not allowed", answer["body"])

    def test_http_fetch_only_to_local_plain_http(self):
        for url in ["https://localhost:1/", "http://example.invalid/", "http://localhost:1@example.invalid/"]:
            with self.subTest(url=url):
                answer = self.app.call("plugin:http|fetch", {"clientConfig": {"url": url, "method": "GET"}})
                self.assertEqual(answer["status"], 400)
                self.assertIn("not allowed", answer["body"])


class ShellExitTest(unittest.TestCase):
    def test_process_exit_runs_the_exit_hook_and_ends_with_the_code(self):
        with ShellSession() as app:
            try:
                app.execute_async("""
const done = arguments[0];
fetch('ipc://localhost/plugin%3Aprocess%7Cexit', {method: 'POST', body: '{"code": 3}'}).catch(() => {});
setTimeout(() => done(true), 200);
""", timeout=5)
            except Exception:
                pass  # the window may be gone before the script answers
            wait_for(lambda: "exit status" in app.program_log(), timeout=15, what="the program to end")
            self.assertIn("exit status 3", app.program_log())


if __name__ == "__main__":
    unittest.main()
