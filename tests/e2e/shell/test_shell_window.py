"""The real program under WebKitWebDriver: window, commands, events, access checks."""
import http.server
import os
import threading
import unittest

from webdriver_harness import ShellSession, wait_for

# Records every event batch the shell delivers to this page, whatever bridge the page runs.
RECORD_EVENTS = """
const ipc = window.__TESSAVO_IPC__;
if (!window.__e2eEvents) {
  window.__e2eEvents = [];
  const original = ipc.deliver;
  ipc.deliver = (batch) => { window.__e2eEvents.push(...batch); return original.call(ipc, batch); };
}
"""


class FramePage(http.server.BaseHTTPRequestHandler):
    """A foreign page on loopback that tries to call a command and reports what happened."""

    def do_GET(self):
        body = b"""<!doctype html><script>
fetch('ipc://localhost/get_debug_mode', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'})
  .then(async r => parent.postMessage({frameStatus: r.status, frameBody: await r.text()}, '*'),
        e => parent.postMessage({frameStatus: 0, frameBody: String(e)}, '*'));
</script>"""
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up first (a timed-out or cancelled request)

    def log_message(self, *args):
        pass


class ShellWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = ShellSession()
        try:
            cls.app.start()
        except BaseException:
            cls.app.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def setUp(self):
        # Each test starts in the main window.
        for handle in self.app.window_handles():
            self.app.switch_to_window(handle)
            if self.app.execute("return window.__TESSAVO_IPC__.windowLabel") == "main":
                return

    def test_main_window_geometry_and_frame(self):
        rect = self.app.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (1200, 800))
        self.assertEqual(self.app.call("plugin:window|is_decorated"), {"status": 200, "body": False})
        self.assertEqual(self.app.execute("return window.__TESSAVO_IPC__.windowLabel"), "main")
        # Smaller than the minimum is not granted.
        self.app.set_window_rect(width=900, height=500)
        rect = self.app.window_rect()
        self.assertGreaterEqual(rect["width"], 1200)
        self.assertGreaterEqual(rect["height"], 800)

    def test_application_command_answers(self):
        self.assertEqual(self.app.call("get_debug_mode"), {"status": 200, "body": False})
        start = self.app.call("get_app_start_time")
        self.assertEqual(start["status"], 200)
        self.assertGreater(start["body"], 1_600_000_000)

    def test_unknown_and_malformed_calls_are_rejected(self):
        cases = [
            ("no_such_command", {}, 404, "command no_such_command not found"),
            ("get_debug_mode", "{not json", 400, None),
            ("get_debug_mode", "[1, 2]", 400, None),
            ("get_debug_mode", "[" * 100000, 400, None),
            ("hide_window_controls", {"label": 5}, 400, "invalid args `label` for command `hide_window_controls`"),
            ("plugin:store|load", {"path": 7}, 400, "invalid args `path` for command `load`"),
        ]
        for key, args, status, text in cases:
            with self.subTest(key=key, args=str(args)[:20]):
                answer = self.app.call(key, args)
                self.assertEqual(answer["status"], status, answer)
                if text:
                    self.assertIn(text, answer["body"])
        # Still alive and answering.
        self.assertEqual(self.app.call("get_debug_mode")["status"], 200)

    def test_plugin_commands_outside_the_grants_are_refused(self):
        for key in ["plugin:window|maximize", "plugin:window|set_size", "plugin:window|set_decorations",
                    "plugin:window|hide", "plugin:fs|size", "plugin:updater|check"]:
            with self.subTest(key=key):
                answer = self.app.call(key, {})
                self.assertEqual(answer["status"], 400)
                self.assertIn("not allowed", answer["body"])
        self.assertEqual(self.app.call("plugin:window|title")["status"], 200)

    def test_events_reach_the_page(self):
        self.app.execute(RECORD_EVENTS)
        listened = self.app.call("plugin:event|listen", {"event": "e2e-ping", "target": None})
        self.assertEqual(listened["status"], 200)
        for n in range(3):
            self.assertEqual(self.app.call("plugin:event|emit", {"event": "e2e-ping", "payload": {"n": n}})["status"], 200)
        events = wait_for(lambda: [e for e in self.app.execute("return window.__e2eEvents") if e[0] == "e2e-ping"] or None
                          if len([e for e in self.app.execute("return window.__e2eEvents") if e[0] == "e2e-ping"]) >= 3
                          else None, what="three events")
        self.assertEqual([e[1]["n"] for e in events], [0, 1, 2])
        # An event nobody listens to is not delivered and breaks nothing.
        self.assertEqual(self.app.call("plugin:event|emit", {"event": "nobody-listens", "payload": 1})["status"], 200)

    def test_resize_event_comes_from_the_native_window(self):
        self.app.execute(RECORD_EVENTS)
        self.app.set_window_rect(width=1300, height=900)
        resized = wait_for(lambda: [e for e in self.app.execute("return window.__e2eEvents")
                                    if e[0] == "tessavo://resize"], what="a resize event")
        self.assertEqual(resized[-1][1], {"width": 1300, "height": 900})
        self.assertEqual(resized[-1][2], "main")
        self.app.set_window_rect(width=1200, height=800)

    def test_bridge_calls_and_listens(self):
        # The page's side of the bridge, spoken by hand so that it runs against whatever front end is
        # embedded: commands over ipc://, events through the shell's deliver hook, in order.
        answer = self.app.execute_async("""
const done = arguments[0];
const ipc = window.__TESSAVO_IPC__;
const call = async (key, args) => {
  const response = await fetch('ipc://localhost/' + encodeURIComponent(key), {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(args ?? {})});
  const text = await response.text();
  const body = text.length ? JSON.parse(text) : null;
  if (response.status !== 200) throw body;
  return body;
};
(async () => {
  const got = [];
  const deliver = ipc.deliver;
  ipc.deliver = (batch) => {
    for (const [event, payload] of batch) if (event === 'bridge-ping') got.push(payload);
    return deliver && deliver(batch);
  };
  await call('plugin:event|listen', {event: 'bridge-ping', target: null});
  await call('plugin:event|emit', {event: 'bridge-ping', payload: 'one'});
  await call('plugin:event|emit', {event: 'bridge-ping', payload: 'two'});
  for (let i = 0; i < 50 && got.length < 2; i++) await new Promise(r => setTimeout(r, 50));
  await call('plugin:event|unlisten', {event: 'bridge-ping', target: null});
  ipc.deliver = deliver;
  let refused = null;
  try { await call('plugin:window|maximize'); } catch (e) { refused = e; }
  done({got, debug: await call('get_debug_mode'), refused, label: ipc.windowLabel});
})().catch(e => done({error: String(e)}));
""")
        self.assertEqual(answer.get("got"), ["one", "two"], answer)
        self.assertIs(answer["debug"], False)
        self.assertIn("not allowed", answer["refused"])
        self.assertEqual(answer["label"], "main")

    def test_foreign_frame_cannot_call_commands(self):
        server = http.server.HTTPServer(("127.0.0.1", 0), FramePage)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            answer = self.app.execute_async("""
const [port, done] = arguments;
window.addEventListener('message', (m) => { if (m.data && 'frameStatus' in m.data) done(m.data); });
const frame = document.createElement('iframe');
frame.src = 'http://localhost:' + port + '/frame.html';
document.body.appendChild(frame);
setTimeout(() => done({frameStatus: 'no answer'}), 8000);
""", server.server_address[1], timeout=15)
        finally:
            server.shutdown()
            thread.join(timeout=5)
        # Either the request reaches the shell and is refused for its origin, or it never leaves.
        self.assertIn(answer["frameStatus"], (403, 0), answer)
        if answer["frameStatus"] == 403:
            self.assertIn("origin", answer["frameBody"])

    def test_windows_by_label(self):
        main_handle = self.app.current_window()
        created = self.app.call("plugin:webview|create_webview_window",
                                {"options": {"label": "other-window", "url": "/?from=e2e", "width": 400, "height": 300}})
        self.assertEqual(created["status"], 200, created)
        created = self.app.call("plugin:webview|create_webview_window",
                                {"options": {"label": "devtools-e2e", "url": "/", "width": 400, "height": 300}})
        self.assertEqual(created["status"], 200, created)
        labels = self.app.call("plugin:window|get_all_windows")["body"]
        self.assertEqual(labels, ["main", "other-window", "devtools-e2e"])
        duplicate = self.app.call("plugin:webview|create_webview_window", {"options": {"label": "other-window"}})
        self.assertEqual(duplicate["status"], 400)
        handles = wait_for(lambda: self.app.window_handles() if len(self.app.window_handles()) == 3 else None,
                           what="three windows")
        outcomes = {}
        for handle in handles:
            self.app.switch_to_window(handle)
            wait_for(lambda: self.app.execute("return document.readyState") == "complete", what="the page")
            label = self.app.execute("return window.__TESSAVO_IPC__.windowLabel")
            outcomes[label] = self.app.call("plugin:window|title")["status"]
            # Application commands need no grant.
            self.assertEqual(self.app.call("get_debug_mode")["status"], 200)
        self.assertEqual(outcomes, {"main": 200, "other-window": 400, "devtools-e2e": 200})
        self.app.switch_to_window(next(h for h in handles if h == main_handle))
        for label in ("other-window", "devtools-e2e"):
            self.assertEqual(self.app.call("plugin:window|destroy", {"label": label})["status"], 200)
        wait_for(lambda: self.app.call("plugin:window|get_all_windows")["body"] == ["main"], what="windows closed")

    def test_a_window_whose_page_listens_for_close_waits_for_it_then_goes_anyway(self):
        main_handle = self.app.current_window()
        label = "devtools-closing"
        # A plain page of ours: nothing in it answers a close request.
        created = self.app.call("plugin:webview|create_webview_window",
                                {"options": {"label": label, "url": "/devtools.html", "width": 400, "height": 300}})
        self.assertEqual(created["status"], 200, created)
        handle = wait_for(lambda: next((h for h in self.app.window_handles() if h != main_handle), None),
                          what="the new window")
        self.app.switch_to_window(handle)
        wait_for(lambda: self.app.execute("return document.readyState") == "complete", what="the page")
        self.app.execute(RECORD_EVENTS)
        listened = self.app.call("plugin:event|listen", {"event": "tessavo://close-requested", "target": label})
        self.assertEqual(listened["status"], 200, listened)
        self.assertEqual(self.app.call("plugin:window|close")["status"], 200)
        wait_for(lambda: [e for e in self.app.execute("return window.__e2eEvents")
                          if e[0] == "tessavo://close-requested" and e[2] == label], what="the close request")
        self.app.switch_to_window(main_handle)
        self.assertIn(label, self.app.call("plugin:window|get_all_windows")["body"])
        # The page never destroys its window; the shell does after its wait.
        wait_for(lambda: label not in self.app.call("plugin:window|get_all_windows")["body"], timeout=20,
                 what="the window to go after the wait")


if __name__ == "__main__":
    unittest.main()
