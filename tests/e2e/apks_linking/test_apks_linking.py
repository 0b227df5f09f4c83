"""The APK library, the APK inspector and wireless linking in the real window.

The phones are the fake adb server, reached through Debian's adb client (behind a wrapper that adds
the newer clients' `adb pair`); the APKs are tiny real ones that aapt compiles here; the phone's
pairing service is an mDNS responder on loopback that reads the QR code off the window. Everything
runs in a private network namespace.
"""
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "frontend"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "support"))
sys.path.insert(0, HERE)

from precondition import precondition_missing  # noqa: E402
from private_net import NamespaceUnavailable, enter_private_network  # noqa: E402
from page_driver import ELEMENT_KEY, Page, ShellSession, artifacts_dir, wait_for  # noqa: E402
from local_feed import LocalFeed, feed_body, local_feed_program  # noqa: E402
import apks_scenario as scenario  # noqa: E402
from mdns_responder import MdnsResponder, PairingService, enable_loopback_multicast  # noqa: E402
from qr_reader import read_qr, zbar_missing  # noqa: E402

SUITE = "apks_linking"
ADB_SECONDS = 20  # a step that runs a few adb commands against the fake
INSTALL_SECONDS = 40  # an install: a push and pm through the client, then the package list again
PAIRING_SERVICE_TYPE = "_adb-tls-pairing._tcp.local."
WRAPPER = os.path.join(HERE, "adb_pair_wrapper.py")
QR_TEXT = re.compile(r"^WIFI:T:ADB;S:(TessavoForApps-[0-9A-Z]{10});P:([0-9A-Z]{10});;$")
QR_PAIRING_FAILED = "Pairing with the device failed. Scan the new QR code to try again."
UI_DIR = os.path.join(scenario.ROOT, "ui")

PACKAGE_ROWS_SCRIPT = """
return Array.from(document.querySelectorAll("[data-testid='android-package']")).map((row) => ({
  name: row.dataset.name,
  badge: row.querySelector('.vqz-badge').textContent.trim(),
}));
"""
LIBRARY_ROWS_SCRIPT = """
return Array.from(document.querySelectorAll("[data-testid='apk-library-entry']")).map((row) => ({
  name: row.dataset.name, file: row.dataset.file, state: row.dataset.state,
  shown: row.querySelector('td').textContent.trim(),
  version: Array.from(row.querySelectorAll('td')[1].children).map((part) => part.textContent.trim()),
  button: row.querySelector("[data-testid='apk-library-install']").textContent.trim(),
}));
"""
DEVICE_CARDS_SCRIPT = """
return Array.from(document.querySelectorAll("[data-testid='android-device']")).map((card) => ({
  serial: card.dataset.serial, state: card.dataset.state, title: card.querySelector('.title').textContent.trim(),
  chips: Array.from(card.querySelectorAll('.chip')).map((chip) => chip.textContent.trim()),
}));
"""
FACTS_SCRIPT = """
const facts = {};
for (const term of document.querySelectorAll('.vqz-modal-frame .facts dt')) {
  facts[term.textContent.trim()] = term.nextElementSibling.textContent.trim();
}
return facts;
"""
BADGES_SCRIPT = "return Array.from(document.querySelectorAll('.vqz-modal-frame .badges .vqz-badge')).map((b) => b.textContent.trim())"
SETTINGS_SCRIPT = """
return Array.from(document.querySelectorAll("[data-testid='apk-inspector-setting']")).map((row) =>
  Array.from(row.querySelectorAll('td')).map((cell) => cell.textContent.trim()));
"""
# The QR canvas as rows of "1" (dark) and "0" (light) pixels; null while nothing dark is drawn.
CANVAS_SCRIPT = """
const canvas = document.querySelector("[data-testid='linking-qr-canvas']");
if (!canvas) return null;
const {width, height} = canvas;
const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
const rows = [];
for (let y = 0; y < height; y++) {
  let row = '';
  for (let x = 0; x < width; x++) {
    const at = (y * width + x) * 4;
    row += pixels[at] + pixels[at + 1] + pixels[at + 2] < 3 * 128 ? '1' : '0';
  }
  rows.push(row);
}
return rows.some((row) => row.includes('1')) ? {width, height, rows} : null;
"""
# The QR code the page's generator makes of a text, as the front end asks for it.
QR_MODULES_SCRIPT = """
const QRCode = require(process.argv[1]);
const qr = QRCode.create(process.argv[2], {errorCorrectionLevel: 'H'});
console.log(JSON.stringify({size: qr.modules.size, data: Array.from(qr.modules.data)}));
"""
QR_DISC_RADIUS = 29  # the logo's white disc in the middle of the code


