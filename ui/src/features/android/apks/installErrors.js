// adb's install failures in plain words.
const INSTALL_ERRORS = [
  [/INSTALL_FAILED_USER_RESTRICTED/i, 'Install was blocked on the device. Enable "Install via USB" in Developer Options and confirm the prompt on your phone.'],
  [/INSTALL_FAILED_VERSION_DOWNGRADE/i, 'The APK is older than the installed version. Enable "Allow downgrade" to install it.'],
  [/INSTALL_FAILED_INSUFFICIENT_STORAGE/i, "Not enough storage on the device."],
  [/INSTALL_FAILED_UPDATE_INCOMPATIBLE|signatures do not match/i, 'Signature mismatch with the installed app. Use "Clear app data" to reinstall it.'],
  [/INSTALL_FAILED_NO_MATCHING_ABIS/i, "The APK is not compatible with this device's CPU architecture."],
  [/INSTALL_(?:PARSE_)?(?:FAILED_)?(?:INVALID_APK|NO_CERTIFICATES|BAD_MANIFEST)/i, "The APK file is invalid or corrupted."],
  [/no devices\/emulators found|device.*not found/i, "No device connected."],
];

export const UNKNOWN_INSTALL_ERROR = "The APK could not be installed. Please try again.";

export function installErrorMessage(error) {
  const text = String(error ?? "");
  return INSTALL_ERRORS.find(([pattern]) => pattern.test(text))?.[1] ?? UNKNOWN_INSTALL_ERROR;
}
