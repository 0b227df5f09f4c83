#!/usr/bin/env python3
"""Listing a device's apps: our ios_list_apps (the ios-list-apps driver, bench/ios-list-apps) against
Debian's `ideviceinstaller -l`, both as processes, on the same fake device host in the same run.

Usage:  python3 bench/ios_apps/run.py [--apps 500] [--runs 15]

Builds ios-list-apps and fake-ios-device in build/dev (cmake --build only), starts the fake with one
paired device holding --apps synthetic apps, then alternates the two tools --runs times after one
warm-up each. Two times per run, from just before the process is started:
  listed  until the whole list has been printed (ours: the JSON array's closing line; ideviceinstaller:
          its header and one line per app);
  exited  until the process has ended (ideviceinstaller also subscribes to device events and closes
          that subscription on its way out, so its exit may come later than its list).
Prints medians with min, max and the interquartile range, in milliseconds.

The two ask the device differently: ours sends one installation proxy "Lookup" and gets every app in
one answer, ideviceinstaller sends "Browse" and the fake answers ten apps per page. ideviceinstaller's
TLS layer (libimobiledevice 1.3.0) sleeps 100 ms when the device's handshake answer is not there yet at
its first read; it makes two handshakes (lockdown session, service), hence its times fall in clusters
about 100 ms apart. Only 127.0.0.1 is used. Not part of `make test`: it measures, it does not check.
"""
import argparse
import json
import os
import selectors
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "ios_connect"))

from fake_device import FakeDevice  # noqa: E402

BUILD = os.path.join(ROOT, "build", "dev")
DRIVER = os.path.join(BUILD, "bench", "ios-list-apps", "ios-list-apps")
FAKE = os.path.join(BUILD, "tests", "fakes", "ios_device", "fake-ios-device")
RUN_LIMIT_S = 60.0
UDID = "00008030-001A2B3C4D5E6F70"


def scenario(app_count):
    return {"devices": [{
        "udid": UDID, "device_id": 1,
        "values": {"DeviceName": "Bench iPhone", "ProductType": "iPhone15,2", "ProductVersion": "17.5"},
        "generate_apps": app_count}]}


def ours_done(output, app_count):
    return output.endswith(b"]\n")


def theirs_done(output, app_count):
    return output.count(b"\n") >= app_count + 1  # the header line, then one line per app


def ours_ids(output):
    return [app["bundle_id"] for app in json.loads(output)]


def theirs_ids(output):
    return [line.split(",", 1)[0] for line in output.decode().splitlines()[1:]]


TOOLS = [
    # name, command, list complete?, bundle ids of the output
    ("ours (ios-list-apps)", [DRIVER], ours_done, ours_ids),
    ("ideviceinstaller -l", ["ideviceinstaller", "-l"], theirs_done, theirs_ids),
]


def timed_run(command, env, done, app_count):
    """One run: (seconds until the list was printed, seconds until exit, stdout)."""
    output = b""
    listed = None
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    deadline = start + RUN_LIMIT_S
    try:
        with selectors.DefaultSelector() as selector:
            selector.register(process.stdout, selectors.EVENT_READ)
            while listed is None and time.perf_counter() < deadline:
                if not selector.select(max(0.0, deadline - time.perf_counter())):
                    continue
                chunk = os.read(process.stdout.fileno(), 1 << 16)
                if not chunk:
                    break
                output += chunk
                if done(output, app_count):
                    listed = time.perf_counter() - start
        rest, errors = process.communicate(timeout=max(0.1, deadline - time.perf_counter()))
        exited = time.perf_counter() - start
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate(timeout=5)
        raise RuntimeError(f"{command[0]} did not finish within {RUN_LIMIT_S:.0f} s")
    output += rest
    if process.returncode != 0 or listed is None:
        raise RuntimeError(f"{command[0]} failed (exit status {process.returncode}, list complete: "
                           f"{listed is not None}): {errors.decode(errors='replace').strip()}")
    return listed, exited, output


def spread(values):
    ms = sorted(v * 1000 for v in values)
    quartiles = statistics.quantiles(ms, n=4) if len(ms) > 1 else [ms[0]] * 3
    return f"{statistics.median(ms):8.1f} {ms[0]:8.1f} {ms[-1]:8.1f} {quartiles[2] - quartiles[0]:7.1f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--apps", type=int, default=500)
    parser.add_argument("--runs", type=int, default=15)
    options = parser.parse_args()
    if shutil.which("ideviceinstaller") is None:
        sys.exit("ideviceinstaller is missing: apt-get install ideviceinstaller")
    built = subprocess.run(["cmake", "--build", "--preset", "dev", "--target", "ios-list-apps", "fake-ios-device"],
                           cwd=ROOT, capture_output=True, text=True)
    if built.returncode != 0:
        # A build folder configured before this benchmark existed does not know its targets yet.
        sys.exit(f"build failed (run `cmake --preset dev` first if a target is unknown):\n{built.stdout}{built.stderr}")

    home = tempfile.mkdtemp(prefix="tessavo-bench-ios-apps-")
    times = {name: ([], []) for name, *_ in TOOLS}
    try:
        with FakeDevice(scenario(options.apps), program=FAKE) as fake:
            # A home of its own: nothing the tools might keep there comes from or stays on this machine.
            env = dict(os.environ, USBMUXD_SOCKET_ADDRESS=fake.address, HOME=home)
            listings = {}
            for name, command, done, ids in TOOLS:  # warm-up, and both must list the same apps
                listings[name] = ids(timed_run(command, env, done, options.apps)[2])
            expected = [f"com.example.generated{i:05d}" for i in range(1, options.apps + 1)]
            for name, listed in listings.items():
                if sorted(listed) != expected:
                    sys.exit(f"{name} listed {len(listed)} apps, not the scenario's {options.apps}")
            for run in range(options.runs):
                # Alternating which goes first, so neither always meets a fake that just served the other.
                order = TOOLS if run % 2 == 0 else TOOLS[::-1]
                for name, command, done, _ids in order:
                    listed, exited, _output = timed_run(command, env, done, options.apps)
                    times[name][0].append(listed)
                    times[name][1].append(exited)
    finally:
        shutil.rmtree(home, ignore_errors=True)

    cores = len(os.sched_getaffinity(0))
    print(f"Listing {options.apps} apps from the fake device, {options.runs} runs each, nproc {cores}")
    print(f"{'':22} {'until the list is printed (ms)':>34}   {'until the process exits (ms)':>34}   "
          f"{'exit after list':>15}")
    columns = f"{'median':>8} {'min':>8} {'max':>8} {'IQR':>7}"
    print(f"{'':22} {columns}   {columns}   {'median (ms)':>15}")
    for name, (listed, exited) in times.items():
        linger = statistics.median(e - l for l, e in zip(listed, exited)) * 1000
        print(f"{name:22} {spread(listed)}   {spread(exited)}   {linger:15.1f}")
    ours, theirs = (statistics.median(times[name][0]) for name, *_ in TOOLS)
    print(f"ideviceinstaller / ours, median until listed: {theirs / ours:.1f}x")


if __name__ == "__main__":
    main()
