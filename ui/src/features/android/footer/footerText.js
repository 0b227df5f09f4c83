// The texts of the Android footer on the report screen.

export const connectionText = (transportId) => (transportId ? "ADB connected" : "ADB disconnected");

export const footerDeviceName = (device) => device?.model || "No Device";

// The lines of the "Current Device" popup, or null without a selected device.
export function currentDeviceLines(transportId, device) {
  if (!transportId) return null;
  const lines = [device?.model || "Unknown"];
  if (device?.serial) lines.push(device.serial);
  if (device?.androidVersion) lines.push(`Android ${device.androidVersion}`);
  if (device?.sdkVersion) lines.push(`API ${device.sdkVersion}`);
  return lines;
}
