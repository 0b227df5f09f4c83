"""Tiny real APKs for tests, compiled by Debian's aapt against Android's framework resources.

The APK holds only the binary AndroidManifest.xml, which is all that package managers and manifest
readers look at; it is unsigned, which the fake phone does not check.
"""
import os
import shutil
import subprocess
from xml.sax.saxutils import quoteattr

FRAMEWORK_RES = "/usr/share/android-framework-res/framework-res.apk"
AAPT_TIMEOUT_SECONDS = 30


def aapt_missing() -> str | None:
    """Why no APK can be built here, or None."""
    if shutil.which("aapt") is None:
        return "Debian's aapt is not installed"
    if not os.path.exists(FRAMEWORK_RES):
        return f"{FRAMEWORK_RES} is missing (android-framework-res)"
    return None


def manifest_xml(package: str, version_code: int, version_name: str, meta_data: dict | None = None,
                 min_sdk: int = 24, target_sdk: int = 34) -> str:
    entries = "".join(f"\n        <meta-data android:name={quoteattr(name)} android:value={quoteattr(value)} />"
                      for name, value in (meta_data or {}).items())
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<manifest xmlns:android="http://schemas.android.com/apk/res/android"\n'
            f'    package={quoteattr(package)} android:versionCode="{version_code}"'
            f' android:versionName={quoteattr(version_name)}>\n'
            f'    <uses-sdk android:minSdkVersion="{min_sdk}" android:targetSdkVersion="{target_sdk}" />\n'
            f'    <application android:label="Sample">{entries}\n    </application>\n'
            '</manifest>\n')


def build_apk(folder: str, file_name: str, package: str, version_code: int, version_name: str,
              meta_data: dict | None = None) -> str:
    """Compiles the manifest into folder/file_name and answers the APK's path."""
    # aapt takes the manifest only under its own name.
    sources = os.path.join(folder, file_name + ".d")
    os.makedirs(sources, exist_ok=True)
    source = os.path.join(sources, "AndroidManifest.xml")
    with open(source, "w", encoding="utf-8") as out:
        out.write(manifest_xml(package, version_code, version_name, meta_data))
    apk = os.path.join(folder, file_name)
    result = subprocess.run(["aapt", "package", "-f", "-M", source, "-I", FRAMEWORK_RES, "-F", apk],
                            capture_output=True, text=True, errors="replace", timeout=AAPT_TIMEOUT_SECONDS)
    if result.returncode != 0:
        raise RuntimeError(f"aapt failed: {result.stderr.strip()}")
    return apk
