#!/usr/bin/env python3
"""The report under logcat load: Firebase bundles logged by a phone, followed by the program's
`adb logcat` child and filed into the open report's Firebase view, timing each event from the moment
the page receives the log line that closes its bundle to its row in the view's DOM.

Usage (as root, needs Xvfb, WebKitWebDriver, Debian's adb and a built program):
    cmake --build --preset dev --target zorv
    python3 bench/android_logcat/run.py [--events 2000] [--per-bundle 1] [--rate 100] [--only full|paced]

The phone is the fake adb server (tests/fakes/adb_server); the program runs the real adb client
against it. Two runs, each in a fresh program: "full" logs every bundle at once, as fast as the fake
writes; "paced" logs one bundle at a time at --rate events per second. --per-bundle K puts K events in
each bundle (one bundle per event by default). Prints a table: event -> row p50/p99/max, event -> next
painted frame, and the longest gap between painted frames (a frozen window shows as a long gap).

Runs in a private network namespace: nothing leaves the machine, and a real adb server could not
start anywhere that matters. Not part of `make test`.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "frontend"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "android"))

from private_net import NamespaceUnavailable, enter_private_network  # noqa: E402
from page_driver import Page, ShellSession, WebDriverError, wait_for  # noqa: E402
import android_scenario as scenario  # noqa: E402

TARGET_P99_MS = 100.0
FROZEN_GAP_MS = 500  # a frame gap this long is a window that visibly stops
RUN_LIMIT_S = 240.0
IDLE_S = 3
COUNT_SCRIPT = "const b = window.__bench; return [Object.keys(b.arrived).length, Object.keys(b.drawn).length]"
ROUTE_SCRIPT = "return document.querySelector('#app').__vue_app__.config.globalProperties.$router.currentRoute.value.path"


def bench_bundles(events, per_bundle):
    """The log lines of each bundle, every event named bench_hit_NNNNN."""
    bundles = []
    for first in range(0, events, per_bundle):
        names = [f"bench_hit_{n:05d}" for n in range(first, min(first + per_bundle, events))]
        bundles.append(scenario.bundle_lines(scenario.SHOP, [
            (name, [("firebase_screen(_sn)", "Basket"), ("quantity", 3)]) for name in names], scenario.SHOP_PID))
    return bundles


def percentile(sorted_values, fraction):
    """Nearest rank."""
    if not sorted_values:
        return float("nan")
    rank = max(1, int(-(-fraction * len(sorted_values) // 1)))
    return sorted_values[min(rank, len(sorted_values)) - 1]


def spread(values):
    values = sorted(values)
    return {"p50": percentile(values, 0.5), "p99": percentile(values, 0.99), "max": values[-1] if values else float("nan")}


def open_report(app, page):
    """Main page -> Android -> the phone -> the shop app -> the report's Firebase view."""
    page.find(css=".main-page", timeout=25)
    page.click(css="button.platform.android")
    page.click(css=f"[data-testid='android-device'][data-serial='{scenario.READY_SERIAL}'][role='button']", timeout=20)
    page.click(css=f"[data-testid='android-package'][data-name='{scenario.SHOP}']", timeout=20)
    wait_for(lambda: app.execute(ROUTE_SCRIPT) == "/report", timeout=20, what="the report")
    lowered = "translate(normalize-space(.), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"
    page.click(xpath=f"//div[@role='tab'][contains({lowered}, 'firebase')]")


def push(fake, bundles, rate, per_bundle, deadline):
    """Logs the bundles: all at once, or one at a time at `rate` events per second. Answers
    (seconds, line deliveries to the open stream)."""
    started = time.monotonic()
    if not rate:
        delivered = fake.push_logcat([line for bundle in bundles for line in bundle])
        return time.monotonic() - started, delivered
    delivered = 0
    for index, bundle in enumerate(bundles):
        delay = started + index * per_bundle / rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        if time.monotonic() > deadline:
            break
        delivered += fake.push_logcat(bundle)
    return time.monotonic() - started, delivered


def keep_program_log(app, mode):
    """Copies the program's output beside the screenshots when a run went wrong."""
    target = os.path.join(Page(app, "android_logcat").folder, f"program-{mode}.log")
    try:
        shutil.copyfile(app.app_log, target)
        print(f"program log: {target}", file=sys.stderr)
    except OSError as error:
        print(f"no program log: {error}", file=sys.stderr)


