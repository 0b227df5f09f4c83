#!/usr/bin/env python3
"""Rescan on the iOS device tools screen: from the click on "Rescan" to the device list drawn with the new
answer, in the real window, with the fake device host (two devices: one paired, one not) behind the
program's device client.

Usage (as root, needs Xvfb and WebKitWebDriver):
    python3 bench/ios_connect/rescan.py [--runs 40] [--warmup 5]

Builds zorv_local_feed and fake-ios-device in build/dev (cmake --build only). Measured inside the page:
performance.now() in a capturing click listener on the button; a MutationObserver sees the list heading
go "Scanning…" -> "2 devices" with both rows in place ("committed": the new answer is in the DOM);
"drawn" is taken after the next animation frame, from a message posted in that frame's callback, so
it runs once that frame has been painted. Prints p50/p95/max of both, in milliseconds; target: drawn
under 200 ms at p95.

It runs in a private mount and network namespace (only loopback); nothing leaves the machine. Not part
of `make test`: it measures, it does not check.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "frontend"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "ios_connect"))

from private_net import NamespaceUnavailable, enter_private_network  # noqa: E402
from page_driver import Page, ShellSession, wait_for  # noqa: E402
from local_feed import LocalFeed, feed_body  # noqa: E402
from fake_device import FakeDevice  # noqa: E402
import phone_scenario  # noqa: E402

BUILD = os.path.join(ROOT, "build", "dev")
PROGRAM = os.path.join(BUILD, "tests", "e2e", "frontend", "zorv_local_feed")
FAKE = os.path.join(BUILD, "tests", "fakes", "ios_device", "fake-ios-device")
TARGET_MS = 200.0
ONE_RESCAN_LIMIT_S = 20.0

# Arms the probe for one rescan; every time is performance.now() in the page.
ARM_SCRIPT = """
const section = document.querySelector("[data-testid='ios-devices']");
const button = section.querySelector("[data-testid='ios-rescan']");
const probe = window.__rescan = {clickAt: null, sawScanning: false, committedAt: null, drawnAt: null, udids: null};
const heading = () => section.querySelector('h2').textContent.trim();
const observer = new MutationObserver(() => {
  if (probe.clickAt === null || probe.committedAt !== null) return;
  if (heading() === 'Scanning…') { probe.sawScanning = true; return; }
  const rows = section.querySelectorAll("[data-testid='ios-device']");
  if (!probe.sawScanning || heading() !== '2 devices' || rows.length !== 2) return;
  probe.committedAt = performance.now();
  probe.udids = Array.from(rows, (row) => row.dataset.udid);
  observer.disconnect();
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { probe.drawnAt = performance.now(); };
    channel.port2.postMessage(null);
  });
});
observer.observe(section, {subtree: true, childList: true, characterData: true, attributes: true});
button.addEventListener('click', () => { probe.clickAt = performance.now(); }, {capture: true, once: true});
"""
RESULT_SCRIPT = "const p = window.__rescan; return p && p.drawnAt !== null ? p : null"


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(fraction * len(ordered)) - 1))]


def one_rescan(app, page):
    app.execute(ARM_SCRIPT)
    page.click(css="[data-testid='ios-rescan']")
    probe = wait_for(lambda: app.execute(RESULT_SCRIPT), timeout=ONE_RESCAN_LIMIT_S, interval=0.02,
                     what="the rescanned device list")
    expected = [phone_scenario.TABLET_UDID, phone_scenario.PHONE_UDID]
    if probe["udids"] != expected:
        raise RuntimeError(f"the rescan drew {probe['udids']}, not {expected}")
    return probe["committedAt"] - probe["clickAt"], probe["drawnAt"] - probe["clickAt"]


def measure(runs, warmup):
    data = tempfile.mkdtemp(prefix="tessavo-bench-rescan-")
    feed = LocalFeed()
    fake = FakeDevice(phone_scenario.two_devices(), program=FAKE)
    app = None
    try:
        os.makedirs(os.path.join(data, "TessavoForApps"))
        with open(os.path.join(data, "TessavoForApps", "settings.json"), "w") as file:
            json.dump({"hasSeenOnboarding": True}, file)
        feed.set_answer(200, feed_body(stable="1.0.0"))
        feed.start()
        os.environ["ZORV"] = PROGRAM
        app = ShellSession(env={"XDG_DATA_HOME": data, "USBMUXD_SOCKET_ADDRESS": fake.start()})
        app.start()
        page = Page(app, "bench-ios-rescan")
        page.find(css=".main-page", timeout=25)
        page.click(css="button.platform.ios")
        page.click(css="[data-testid='ios-device-tools']", timeout=15)
        page.find(css="[data-testid='ios-device'][aria-current='true']", timeout=ONE_RESCAN_LIMIT_S)
        for _ in range(warmup):
            one_rescan(app, page)
        return [one_rescan(app, page) for _ in range(runs)]
    finally:
        if app:
            app.stop()
        fake.stop()
        feed.stop()
        shutil.rmtree(data, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--warmup", type=int, default=5)
    options = parser.parse_args()
    built = subprocess.run(["cmake", "--build", "--preset", "dev", "--target", "zorv_local_feed", "fake-ios-device"],
                           cwd=ROOT, capture_output=True, text=True)
    if built.returncode != 0:
        # A build folder configured before this benchmark existed does not know its targets yet.
        sys.exit(f"build failed (run `cmake --preset dev` first if a target is unknown):\n{built.stdout}{built.stderr}")
    try:
        enter_private_network()
    except NamespaceUnavailable as error:
        sys.exit(f"no private network namespace: {error}")

    results = measure(options.runs, options.warmup)
    print(f"Rescan on /ios-connect, two devices behind the fake, {len(results)} runs after {options.warmup} "
          f"warm-up, nproc {len(os.sched_getaffinity(0))}")
    print(f"{'(ms from the click)':28} {'p50':>7} {'p95':>7} {'max':>7} {'mean':>7}")
    for label, values in (("committed to the DOM", [c for c, _ in results]),
                          ("drawn (next frame painted)", [d for _, d in results])):
        print(f"{label:28} {percentile(values, 0.5):7.1f} {percentile(values, 0.95):7.1f} {max(values):7.1f} "
              f"{statistics.fmean(values):7.1f}")
    p95 = percentile([d for _, d in results], 0.95)
    print(f"target: drawn under {TARGET_MS:.0f} ms at p95 -> {'met' if p95 < TARGET_MS else 'NOT met'} ({p95:.1f} ms)")


if __name__ == "__main__":
    main()