def setUpModule():
    try:
        enter_private_network()
    except NamespaceUnavailable as error:
        precondition_missing(f"no private network namespace: {error}")
    enable_loopback_multicast()


def mdns_socket_count():
    """UDP sockets of this network namespace bound to the mDNS port: the program's and the responder's."""
    with open("/proc/net/udp") as table:
        return sum(1 for line in table.readlines()[1:] if line.split()[1].endswith(":14E9"))


def stop_fake(fake, port):
    # The fake answers kill-server by stopping; should it be gone already, nothing listens and the
    # client only reports that.
    subprocess.run(["adb", "-P", str(port), "kill-server"], capture_output=True, timeout=15)
    fake.stop()


# aapt's reading of a compiled manifest, the reference: "E: name (line=N)" starts an element,
# "A: name(0xID)=value" gives an attribute as a quoted text or "(type 0xTT)0xVALUE".
AAPT_ELEMENT = re.compile(r"^\s*E: (\S+) \(line=\d+\)$")
AAPT_ATTRIBUTE = re.compile(r'^\s*A: ([\w:]+)(?:\(0x[0-9a-f]+\))?=(?:"((?:[^"\\]|\\.)*)"|\(type (0x[0-9a-f]+)\)(0x[0-9a-f]+))')
TYPE_INT_DEC, TYPE_BOOLEAN = 0x10, 0x12


def aapt_elements(apk):
    """[(tag, [(attribute, value as text)])] of the APK's manifest, in document order, as aapt reads it."""
    dump = subprocess.run(["aapt", "dump", "xmltree", apk, "AndroidManifest.xml"], capture_output=True, text=True,
                          timeout=30, check=True).stdout
    elements = []
    for line in dump.splitlines():
        if match := AAPT_ELEMENT.match(line):
            elements.append((match.group(1), []))
        elif match := AAPT_ATTRIBUTE.match(line):
            name, text, kind, value = match.groups()
            if text is None:
                kind, value = int(kind, 16), int(value, 16)
                if kind not in (TYPE_INT_DEC, TYPE_BOOLEAN):
                    raise AssertionError(f"the sample manifest has an attribute of type {kind:#x}: {line}")
                text = str(value) if kind == TYPE_INT_DEC else ("true" if value else "false")
            elements[-1][1].append((name, text))
    return elements


def rendered_elements(manifest):
    """The same of the program's text: one element per line, attributes as name="value"."""
    return [(match.group(1), re.findall(r'([\w:]+)="([^"]*)"', line))
            for line in manifest.splitlines()[1:] if (match := re.match(r"^\s*<(?!/)([\w-]+)", line))]


class ApksAndLinkingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not local_feed_program():
            precondition_missing("zorv_local_feed is not built (needs the front end's node_modules)")
        missing = scenario.tiny_apk.aapt_missing()
        if missing:
            precondition_missing(f"the suite builds its APKs with aapt: {missing}")
        cls.apk_folder = tempfile.mkdtemp(prefix="tessavo-apks-")
        cls.apks = scenario.build_sample_apks(cls.apk_folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.apk_folder, ignore_errors=True)

    def start_program(self, phones):
        self.data = tempfile.mkdtemp(prefix="tessavo-apks-data-")
        self.addCleanup(shutil.rmtree, self.data, ignore_errors=True)
        os.makedirs(os.path.join(self.data, "TessavoForApps"))
        with open(os.path.join(self.data, "TessavoForApps", "settings.json"), "w") as file:
            json.dump({"hasSeenOnboarding": True}, file)
        self.feed = LocalFeed()
        self.feed.set_answer(200, feed_body(stable="1.0.0"))
        self.feed.start()
        self.addCleanup(self.feed.stop)

        self.fake = scenario.FakeAdbServer(phones).start()
        port = self.fake.port
        self.addCleanup(stop_fake, self.fake, port)
        self.addCleanup(self.keep_request_log)
        # adb starts a real server on a port where nothing listens; this one must be the fake.
        socket.create_connection(("127.0.0.1", port), timeout=5).close()

        # The program takes the first adb on its PATH: the wrapper that knows `pair`.
        bin_dir = os.path.join(self.data, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "adb"), "w") as script:
            script.write(f'#!/bin/sh\nexec /usr/bin/python3 "{WRAPPER}" "$@"\n')
        os.chmod(os.path.join(bin_dir, "adb"), 0o755)

        self.app = ShellSession(program=local_feed_program(),
                                env={"XDG_DATA_HOME": self.data, "ANDROID_ADB_SERVER_PORT": str(port),
                                     "PATH": f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}"})
        self.addCleanup(self.app.stop)
        self.addCleanup(self.keep_program_log)
        self.app.start()
        self.page = Page(self.app, SUITE)
        self.page.find(css=".main-page", timeout=25)

    # --- artefacts and small helpers -------------------------------------------------------------

    def keep_request_log(self):
        """What the program asked the phone, beside the screenshots, for reading a failure."""
        with open(os.path.join(artifacts_dir(SUITE), f"{self._testMethodName}-adb-requests.json"), "w") as out:
            json.dump(self.fake.requests(), out, indent=1)

    def keep_program_log(self):
        """The program's own output (console lines of the page included), before the session's home goes."""
        log = getattr(self.app, "app_log", None)
        if log and os.path.exists(log):
            shutil.copyfile(log, os.path.join(artifacts_dir(SUITE), f"{self._testMethodName}-app.log"))

    def shot(self, name):
        self.page.screenshot(f"{self._testMethodName.removeprefix('test_')}-{name}")

    def hidden_element(self, css):
        found = self.app.command("POST", "/elements", {"using": "css selector", "value": css})
        self.assertTrue(found, css)
        return found[0][ELEMENT_KEY]

    def dialog(self, title, timeout=ADB_SECONDS):
        """The dialog's text once it shows."""
        element = self.page.find(css=f"div.vqz-dialog[aria-label='{title}']", timeout=timeout)
        return self.page.text_of(element)

    def answer(self, title, confirm):
        self.page.click(css=f"div.vqz-dialog[aria-label='{title}'] button.{'confirm' if confirm else 'cancel'}")
        wait_for(lambda: not self.app.execute(
            f"return Boolean(document.querySelector(\"div.vqz-dialog[aria-label='{title}']\"))"),
            timeout=10, what=f"the dialog {title!r} to close")

    def requests_of(self, prefix):
        return [r for r in self.fake.requests() if r["request"].startswith(prefix)]

    def shell_argvs(self):
        return [r["argv"] for r in self.requests_of("shell:")]

    def open_app_page(self):
        self.page.click(css="button.platform.android")
        self.page.click(css=f"[data-testid='android-device'][data-serial='{scenario.SERIAL}']", timeout=ADB_SECONDS)
        return wait_for(lambda: self.app.execute(PACKAGE_ROWS_SCRIPT), timeout=ADB_SECONDS, what="the app list")

    def library_files(self):
        folder = os.path.join(self.data, "TessavoForApps", "apks")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def type_into(self, css, text):
        self.page.send_keys(self.page.find(css=css), text)

    # --- the APK library --------------------------------------------------------------------------

    def test_library_adds_an_apk_once_and_installs_it(self):
        self.start_program(scenario.library_phone())
        page, app, fake = self.page, self.app, self.fake
        current, older = self.apks["current"], self.apks["older"]
        self.assertEqual(self.open_app_page(), [{"name": scenario.NOTES, "badge": "v7"}])

        page.click(css="[data-testid='android-install-apk']")
        page.find(text="No uploaded APKs yet")
        self.shot("01-empty-library")

        # Adding: stored under the manifest's package and version and the file's digest, listed, and
        # offered for installation.
        page.send_keys(self.hidden_element("[data-testid='apk-library-file']"), current)
        self.assertIn("The APK will be installed on the current selected device!",
                      self.dialog("Do you want to install the APK?"))
        with open(current, "rb") as apk:
            digest = hashlib.sha256(apk.read()).hexdigest()[:12]
        [stored] = self.library_files()
        self.assertRegex(stored, rf"^com\.tessavo\.sample__3\.0\.5__305__{digest}__\d{{13}}\.apk$")
        rows = wait_for(lambda: app.execute(LIBRARY_ROWS_SCRIPT), timeout=10, what="the library's entry")
        self.assertEqual(rows, [{"name": scenario.SAMPLE, "file": stored, "state": "none",
                                 "shown": scenario.SAMPLE, "version": ["3.0.5 (305)"], "button": "Install"}])
        self.shot("02-added")
        self.answer("Do you want to install the APK?", confirm=False)
        self.assertEqual(self.requests_of("sync:"), [])

        # Adding the same bytes again keeps one file and offers the one already there.
        page.send_keys(self.hidden_element("[data-testid='apk-library-file']"), current)
        self.assertIn("This exact APK was uploaded before. Install it now?", self.dialog("Already in your library"))
        self.assertTrue(page.exists("[data-testid='apk-library-already']"))
        self.assertEqual(self.library_files(), [stored])
        self.shot("03-already-in-library")
        self.answer("Already in your library", confirm=True)

        # Installing: Debian's client pushes the file and has the phone's pm install it.
        self.assertIn("The APK has been installed successfully!", self.dialog("Hooray!", timeout=INSTALL_SECONDS))
        pushed = f"/data/local/tmp/{stored}"
        self.assertEqual([r["path"].rpartition(",")[0] for r in self.requests_of("sync:SEND")], [pushed])
        self.assertEqual([a for a in self.shell_argvs() if a[:2] == ["pm", "install"] or a[:1] == ["rm"]],
                         [["pm", "install", pushed], ["rm", pushed]])
        self.assertEqual(fake.device_packages(scenario.SERIAL), [scenario.NOTES, scenario.SAMPLE])
        with open(current, "rb") as apk:
            self.assertEqual(fake.device_file(scenario.SERIAL, scenario.SAMPLE_BASE_APK), apk.read())
        rows = wait_for(lambda: (lambda r: r if r and r[0]["state"] == "installed" else None)(app.execute(LIBRARY_ROWS_SCRIPT)),
                        timeout=10, what="the entry marked installed")
        self.assertEqual(rows[0]["button"], "Reinstall")
        self.assertEqual(rows[0]["version"], ["3.0.5 (305)", "Installed"])
        self.shot("04-installed")
        self.answer("Hooray!", confirm=True)

        # An older version is refused by the phone; the APK can still be copied to it.
        page.send_keys(self.hidden_element("[data-testid='apk-library-file']"), older)
        self.dialog("Do you want to install the APK?")
        self.answer("Do you want to install the APK?", confirm=True)
        refusal = self.dialog("Ops!", timeout=INSTALL_SECONDS)
        self.assertIn('The APK is older than the installed version. Enable "Allow downgrade" to install it. '
                      "Do you want to upload the APK to your device so you can install it manually?", refusal)
        self.shot("05-downgrade-refused")
        self.answer("Ops!", confirm=True)
        uploaded = self.dialog("Uploaded to device", timeout=INSTALL_SECONDS)
        older_file = next(name for name in self.library_files() if name.startswith("com.tessavo.sample__3.0.4__304__"))
        remote = f"/sdcard/Download/zorv/{older_file}"
        self.assertIn(f"The APK was uploaded to {remote}. Open it on your device and tap Install.", uploaded)
        with open(older, "rb") as apk:
            self.assertEqual(fake.device_file(scenario.SERIAL, remote), apk.read())
        self.shot("06-uploaded-to-device")
        self.answer("Uploaded to device", confirm=False)
        self.assertEqual(fake.device_packages(scenario.SERIAL), [scenario.NOTES, scenario.SAMPLE])
        self.assertIn(["pm", "install", f"/data/local/tmp/{older_file}"], self.shell_argvs())

        states = {row["file"]: (row["state"], row["version"], row["button"]) for row in app.execute(LIBRARY_ROWS_SCRIPT)}
        self.assertEqual(states, {stored: ("installed", ["3.0.5 (305)", "Installed"], "Reinstall"),
                                  older_file: ("other", ["3.0.4 (304)", "v305 on device"], "Install")})
        page.click(css=".vqz-modal-frame button.close")
        rows = wait_for(lambda: (lambda r: r if len(r) == 2 else None)(app.execute(PACKAGE_ROWS_SCRIPT)),
                        timeout=ADB_SECONDS, what="the app list with the new app")
        self.assertEqual(rows, [{"name": scenario.NOTES, "badge": "v7"}, {"name": scenario.SAMPLE, "badge": "v305"}])
        self.shot("07-app-list")

    # --- the APK inspector ------------------------------------------------------------------------

    def test_inspector_shows_the_dump_and_the_pulled_manifest(self):
        with open(self.apks["current"], "rb") as apk:
            apk_bytes = apk.read()
        self.start_program(scenario.inspector_phone(apk_bytes))
        page, app = self.page, self.app
        self.open_app_page()
        page.click(css=f"[data-testid='android-package'][data-name='{scenario.SAMPLE}']")
        page.find(css=".report", timeout=ADB_SECONDS)
        self.open_inspector()
        # The program quotes every word it sends to the phone's shell.
        requests = [r["request"] for r in self.requests_of("shell:")]
        self.assertIn(f"shell:'dumpsys' 'package' '{scenario.SAMPLE}'", requests)
        self.assertIn(f"shell:'stat' '-c' '%s' '{scenario.SAMPLE_BASE_APK}'", requests)
        dump = self.device_text("shell", "dumpsys", "package", scenario.SAMPLE)
        signature = re.search(r"signatures:\[([0-9a-f]{8})\]", dump).group(1)
        code_path = os.path.dirname(scenario.SAMPLE_BASE_APK)
        facts = app.execute(FACTS_SCRIPT)
        # An app without native code has "primaryCpuAbi=null" in its dump; how that shows is not this test's.
        facts.pop("CPU Architecture", None)
        self.assertEqual(facts, {
            "Version": "3.0.5", "Version Code": "305", "Target SDK": "34", "Min SDK": "24",
            "APK Size": f"{len(apk_bytes) / 1048576:.2f} MB", "Installed By": scenario.INSTALLED_BY,
            "First Installed": scenario.INSTALLED_AT, "Last Updated": scenario.INSTALLED_AT,
            "APK Path": code_path, "Data Directory": f"/data/user/0/{scenario.SAMPLE}", "Signature": signature})
        self.assertEqual(app.execute(BADGES_SCRIPT), ["Enabled", "User App", "Backup Allowed"])
        self.shot("01-general")

        self.extract_manifest()
        manifest = page.text_of(page.find(css="[data-testid='apk-inspector-manifest']", timeout=ADB_SECONDS))
        for piece in (f'package="{scenario.SAMPLE}"', 'android:versionCode="305"', 'android:versionName="3.0.5"',
                      '<meta-data android:name="firebase_analytics_collection_enabled" android:value="false"/>',
                      f'<meta-data android:name="google_app_id" android:value="{scenario.FIREBASE_APP_ID}"/>'):
            self.assertIn(piece, manifest)
        self.assertTrue(manifest.startswith('<?xml version="1.0" encoding="utf-8"?>\n<manifest '), manifest[:80])
        self.assertEqual(rendered_elements(manifest), aapt_elements(self.apks["current"]))
        self.assertEqual(app.execute(SETTINGS_SCRIPT), [
            ["Analytics Collection Enabled", "firebase_analytics_collection_enabled", "false"],
            ["Firebase App ID", "google_app_id", scenario.FIREBASE_APP_ID]])
        # The base APK came from the phone, and the copy is gone again.
        self.assertIn(["pm", "path", scenario.SAMPLE], self.shell_argvs())
        self.assertEqual([r["path"] for r in self.requests_of("sync:RECV")], [scenario.SAMPLE_BASE_APK])
        temp_apk = os.path.join(self.data, "TessavoForApps", "temp_apk")
        self.assertEqual(os.listdir(temp_apk), [])
        self.shot("02-manifest")

        # A base APK that is no zip, and one that is gone: the error shows and no copy stays.
        cases = [(b"not an APK at all", "Failed to read APK archive: ", "03-unreadable-apk"),
                 (None, "Failed to pull APK from device", "04-apk-gone")]
        for content, error, shot in cases:
            with self.subTest(error=error):
                self.fake.set_device_file(scenario.SERIAL, scenario.SAMPLE_BASE_APK, content)
                page.click(css="[data-testid='apk-inspector-close']")
                wait_for(lambda: not page.exists(".vqz-modal-frame"), timeout=10, what="the inspector to close")
                self.open_inspector()
                self.extract_manifest()
                shown = page.text_of(page.find(css="[data-testid='apk-inspector-manifest-error']", timeout=ADB_SECONDS))
                self.assertTrue(shown.startswith(error), shown)
                self.assertFalse(page.exists("[data-testid='apk-inspector-manifest']"))
                self.assertEqual(os.listdir(temp_apk), [])
                self.shot(shot)

        # A dump longer than the shell keeps of adb's output (8 MiB) is not read, and the inspector says so.
        filler = f"      a1b2c3d {scenario.SAMPLE}/.Receiver filter 5e6f7a8\n"
        self.fake.set_dumpsys(scenario.SERIAL, "package", dump + filler * (9 * 1024 * 1024 // len(filler)))
        page.click(css="[data-testid='apk-inspector-close']")
        wait_for(lambda: not page.exists(".vqz-modal-frame"), timeout=10, what="the inspector to close")
        page.click(css="button[aria-label='Tools menu']")
        page.click(css="button.item[data-item='package-info']")
        shown = page.text_of(page.find(css="[data-testid='apk-inspector-too-large']", timeout=ADB_SECONDS))
        self.assertEqual(shown, "The device's package dump is too large to read.")
        self.assertFalse(page.exists("[data-testid='apk-inspector-tab']"))
        self.shot("05-dump-too-large")

    def open_inspector(self):
        self.page.click(css="button[aria-label='Tools menu']")
        self.page.click(css="button.item[data-item='package-info']")
        self.page.find(css="[data-testid='apk-inspector-tab'][data-tab='General']", timeout=ADB_SECONDS)

    def extract_manifest(self):
        self.page.click(css="[data-testid='apk-inspector-tab'][data-tab='Manifest']")
        self.page.find(text="Load AndroidManifest.xml from the APK")
        self.page.click(css="[data-testid='apk-inspector-extract']")

    def device_text(self, *args):
        result = subprocess.run(["adb", "-P", str(self.fake.port), "-s", scenario.SERIAL, *args],
                                capture_output=True, text=True, timeout=ADB_SECONDS)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    # --- wireless linking -------------------------------------------------------------------------

    def start_responder(self, instance, host_name, address, port):
        service = PairingService(instance, PAIRING_SERVICE_TYPE, host_name, address, port)
        responder = MdnsResponder(service).start()
        self.addCleanup(responder.stop)
        return responder

    def scan_qr(self, seen=None):
        """(canvas, text, service name, password) of the QR code on the screen, once it is one other
        than `seen` (a text)."""
        def readable():
            canvas = self.app.execute(CANVAS_SCRIPT)
            text = read_qr(canvas) if canvas else None
            return (canvas, text) if text and text != seen else None
        canvas, text = wait_for(readable, timeout=10, what="a readable QR code on the canvas")
        match = QR_TEXT.match(text)
        self.assertIsNotNone(match, text)
        return canvas, text, match.group(1), match.group(2)

    def pairings(self):
        return [(r["code"], r["address"]) for r in self.requests_of("host:pair")]

    def open_linking(self):
        self.page.click(css="button.platform.android")
        wait_for(lambda: self.app.execute(DEVICE_CARDS_SCRIPT), timeout=ADB_SECONDS, what="the device list")
        self.page.click(css="[data-testid='android-link-device']")

    def wait_mdns_sockets(self, count, what):
        wait_for(lambda: mdns_socket_count() == count, timeout=ADB_SECONDS, what=what)

    def pair_by_qr_and_connect(self, host, first_pairing_fails=False):
        """The QR road with the phone's pairing service at `host` (as mDNS gives it), up to the new card.
        Another device there announces a pairing service of its own just before the phone does. With
        `first_pairing_fails` the phone's first pairing fails, and it scans the new code that follows."""
        missing = zbar_missing()
        if missing:
            precondition_missing(f"the phone reads the QR code with zbar: {missing}")
        other = self.start_responder("adb-R5CT40XYZ-Kq3v9w", "Other.local.", host, scenario.OTHER_DEVICE_PAIRING_PORT)
        self.start_program(scenario.linking_phones(host))
        page, app = self.page, self.app
        self.open_linking()

        page.find(text="Waiting for device to scan...", within="div")
        canvas, text, name, password = self.scan_qr()
        wait_for(lambda: (PAIRING_SERVICE_TYPE, 12) in other.heard(), timeout=ADB_SECONDS,
                 what="the program's PTR question for the pairing service")
        self.wait_mdns_sockets(2, "the program's mDNS socket beside the responder's")
        self.shot("01-waiting-for-scan")
        self.assertEqual(self.requests_of("host:pair"), [])

        # The phone scanned the code and announces its pairing service under the name the code gave
        # it; the other device announced first, and is never paired with.
        other.announce()
        expected = []
        if first_pairing_fails:
            self.start_responder(name, "Android.local.", host, scenario.FAILING_QR_PAIRING_PORT).announce()
            error = page.find(css="[data-testid='linking-error']", timeout=ADB_SECONDS)
            self.assertEqual(page.text_of(error), QR_PAIRING_FAILED)
            expected.append((password, scenario.address_of(host, scenario.FAILING_QR_PAIRING_PORT)))
            self.assertEqual(self.pairings(), expected)
            # A new code, and the program looks for the phone under its name; the first phone service
            # still answering under the old one is passed over.
            canvas, text, new_name, new_password = self.scan_qr(seen=text)
            self.assertNotEqual((new_name, new_password), (name, password))
            name, password = new_name, new_password
            page.find(text="Waiting for device to scan...", within="div")
            self.shot("02-pairing-failed")
        self.start_responder(name, "Android.local.", host, scenario.QR_PAIRING_PORT).announce()
        page.find(css="[data-testid='linking-connection-port']", timeout=ADB_SECONDS)
        self.assertEqual(page.text_of(page.find(css="[data-testid='linking-paired']")), "Device Paired Successfully")
        expected.append((password, scenario.address_of(host, scenario.QR_PAIRING_PORT)))
        self.assertEqual(self.pairings(), expected)
        self.assert_qr_carries(canvas, text)
        # The phone's service ends the discovery: only the responders' sockets are left.
        responders = 3 if first_pairing_fails else 2
        self.wait_mdns_sockets(responders, "the program's mDNS socket to close")
        self.shot("03-paired")

        serial = scenario.address_of(host, scenario.CONNECTION_PORT)
        self.type_into("[data-testid='linking-connection-port']", str(scenario.CONNECTION_PORT))
        page.click(css="[data-testid='linking-connect']")
        page.find(css="[data-testid='linking-success']", timeout=ADB_SECONDS)
        page.find(text="Connected!", within="h3")
        self.assertEqual([r["request"] for r in self.requests_of("host:connect")], [f"host:connect:{serial}"])
        self.shot("04-connected")
        page.click(css="[data-testid='linking-done']")
        wait_for(lambda: not page.exists(".vqz-modal-frame"), timeout=10, what="the modal to close")

        cards = wait_for(lambda: (lambda c: c if any(x["serial"] == serial and x["chips"] for x in c) else None)(
            app.execute(DEVICE_CARDS_SCRIPT)), timeout=ADB_SECONDS, what="the wireless phone's card")
        self.assertEqual(cards[1:], [{"serial": serial, "state": "device", "title": scenario.WIRELESS_LISTED_MODEL,
                                      "chips": [scenario.WIRELESS_LISTED_MODEL, "Android 14", "API 34", "8 GB"]}])
        self.assertEqual(cards[0]["serial"], scenario.SERIAL)
        self.shot("05-device-list")

    def test_qr_code_pairing_failing_once_then_connecting(self):
        self.pair_by_qr_and_connect("127.0.0.1", first_pairing_fails=True)

    def test_qr_code_pairing_with_an_ipv6_service(self):
        # The phone announces only an IPv6 address: adb needs it in brackets before the port.
        self.pair_by_qr_and_connect("::1")

    def assert_qr_carries(self, canvas, text):
        """Every module of the drawn code outside the logo's disc is that of the code for `text`."""
        result = subprocess.run(["node", "-e", QR_MODULES_SCRIPT, os.path.join(UI_DIR, "node_modules", "qrcode"), text],
                                capture_output=True, text=True, timeout=30, cwd=UI_DIR)
        self.assertEqual(result.returncode, 0, result.stderr)
        modules = json.loads(result.stdout)
        size, width = modules["size"], canvas["width"]
        scale = width / size
        centre = width / 2
        compared, wrong = 0, []
        for row in range(size):
            for column in range(size):
                x, y = int((column + 0.5) * scale), int((row + 0.5) * scale)
                if (x - centre) ** 2 + (y - centre) ** 2 <= (QR_DISC_RADIUS + scale) ** 2:
                    continue
                compared += 1
                if canvas["rows"][y][x] != str(modules["data"][row * size + column]):
                    wrong.append((row, column))
        self.assertGreater(compared, size * size // 2)
        self.assertFalse(wrong, f"{len(wrong)} of {compared} modules differ from the code of {text!r}, "
                                f"first {wrong[:5]}")

    def test_pairing_code_refused_then_accepted(self):
        self.start_program(scenario.linking_phones("127.0.0.1"))
        page = self.page
        self.open_linking()
        self.wait_mdns_sockets(1, "the discovery of the QR step")
        page.click(css="[data-testid='linking-tab-code']")
        self.wait_mdns_sockets(0, "the discovery to stop on the code tab")
        # Back to the QR code: a new discovery for the same code, ended again by the code tab.
        page.click(css="[data-testid='linking-tab-qr']")
        self.wait_mdns_sockets(1, "a new discovery on the QR tab")
        page.click(css="[data-testid='linking-tab-code']")
        self.wait_mdns_sockets(0, "the discovery to stop on the code tab again")

        self.type_into("[data-testid='linking-ip']", "127.0.0.1")
        self.type_into("[data-testid='linking-pairing-port']", str(scenario.CODE_PAIRING_PORT))
        self.type_into("[data-testid='linking-pairing-code']", "000000")
        self.assertEqual(self.app.execute("return document.querySelector(\"[data-testid='linking-ip']\").value"),
                         "127.0.0.1")
        page.click(css="[data-testid='linking-pair']")

        error = page.find(css="[data-testid='linking-error']", timeout=ADB_SECONDS)
        self.assertEqual(page.text_of(error), "Pairing failed. Check your IP, port, and code.")
        address = f"127.0.0.1:{scenario.CODE_PAIRING_PORT}"
        self.assertEqual([(r["code"], r["address"]) for r in self.requests_of("host:pair")], [("000000", address)])
        self.shot("01-wrong-code")

        self.type_into("[data-testid='linking-pairing-code']", "\ue003" * 6 + scenario.PAIRING_CODE)
        page.click(css="[data-testid='linking-pair']")
        page.find(css="[data-testid='linking-connection-port']", timeout=ADB_SECONDS)
        self.assertEqual([(r["code"], r["address"]) for r in self.requests_of("host:pair")],
                         [("000000", address), (scenario.PAIRING_CODE, address)])
        self.assertIn("127.0.0.1:", page.text_of(page.find(css=".illustration")))
        self.shot("02-paired-by-code")
        page.click(css=".vqz-modal-frame button.close")
        wait_for(lambda: not page.exists(".vqz-modal-frame"), timeout=10, what="the modal to close")


if __name__ == "__main__":
    unittest.main()
