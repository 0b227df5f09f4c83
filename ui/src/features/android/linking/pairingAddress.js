// adb's host:port text for an address found by discovery or typed by the user.

// An IPv6 address needs brackets before a port, or adb reads its last group as the port.
export function hostPort(address, port) {
  const host = String(address);
  const bracketed = host.includes(":") && !host.startsWith("[") ? `[${host}]` : host;
  return `${bracketed}:${port}`;
}

// The address and port of an mdns_device_found payload ([address, port, host]); null when the
// payload lacks either.
export function discoveredService(payload) {
  if (!Array.isArray(payload) || payload.length < 2) return null;
  return { address: String(payload[0]), port: String(payload[1]) };
}

const anyLineContains = (lines, needle) => (lines ?? []).some((line) => String(line).toLowerCase().includes(needle));

export const pairedSuccessfully = (lines) => anyLineContains(lines, "successfully paired");
export const connectedSuccessfully = (lines) => anyLineContains(lines, "connected to");
