#!/usr/bin/env python3
"""The report under load: Firebase hits streamed through the proxy while the Firebase view is open,
timing each hit from its proxy-request event reaching the page to its row in the view's DOM.

Usage (as root, needs Xvfb, WebKitWebDriver, protoc, and a built program):
    cmake --build build/h11 --target zorv
    ZORV=build/h11/src/zorv python3 bench/report_load/run.py [--hits 2000] [--connections 4] [--rate N]

Without --rate the hits go as fast as the proxy takes them; --rate N paces them at N per second.
Prints event -> row p50/p99/max, how many rows were seen, and where the rest of the time went.

It runs in a private mount and network namespace whose /etc/hosts sends the Firebase host to
loopback, where a stand-in server answers; nothing leaves the machine. Not part of `make test`.
"""
import argparse
import gzip
import http.client
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "frontend"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "main_road"))

from private_net import NamespaceUnavailable, enter_private_network  # noqa: E402
from page_driver import Page, ShellSession, WebDriverError, wait_for  # noqa: E402
from vendor_upstream import BATCH_PROTO, FIREBASE_HOST, VendorUpstream, make_upstream_pki  # noqa: E402

TARGET_P99_MS = 100.0
WHOLE_RUN_LIMIT_S = 200.0
PLACEHOLDER = b"XXXXX"
COUNT_SCRIPT = "const b = window.__bench; return [Object.keys(b.arrived).length, Object.keys(b.drawn).length]"

# One upload with one event whose name carries the hit's number (same length for every hit, so the
# protobuf made once by protoc stays valid when the digits are swapped in).
BATCH_TEXT = """
bundles {
  protocol_version: 1
  platform: "ios"
  app_id: "com.tessavo.shop"
  app_version: "3.4.5"
  gmp_app_id: "1:1234567890:ios:0a1b2c3d4e5f"
  app_instance_id: "5B1E2C7A9D3F4E60"
  events {
    name: "bench_hit_XXXXX"
    timestamp_millis: 1765958400000
    parameters { name: "_sn" string_value: "Basket" }
    parameters { name: "quantity" int_value: 3 }
  }
}
"""


def hit_bodies(count):
    raw = subprocess.run(["protoc", f"--proto_path={os.path.dirname(BATCH_PROTO)}",
                          "--encode=tessavo.fixture.Payload", os.path.basename(BATCH_PROTO)],
                         input=BATCH_TEXT.encode(), capture_output=True, check=True, timeout=30).stdout
    if raw.count(PLACEHOLDER) != 1:
        raise RuntimeError("the batch template must hold its placeholder exactly once")
    return [gzip.compress(raw.replace(PLACEHOLDER, f"{n:05d}".encode())) for n in range(count)]


def stream(port, ca_file, bodies, connections, rate, deadline):
    """Posts every body through the proxy over a few keep-alive connections, all at once or paced at
    `rate` hits per second; answers (seconds, failures, wall-clock ms of each answer by hit number)."""
    context = ssl.create_default_context(cafile=ca_file)
    failures = []
    answered = {}
    lock = threading.Lock()
    started = time.monotonic()

    def worker(first):
        connection = None
        for number in range(first, len(bodies), connections):
            if rate:
                delay = started + number / rate - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
            if time.monotonic() > deadline:
                with lock:
                    failures.append("out of time")
                return
            try:
                if connection is None:
                    connection = http.client.HTTPSConnection("127.0.0.1", port, timeout=15, context=context)
                    connection.set_tunnel(FIREBASE_HOST, 443)
                connection.request("POST", "/a", body=bodies[number], headers={
                    "Content-Encoding": "gzip", "Content-Type": "application/x-www-form-urlencoded"})
                response = connection.getresponse()
                response.read()
                with lock:
                    answered[f"{number:05d}"] = time.time() * 1000
                    if response.status != 204:
                        failures.append(f"status {response.status}")
                if response.will_close:
                    connection.close()
                    connection = None
            except (OSError, http.client.HTTPException) as error:
                with lock:
                    failures.append(f"{type(error).__name__}: {error}")
                if connection is not None:
                    connection.close()
                connection = None
        if connection is not None:
            connection.close()

    threads = [threading.Thread(target=worker, args=(i,), daemon=True) for i in range(connections)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=max(1.0, deadline - time.monotonic()))
    return time.monotonic() - started, failures, answered


