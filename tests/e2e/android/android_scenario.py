"""The phones of the Android suite and bench, and the Firebase log lines such a phone writes.

One ready phone holding the shop app and two others, one phone that has not accepted the computer
yet. Log lines are in logcat's threadtime format, as `adb logcat -s FA FA-SVC` prints them.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tests", "fakes", "adb_server"))

from fake_adb_server import FakeAdbServer  # noqa: E402,F401  (the suite and the bench start it from here)

SHOP = "com.tessavo.shop"
OTHER_APP = "com.example.weather"
READY_SERIAL = "R58M12ABCDE"
# adb lists a model with anything but letters and digits made "_".
READY_MODEL = "SM A525F"
LISTED_MODEL = "SM_A525F"
ANDROID_VERSION = "13"
SDK_VERSION = "33"
MEM_TOTAL_KB = 5_861_952  # shown rounded up to whole gigabytes
MEMORY_TEXT = "6 GB"
UNAUTHORIZED_SERIAL = "9A281FFAZ005LR"
PACKAGES = [
    {"name": "com.example.notes", "versionCode": 7},
    {"name": SHOP, "versionCode": 30405},
    {"name": OTHER_APP, "versionCode": 118},
]
SCREEN_SIZE = (1080, 2400)
FIREBASE_LOG_TAGS = ["log.tag.FA", "log.tag.GAv4", "log.tag.GoogleTagManager", "log.tag.FA-SVC"]
DEBUG_APP_PROP = "debug.firebase.analytics.app"
SHOP_PID = 4242
OTHER_PID = 5151


def two_phones():
    return {"devices": [
        {"serial": READY_SERIAL, "state": "device", "usb": "1-1", "product": "a52qxx", "model": READY_MODEL,
         "device": "a52q", "props": {"ro.build.version.release": ANDROID_VERSION, "ro.build.version.sdk": SDK_VERSION},
         "meminfo": MEM_TOTAL_KB, "packages": PACKAGES,
         "screencap": {"width": SCREEN_SIZE[0], "height": SCREEN_SIZE[1]}},
        {"serial": UNAUTHORIZED_SERIAL, "state": "unauthorized", "usb": "1-2"},
    ]}


def log_line(message, pid, level="V", tag="FA-SVC", stamp="05-17 10:11:12.345"):
    return f"{stamp}  {pid:>5}  {pid + 58:>5} {level} {tag:<6}: {message}"


def param_lines(name, value):
    member = "int_value" if isinstance(value, int) else "string_value"
    return ["param {", f"  name: {name}", f"  {member}: {value}", "}"]


def event_lines(name, params, timestamp_ms=1765958400000):
    lines = ["event {", f"  name: {name}", f"  timestamp_millis: {timestamp_ms}"]
    for key, value in params:
        lines += [f"  {line}" for line in param_lines(key, value)]
    return lines + ["}"]


def bundle_lines(app_id, events, pid):
    """The log lines of one bundle as the Firebase service logs it: a "bundle {" block, indented."""
    body = ["protocol_version: 1", "platform: android", "gmp_version: 240304", f"app_id: {app_id}",
            "app_version: 3.4.5", "app_instance_id: 5b1e2c7a9d3f4e60a1b2c3d4e5f60718"]
    for name, params in events:
        body += event_lines(name, params)
    return [log_line(message, pid) for message in ["bundle {", *(f"  {line}" for line in body), "}"]]


def shop_bundle():
    """The shop's bundle: a screen view and an add to cart."""
    return bundle_lines(SHOP, [
        ("screen_view(_vs)", [("firebase_screen(_sn)", "Basket"), ("firebase_screen_class(_sc)", "BasketActivity")]),
        ("add_to_cart", [("item_name", "Blue Duck"), ("quantity", 3)]),
    ], SHOP_PID)


def other_app_bundle():
    return bundle_lines(OTHER_APP, [("forecast_opened", [("city", "Lisbon")])], OTHER_PID)


BIG_VALUE_CHARS = 4 * 1024 * 1024
NESTED_LEVELS = 20_000


def big_value_bundle():
    """The shop's bundle whose one parameter value is 4 MiB long, all on one log line."""
    return bundle_lines(SHOP, [("big_payload", [("blob", "A" * BIG_VALUE_CHARS)])], SHOP_PID)


def deeply_nested_bundle():
    """A bundle of the shop with one member nested NESTED_LEVELS blocks deep."""
    body = [f"app_id: {SHOP}", *["x {"] * NESTED_LEVELS, *["}"] * NESTED_LEVELS]
    return [log_line(message, SHOP_PID) for message in ["bundle {", *body, "}"]]
