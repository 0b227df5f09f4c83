import { describe, expect, it } from "vitest";
import { UNKNOWN_INSTALL_ERROR, installErrorMessage } from "./installErrors.js";

describe("install errors in plain words", () => {
  it.each([
    ["adb: failed to install /l/a.apk: Failure [INSTALL_FAILED_USER_RESTRICTED: Install canceled by user]", 'Install was blocked on the device. Enable "Install via USB" in Developer Options and confirm the prompt on your phone.'],
    ["Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: Update version code 3 is older than current 120]", 'The APK is older than the installed version. Enable "Allow downgrade" to install it.'],
    ["install_failed_version_downgrade", 'The APK is older than the installed version. Enable "Allow downgrade" to install it.'],
    ["Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]", "Not enough storage on the device."],
    ["Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.example.shop signatures do not match previously installed version; ignoring!]", 'Signature mismatch with the installed app. Use "Clear app data" to reinstall it.'],
    ["Existing package signatures do not match newer version", 'Signature mismatch with the installed app. Use "Clear app data" to reinstall it.'],
    ["Failure [INSTALL_FAILED_NO_MATCHING_ABIS: Failed to extract native libraries, res=-113]", "The APK is not compatible with this device's CPU architecture."],
    ["Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES: No signature found in package of version 2 or newer]", "The APK file is invalid or corrupted."],
    ["Failure [INSTALL_FAILED_INVALID_APK: Split null was defined multiple times]", "The APK file is invalid or corrupted."],
    ["Failure [INSTALL_PARSE_FAILED_BAD_MANIFEST: Failed to parse /data/app/vmdl.tmp/base.apk]", "The APK file is invalid or corrupted."],
    ["INSTALL_BAD_MANIFEST", "The APK file is invalid or corrupted."],
    ["adb: no devices/emulators found", "No device connected."],
    ["adb: device 'R58M12ABCDE' not found", "No device connected."],
    ["Failure [INSTALL_FAILED_TEST_ONLY: installPackageLI]", UNKNOWN_INSTALL_ERROR],
    ["", UNKNOWN_INSTALL_ERROR],
  ])("%s", (error, message) => {
    expect(installErrorMessage(error)).toBe(message);
  });
});
