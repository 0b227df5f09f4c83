// Texts and the selection rule of the device list on the iOS device tools screen.

export const countText = (count, singular, plural) => `${count} ${count === 1 ? singular : plural}`;

export const deviceName = (device) => device?.name || "iOS device";

export function transportText(transport) {
  if (transport?.kind === "network") return "Wi-Fi";
  if (transport?.kind === "usb") return "USB";
  return transport?.description || "Unknown";
}

// "USB · iOS 17.5 · iPhone15,2"; the parts a device did not answer are left out.
export function deviceLine(device) {
  let line = transportText(device?.transport);
  if (device?.product_version) line += ` · iOS ${device.product_version}`;
  if (device?.product_type) line += ` · ${device.product_type}`;
  return line;
}

// After a scan: keep the selected device while it is still listed, else prefer one the host is
// paired with, since only those answer the tools.
export function selectionAfterScan(devices, selectedUdid) {
  if (selectedUdid != null && devices.some((device) => device.udid === selectedUdid)) return selectedUdid;
  return (devices.find((device) => device.paired === true) ?? devices[0])?.udid ?? null;
}
