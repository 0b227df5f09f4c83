"""The phone, the sample app's APKs and the wireless phone of the APK and linking suite."""
import base64
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tests", "fakes", "adb_server"))

from fake_adb_server import FakeAdbServer  # noqa: E402,F401  (the suite starts it from here)
import tiny_apk  # noqa: E402,F401

SERIAL = "R58M12ABCDE"
MODEL = "SM_A525F"
NOTES = "com.example.notes"
SAMPLE = "com.tessavo.sample"
SAMPLE_BASE_APK = f"/data/app/{SAMPLE}-1/base.apk"
# The meta-data the manifest carries: a switch aapt compiles to a typed boolean, and a text.
FIREBASE_APP_ID = "1:123456789012:android:0a1b2c3d4e5f6789"
META_DATA = {"firebase_analytics_collection_enabled": "false", "google_app_id": FIREBASE_APP_ID}
CURRENT = {"version_code": 305, "version_name": "3.0.5"}
OLDER = {"version_code": 304, "version_name": "3.0.4"}
INSTALLED_BY = "com.android.vending"
INSTALLED_AT = "2024-05-17 10:11:12"

# Wireless linking: the phone's pairing service found by mDNS after the QR scan (a first one that
# fails to pair), another device's pairing service, the port typed for "Pair with Code" with the
# code the phone shows, and the connection port.
QR_PAIRING_PORT = 37999
FAILING_QR_PAIRING_PORT = 37998
OTHER_DEVICE_PAIRING_PORT = 37666
CODE_PAIRING_PORT = 37123
PAIRING_CODE = "482913"
CONNECTION_PORT = 41235
WIRELESS_MODEL = "Pixel 7a"
WIRELESS_LISTED_MODEL = "Pixel_7a"


def address_of(host, port):
    """adb's HOST:PORT, an IPv6 host in brackets."""
    return f"[{host}]:{port}" if ":" in host else f"{host}:{port}"


def build_sample_apks(folder):
    """{"current": path, "older": path}: the sample app at two versions, the same manifest otherwise."""
    return {key: tiny_apk.build_apk(folder, f"sample-{spec['version_code']}.apk", SAMPLE, spec["version_code"],
                                    spec["version_name"], META_DATA)
            for key, spec in (("current", CURRENT), ("older", OLDER))}


def phone(packages, files=None):
    return {"serial": SERIAL, "state": "device", "usb": "1-1", "product": "a52qxx", "model": "SM A525F",
            "device": "a52q", "props": {"ro.build.version.release": "13", "ro.build.version.sdk": "33"},
            "meminfo": 5_861_952, "packages": packages, "files": files or {}}


def library_phone():
    """A phone without the sample app."""
    return {"devices": [phone([{"name": NOTES, "versionCode": 7}])]}


def inspector_phone(apk_bytes):
    """A phone with the sample app installed from the store; its base APK holds the given bytes."""
    sample = {"name": SAMPLE, "versionCode": CURRENT["version_code"], "versionName": CURRENT["version_name"],
              "minSdk": 24, "targetSdk": 34, "installer": INSTALLED_BY, "installed": INSTALLED_AT}
    return {"devices": [phone([{"name": NOTES, "versionCode": 7}, sample],
                              {SAMPLE_BASE_APK: base64.b64encode(apk_bytes).decode()})]}


def linking_phones(host):
    """The USB phone, and a phone on "Wi-Fi" at `host` (loopback) that pairs and accepts a connection:
    by QR code with whatever password the code carried, by pairing code with PAIRING_CODE only. Another
    device there takes any password too, as one out to catch it would."""
    return {"devices": [phone([{"name": NOTES, "versionCode": 7}])],
            "pairing": {address_of(host, QR_PAIRING_PORT): None, address_of(host, CODE_PAIRING_PORT): PAIRING_CODE,
                        address_of(host, OTHER_DEVICE_PAIRING_PORT): None},
            "connectable": {address_of(host, CONNECTION_PORT): {
                "product": "lynx", "model": WIRELESS_MODEL, "device": "lynx",
                "props": {"ro.build.version.release": "14", "ro.build.version.sdk": "34"}, "meminfo": 7_825_000}}}