def wait_for_page(app, events, deadline):
    """Polls until every event has a row, nothing moved for 3 s, or the deadline. Answers True, or
    what went wrong when the page stopped answering script calls."""
    last, still_since = None, time.monotonic()
    while time.monotonic() < deadline:
        try:
            counts = app.command("POST", "/execute/sync", {"script": COUNT_SCRIPT, "args": []},
                                 timeout=max(1.0, deadline - time.monotonic()))
        except TimeoutError:
            # Script calls wait behind every delivery still queued for the page.
            return "the page did not answer a script call in time: not responsive"
        except WebDriverError as error:
            return f"the web driver gave up on the page: {error.payload}"
        print(f"  arrived {counts[0]}, drawn {counts[1]}", file=sys.stderr)
        if counts[0] >= events and counts[1] >= counts[0]:
            return True
        if counts != last:
            last, still_since = counts, time.monotonic()
        elif time.monotonic() - still_since > 3:
            return True
        time.sleep(0.5)
    return True


def run_once(mode, args):
    started = time.monotonic()
    deadline = started + RUN_LIMIT_S
    rate = args.rate if mode == "paced" else 0
    work = tempfile.mkdtemp(prefix="tessavo-android-logcat-")
    cleanups = [lambda: shutil.rmtree(work, ignore_errors=True)]
    try:
        os.makedirs(os.path.join(work, "TessavoForApps"))
        with open(os.path.join(work, "TessavoForApps", "settings.json"), "w") as file:
            json.dump({"hasSeenOnboarding": True,
                       "vendors": {"firebase": {"enabled": True, "customRules": [], "position": 0}}}, file)
        fake = scenario.FakeAdbServer(scenario.two_phones()).start()
        port = fake.port
        cleanups.append(fake.stop)
        cleanups.append(lambda: subprocess.run(["adb", "-P", str(port), "kill-server"], capture_output=True, timeout=15))
        app = ShellSession(env={"XDG_DATA_HOME": work, "ANDROID_ADB_SERVER_PORT": str(port)})
        cleanups.append(app.stop)
        app.start()
        page = Page(app, "android_logcat")
        open_report(app, page)
        if not fake.wait_for_logcat_streams(1, timeout=20):
            raise RuntimeError("the program opened no logcat stream")
        with open(os.path.join(HERE, "probe.js")) as probe:
            app.execute(probe.read())
        # What the window paints with nothing arriving, to read the loaded figures against.
        time.sleep(IDLE_S)
        idle = app.execute("const b = window.__bench; const idle = {frames: b.frames, gaps: b.frameGaps.map((g) => g[1])};"
                           "b.frames = 0; b.frameGaps = []; return idle")

        bundles = bench_bundles(args.events, args.per_bundle)
        lines = sum(len(bundle) for bundle in bundles)
        seconds, delivered = push(fake, bundles, rate, args.per_bundle, deadline - 60)
        print(f"[{mode}] logged {len(bundles)} bundles ({lines} lines) in {seconds:.1f} s; waiting for the page",
              file=sys.stderr)
        answered = wait_for_page(app, args.events, deadline - 10)
        result = {"mode": mode, "rate": rate, "bundles": len(bundles), "lines": lines, "delivered": delivered,
                  "seconds": seconds, "answered": answered is True, "idle_fps": idle["frames"] / IDLE_S,
                  "idle_gap": max(idle["gaps"], default=0)}
        if answered is not True:
            result["failure"] = answered
            keep_program_log(app, mode)
            return result
        try:
            app.execute_async("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))", timeout=10)
        except (TimeoutError, WebDriverError):
            print("no frame painted within 10 s after the rows were drawn", file=sys.stderr)
        bench = app.execute("window.__bench.stopped = true; return window.__bench")
        result["rows_in_dom"] = app.execute("return document.querySelectorAll('.report .hit-row').length")
        try:
            print(f"screenshot: {page.screenshot(f'firebase-view-{mode}')}", file=sys.stderr)
        except (TimeoutError, WebDriverError) as error:
            print(f"no screenshot: {error}", file=sys.stderr)
        result.update(digest(bench))
        return result
    finally:
        for cleanup in reversed(cleanups):
            try:
                cleanup()
            except Exception as error:  # one failing clean-up must not keep the rest from running
                print(f"clean-up failed: {error}", file=sys.stderr)


