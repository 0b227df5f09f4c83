#!/usr/bin/env python3
"""APK work on a ~50 MB APK: our manifest extraction (extract_manifest_from_apk) against Debian's
`aapt dump xmltree`, and our checksum (checksum_apk) against `sha256sum`, on the same file.

Usage:  python3 bench/apk/run.py [--runs 30] [--calls 200] [--keep DIR]

Builds apk-driver in build/dev (cmake --build only). Makes the APK in a temporary folder: aapt packs
a manifest of 150 activities (about 115 KB compiled, large for a real app), then Python's zipfile adds
filler as real APKs carry it: 2,000 small stored entries (icons), 22 MiB of stored random bytes
(assets) and 32 MiB of deflated bytes that compress to about five eighths (code). The manifest is
the first entry, as aapt and the Android tools place it.

Side by side, as processes (each run from just before the start to the exit, output read whole), the
two tools alternating --runs times after one warm-up each, the file in the page cache:
  manifest  apk-driver manifest APK  vs  aapt dump xmltree APK AndroidManifest.xml
  checksum  apk-driver checksum APK  vs  sha256sum APK
and ours per call inside one process (--calls calls; the checksum a tenth as many), which is what
the command costs the program. Prints medians with min and max in milliseconds, the checksum's
throughput, and the ratio of ours to sha256sum's (the target is at least 0.8). Checks that both
digests agree and that aapt reads the APK. Not part of `make test`: it measures, it does not check.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.join(ROOT, "build", "dev")
DRIVER = os.path.join(BUILD, "bench", "apk", "apk-driver")
FRAMEWORK = "/usr/share/android-framework-res/framework-res.apk"
TARGET_RATIO = 0.8


def manifest(activities):
    parts = ['<manifest xmlns:android="http://schemas.android.com/apk/res/android"\n'
             '    package="com.example.bench" android:versionCode="1042" android:versionName="10.4.2">\n'
             '  <uses-sdk android:minSdkVersion="24" android:targetSdkVersion="29"/>\n'
             '  <uses-permission android:name="android.permission.INTERNET"/>\n'
             '  <application android:label="Bench" android:allowBackup="false">\n'
             '    <meta-data android:name="com.example.API_KEY" android:value="k-1234567890"/>\n']
    for n in range(activities):
        parts.append(
            f'    <activity android:name=".screens.Screen{n:03d}Activity" android:exported="{str(n % 2 == 0).lower()}"\n'
            f'        android:configChanges="orientation|screenSize" android:launchMode="singleTop">\n'
            f'      <intent-filter android:priority="{n}">\n'
            f'        <action android:name="com.example.bench.action.OPEN_{n:03d}"/>\n'
            f'        <category android:name="android.intent.category.DEFAULT"/>\n'
            f'        <data android:scheme="https" android:host="example.com" android:pathPrefix="/s/{n}"/>\n'
            f'      </intent-filter>\n'
            f'      <meta-data android:name="screen.index" android:value="{n}"/>\n'
            f'    </activity>\n')
    parts.append('  </application>\n</manifest>\n')
    return "".join(parts)


def build_apk(folder):
    source = os.path.join(folder, "src")
    os.makedirs(source)
    with open(os.path.join(source, "AndroidManifest.xml"), "w") as out:
        out.write(manifest(150))
    base = os.path.join(folder, "base.apk")
    subprocess.run(["aapt", "package", "-f", "-M", os.path.join(source, "AndroidManifest.xml"), "-I", FRAMEWORK,
                    "-F", base], check=True, capture_output=True)
    apk = os.path.join(folder, "bench.apk")
    rng = random.Random(1)
    with zipfile.ZipFile(base) as zin, zipfile.ZipFile(apk, "w") as zout:
        for info in zin.infolist():
            zout.writestr(info, zin.read(info.filename), compress_type=info.compress_type)
        for n in range(2000):
            zout.writestr(f"res/drawable-xxhdpi/icon_{n:04d}.png", rng.randbytes(rng.randint(1024, 4096)),
                          compress_type=zipfile.ZIP_STORED)
        zout.writestr("assets/data.bin", rng.randbytes(22 << 20), compress_type=zipfile.ZIP_STORED)
        # Bytes from a 32-letter alphabet: deflate gets them to about five eighths.
        alphabet = bytes(range(0x40, 0x60))
        code = bytes(alphabet[b & 31] for b in rng.randbytes(32 << 20))
        zout.writestr("classes.dex", code, compress_type=zipfile.ZIP_DEFLATED)
    return apk


def timed(argv):
    start = time.perf_counter()
    run = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit(f"{argv[0]} failed: {run.stderr.decode(errors='replace')}")
    return took * 1000, run.stdout


def side_by_side(ours, theirs, runs):
    timed(ours)
    timed(theirs)
    a, b = [], []
    for _ in range(runs):
        a.append(timed(ours)[0])
        b.append(timed(theirs)[0])
    return a, b


def summary(values):
    return f"{statistics.median(values):8.2f}  (min {min(values):.2f}, max {max(values):.2f})"


def per_call(command, apk, calls):
    out = subprocess.run([DRIVER, command, apk, "--calls", str(calls)], check=True, capture_output=True).stdout
    return [float(line) / 1000 for line in out.split()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--calls", type=int, default=200)
    parser.add_argument("--keep", help="make the APK in this folder and leave it there")
    args = parser.parse_args()

    subprocess.run(["cmake", "--build", "--preset", "dev", "--target", "apk-driver"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    folder = args.keep or tempfile.mkdtemp(prefix="apk-bench-")
    os.makedirs(folder, exist_ok=True)
    try:
        apk = build_apk(folder)
        size = os.path.getsize(apk)
        with zipfile.ZipFile(apk) as z:
            entries = len(z.infolist())
            compiled = len(z.read("AndroidManifest.xml"))
        print(f"APK: {size / 1e6:.1f} MB, {entries} entries, compiled manifest {compiled / 1000:.1f} KB")

        ours_text = timed([DRIVER, "manifest", apk])[1]
        aapt_text = timed(["aapt", "dump", "xmltree", apk, "AndroidManifest.xml"])[1]
        print(f"manifest text: ours {len(ours_text) / 1000:.1f} KB, aapt's dump {len(aapt_text) / 1000:.1f} KB")
        digest_ours = timed([DRIVER, "checksum", apk])[1].split()[0]
        digest_theirs = timed(["sha256sum", apk])[1].split()[0]
        if digest_ours != digest_theirs:
            sys.exit(f"digests differ: {digest_ours} vs {digest_theirs}")

        print(f"\n{args.runs} runs each, milliseconds: median (min, max)")
        ours, aapt = side_by_side([DRIVER, "manifest", apk], ["aapt", "dump", "xmltree", apk, "AndroidManifest.xml"],
                                  args.runs)
        print(f"  manifest, process   ours {summary(ours)}")
        print(f"                      aapt {summary(aapt)}")
        calls = per_call("manifest", apk, args.calls)
        print(f"  manifest, per call  ours {summary(calls)}  ({args.calls} calls)")

        ours, theirs = side_by_side([DRIVER, "checksum", apk], ["sha256sum", apk], args.runs)
        print(f"  checksum, process   ours {summary(ours)}  {size / 1e6 / (statistics.median(ours) / 1000):7.0f} MB/s")
        print(f"             sha256sum {summary(theirs)}  {size / 1e6 / (statistics.median(theirs) / 1000):7.0f} MB/s")
        calls = per_call("checksum", apk, max(1, args.calls // 10))
        print(f"  checksum, per call  ours {summary(calls)}  {size / 1e6 / (statistics.median(calls) / 1000):7.0f} MB/s")
        ratio = statistics.median(theirs) / statistics.median(ours)
        verdict = "meets" if ratio >= TARGET_RATIO else "MISSES"
        print(f"\nchecksum throughput, ours / sha256sum (processes): {ratio:.2f} ({verdict} the {TARGET_RATIO} target)")
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
