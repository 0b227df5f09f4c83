// The address and port a phone must use as its Wi-Fi proxy.
export const isRunning = (port) => port !== -1;

export const defaultInterface = (interfaces) => (Array.isArray(interfaces) ? interfaces.find((i) => i?.is_default === true) ?? null : null);

export function endpointAddress(iface) {
  const address = iface?.ipv4 || iface?.ipv6 || "";
  return address.includes(":") ? `[${address}]` : address;
}

export function endpointView(interfaces, port) {
  const iface = defaultInterface(interfaces);
  const address = endpointAddress(iface);
  const running = isRunning(port);
  return {
    address,
    portText: running ? String(port) : "—",
    copyText: address === "" ? "" : `${address}:${running ? port : ""}`,
    ipv6Line: iface?.ipv4 && iface?.ipv6 ? iface.ipv6 : "",
    running,
  };
}

// The server shown in the simulated proxy screen of the setup guide.
export const guideServer = (interfaces) => defaultInterface(interfaces)?.ipv4 || "0.0.0.0";

export const REFRESH_TOAST_FLOOR_MS = 700;