def digest(bench):
    arrived, handled, drawn, painted = (bench[k] for k in ("arrived", "handled", "drawn", "painted"))
    seen = [i for i in arrived if i in drawn]
    gaps = [gap for _, gap in bench["frameGaps"]]
    first = min(arrived.values(), default=0)
    return {
        "arrived": len(arrived), "seen": len(seen), "page_lines": bench["lines"], "page_batches": bench["batches"],
        "row": spread([drawn[i] - arrived[i] for i in seen]),
        "frame": spread([painted[i] - arrived[i] for i in seen if i in painted]),
        "listeners": spread([handled[i] - arrived[i] for i in seen]),
        "render": spread([drawn[i] - handled[i] for i in seen]),
        "handler_ms": bench["handlerMs"],
        "frames": bench["frames"], "longest_gap": max(gaps, default=0), "gaps_over_50": len(gaps),
        "frozen": sum(1 for gap in gaps if gap >= FROZEN_GAP_MS),
        "late_ticks": len(bench["lateMs"]), "late_s": sum(g for _, g in bench["lateMs"]) / 1000,
        "span_s": (max(drawn.values(), default=first) - first) / 1000,
    }


def print_report(results, args):
    print(f"nproc {os.cpu_count()}; {args.events} events, {args.per_bundle} per bundle; "
          f"arrival = the page receives the log line that closes the bundle")
    header = (f"{'run':<16}{'bundles':>8}{'logged s':>9}{'rows':>7}  {'event->row p50/p99/max ms':>27}  "
              f"{'->frame p99':>11}  {'gap max':>7}{'>50ms':>6}  verdict")
    print(header)
    print("-" * len(header))
    failed = False
    for r in results:
        name = "full speed" if r["mode"] == "full" else f"paced {r['rate']:g}/s"
        if not r["answered"]:
            print(f"{name:<16}{r['bundles']:>8}{r['seconds']:>9.1f}  {r['failure']}")
            failed = True
            continue
        row, frame = r["row"], r["frame"]
        met = r["seen"] == args.events and row["p99"] < TARGET_P99_MS and r["frozen"] == 0
        failed |= not met
        print(f"{name:<16}{r['bundles']:>8}{r['seconds']:>9.1f}{r['seen']:>7}  "
              f"{row['p50']:>8.1f} /{row['p99']:>7.1f} /{row['max']:>7.1f}  {frame['p99']:>11.1f}  "
              f"{r['longest_gap']:>7}{r['gaps_over_50']:>6}  {'met' if met else 'NOT met'}")
    print()
    for r in results:
        if not r["answered"]:
            continue
        print(f"{r['mode']}: {r['delivered']} of {r['lines']} lines reached the logcat stream; the page got "
              f"{r['page_lines']} output lines in {r['page_batches']} deliveries, {r['arrived']} events closed; "
              f"rows in the DOM at the end: {r['rows_in_dom']} (the view keeps the newest 200)")
        print(f"  of which page listeners (reader + filing): p99 {r['listeners']['p99']:.1f} ms "
              f"({r['handler_ms']:.0f} ms in all); waiting + render: p99 {r['render']['p99']:.1f} ms")
        print(f"  idle before the run: {r['idle_fps']:.0f} frames/s, longest gap {r['idle_gap']} ms")
        print(f"  {r['frames']} frames; longest gap {r['longest_gap']} ms, {r['gaps_over_50']} over 50 ms, "
              f"{r['frozen']} over {FROZEN_GAP_MS} ms; timers: {r['late_ticks']} ticks over 50 ms late "
              f"({r['late_s']:.1f} s); last row {r['span_s']:.1f} s after the first event arrived")
    print(f"target: p99 event -> row under {TARGET_P99_MS:.0f} ms, every event drawn, no frame gap of "
          f"{FROZEN_GAP_MS} ms or more")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--events", type=int, default=2000)
    parser.add_argument("--per-bundle", type=int, default=1, help="events in each bundle")
    parser.add_argument("--rate", type=float, default=100, help="events per second of the paced run")
    parser.add_argument("--only", choices=("full", "paced"), help="one run instead of both")
    args = parser.parse_args()
    if not 1 <= args.events <= 99999 or not 1 <= args.per_bundle <= 100 or args.rate <= 0:
        parser.error("events must be 1..99999, per-bundle 1..100 and the rate positive")
    os.environ.setdefault("ZORV", os.path.join(ROOT, "build", "dev", "src", "zorv"))
    try:
        enter_private_network()
    except NamespaceUnavailable as error:
        print(f"no private network namespace: {error}", file=sys.stderr)
        return 2
    modes = [args.only] if args.only else ["full", "paced"]
    return print_report([run_once(mode, args) for mode in modes], args)


if __name__ == "__main__":
    sys.exit(main())