def percentile(sorted_values, fraction):
    """Nearest rank."""
    if not sorted_values:
        return float("nan")
    rank = max(1, int(-(-fraction * len(sorted_values) // 1)))
    return sorted_values[min(rank, len(sorted_values)) - 1]


def summary(values):
    values = sorted(values)
    return (f"p50 {percentile(values, 0.50):7.1f} ms   p99 {percentile(values, 0.99):7.1f} ms   "
            f"max {values[-1] if values else float('nan'):7.1f} ms")


def measure(args):
    started = time.monotonic()
    deadline = started + WHOLE_RUN_LIMIT_S
    os.environ.setdefault("ZORV", os.path.join(ROOT, "build", "h11", "src", "zorv"))
    enter_private_network({FIREBASE_HOST: "127.0.0.1"})
    work = tempfile.mkdtemp(prefix="tessavo-report-load-")
    cleanups = [lambda: shutil.rmtree(work, ignore_errors=True)]
    try:
        data = os.path.join(work, "data")
        os.makedirs(os.path.join(data, "TessavoForApps"))
        with open(os.path.join(data, "TessavoForApps", "settings.json"), "w") as file:
            json.dump({"hasSeenOnboarding": True,
                       "vendors": {"firebase": {"enabled": True, "customRules": [], "position": 0}}}, file)
        upstream_root, leaf, key = make_upstream_pki(work)
        upstream = VendorUpstream(leaf, key)
        cleanups.append(upstream.stop)
        bodies = hit_bodies(args.hits)

        app = ShellSession(env={"XDG_DATA_HOME": data, "SSL_CERT_FILE": upstream_root})
        cleanups.append(app.stop)
        app.start()
        page = Page(app, "report_load")
        page.find(css=".main-page", timeout=25)
        page.click(css="button.platform.ios")
        endpoint = page.find(css=".endpoint-card .endpoint", timeout=20)
        # The port shows once the proxy listens; loopback is the only address in this namespace.
        match = wait_for(lambda: re.fullmatch(r"127\.0\.0\.1:(\d+)", page.text_of(endpoint).strip()), timeout=15,
                         what="the proxy's address and port")
        port = int(match.group(1))
        ca_file = os.path.join(data, "TessavoForApps", "proxy-ca", "root-ca.pem")
        wait_for(lambda: os.path.exists(ca_file), timeout=5, what="the proxy's root certificate")

        page.click(text="Open the report", within="button")
        page.find(css=".report", timeout=10)
        lowered = "translate(normalize-space(.), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"
        page.click(xpath=f"//div[@role='tab'][contains({lowered}, 'firebase')]")
        with open(os.path.join(HERE, "probe.js")) as probe:
            app.execute(probe.read())

        seconds, failures, answered = stream(port, ca_file, bodies, args.connections, args.rate, deadline - 60)
        # Let the page catch up: stop once every arrived hit has a row, or nothing moved for 3 s.
        last, still_since = -1, time.monotonic()
        settle_end = deadline - 10
        print(f"streamed {args.hits} hits in {seconds:.1f} s; waiting for the page", file=sys.stderr)
        while time.monotonic() < settle_end:
            try:
                counts = app.command("POST", "/execute/sync", {"script": COUNT_SCRIPT, "args": []},
                                     timeout=max(1.0, settle_end - time.monotonic()))
            except TimeoutError:
                # Script calls wait behind every delivery still queued for the page.
                print(f"streamed {args.hits} hits in {seconds:.1f} s; failed requests: {len(failures)}")
                print(f"the page did not answer a script call within {time.monotonic() - started:.0f} s of the start: "
                      "still working through the queued events; not responsive at this load (try fewer --hits "
                      "or a --rate)")
                return 1
            print(f"  arrived {counts[0]}, drawn {counts[1]}", file=sys.stderr)
            if counts[0] >= args.hits - len(failures) and counts[1] >= counts[0]:
                break
            if counts != last:
                last, still_since = counts, time.monotonic()
            elif time.monotonic() - still_since > 3:
                break
            time.sleep(0.5)
        try:
            app.execute_async("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))", timeout=10)
        except (TimeoutError, WebDriverError):
            print("no frame painted within 10 s after the rows were drawn", file=sys.stderr)
        bench = app.execute("window.__bench.stopped = true; return window.__bench")
        rows_in_dom = app.execute("return document.querySelectorAll('.report .hit-row').length")
        try:
            print(f"screenshot: {page.screenshot('firebase-view-under-load')}", file=sys.stderr)
        except (TimeoutError, WebDriverError) as error:
            print(f"no screenshot: {error}", file=sys.stderr)

        arrived, handled, drawn, painted = (bench[k] for k in ("arrived", "handled", "drawn", "painted"))
        seen = [i for i in arrived if i in drawn]
        print(f"hits sent: {args.hits} over {args.connections} keep-alive connections in {seconds:.1f} s "
              f"({args.hits / seconds:.0f}/s); failed requests: {len(failures)}"
              + (f" (first: {failures[0]})" if failures else ""))
        print(f"upstream received: {len(upstream.received)}; events reaching the page: {len(arrived)} "
              f"in {bench['batches']} delivered batches; rows seen: {len(seen)} of {args.hits}")
        print("rows are drawn newest first and the view keeps the newest 200 in the DOM; every hit enters at the "
              "top, so each counts when its row is first added; a hit pushed out before it was ever drawn "
              f"counts as not seen ({len(arrived) - len(seen)}); rows in the DOM at the end: {rows_in_dom}")
        origin = bench["origin"]
        print(f"client got its answer -> event reaching the page (shell delivery and queue): "
              f"{summary([origin + arrived[i] - answered[i] for i in arrived if i in answered])}")
        print(f"event -> row in DOM:         {summary([drawn[i] - arrived[i] for i in seen])}")
        # The list holds min(n, 200) rows when hit n comes; a cost that grows with n up to 200 and then
        # stays flat is spent on the drawn rows, one that keeps growing on the whole capture.
        for low, high in ((0, 50), (50, 200), (200, 1000), (1000, 100000)):
            band = [drawn[i] - arrived[i] for i in seen if low <= int(i) < high]
            if band:
                print(f"  hits {low}..{min(high, args.hits) - 1}:".ljust(29) + summary(band))
        print(f"event -> next frame:         {summary([painted[i] - arrived[i] for i in seen if i in painted])}")
        print(f"  of which page listeners:   {summary([handled[i] - arrived[i] for i in seen])}"
              f"   (all listeners: {bench['handlerMs']:.0f} ms total)")
        print(f"  of which waiting+render:   {summary([drawn[i] - handled[i] for i in seen])}")
        late = bench["lateMs"]
        if arrived:
            first, last_arrival = min(arrived.values()), max(arrived.values())
            print(f"events reached the page over {(last_arrival - first) / 1000:.1f} s (stream took {seconds:.1f} s); "
                  f"last row drawn {(max(drawn.values(), default=first) - first) / 1000:.1f} s after the first event")
        print(f"page thread: {len(late)} timer ticks over 50 ms late, {sum(g for _, g in late) / 1000:.1f} s in all, "
              f"longest {max((g for _, g in late), default=0)} ms")
        p99 = percentile(sorted(drawn[i] - arrived[i] for i in seen), 0.99)
        verdict = "met" if seen and p99 < TARGET_P99_MS else "NOT met"
        print(f"target p99 under {TARGET_P99_MS:.0f} ms (event -> row in DOM): {verdict}; "
              f"whole run {time.monotonic() - started:.0f} s")
        if seen:
            span_s = max(1e-3, (max(drawn[i] for i in seen) - min(arrived[i] for i in seen)) / 1000)
            print(f"the page drew {len(seen) / span_s:.1f} hits/s while {args.hits / seconds:.0f}/s came in; "
                  "faster arrivals queue before the page (see the delivery and next-frame lines)")
        return 0 if len(seen) == args.hits and verdict == "met" else 1
    finally:
        for cleanup in reversed(cleanups):
            try:
                cleanup()
            except Exception as error:  # one failing clean-up must not keep the rest from running
                print(f"clean-up failed: {error}", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hits", type=int, default=2000)
    parser.add_argument("--connections", type=int, default=4)
    parser.add_argument("--rate", type=float, default=0, help="hits per second in all (0: as fast as they go)")
    args = parser.parse_args()
    if not 1 <= args.hits <= 99999 or not 1 <= args.connections <= 32:
        parser.error("hits must be 1..99999 and connections 1..32")
    try:
        return measure(args)
    except NamespaceUnavailable as error:
        print(f"no private network namespace: {error}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
