// The Permissions tab's rows: short names, categories, granted ones first.
const SHORT_PREFIXES = [
  [/^android\.permission\./i, ""],
  [/^com\.google\.android\.gms\.permission\./i, "GMS."],
  [/^com\.google\.android\.finsky\.permission\./i, "FINSKY."],
  [/^com\.google\.android\.c2dm\.permission\./i, "C2DM."],
  [/^com\.google\.android\.providers\.gsf\.permission\./i, "GSF."],
];

export function shortPermissionName(full) {
  const rule = SHORT_PREFIXES.find(([prefix]) => prefix.test(full));
  return rule ? full.replace(rule[0], rule[1]) : full;
}

const CATEGORIES = [
  [["camera"], "Camera"],
  [["location", "gps"], "Location"],
  [["storage", "read_external", "write_external", "manage_external"], "Storage"],
  [["internet", "network", "wifi", "connectivity"], "Network"],
  [["phone", "call", "dial"], "Phone"],
  [["sms", "mms"], "Messaging"],
  [["contacts", "address"], "Contacts"],
  [["microphone", "record_audio"], "Microphone"],
  [["bluetooth"], "Bluetooth"],
  [["notification", "alarm"], "Notifications"],
  [["billing", "purchase"], "Billing"],
  [["boot", "wake", "battery", "power"], "System"],
  [["vibrate", "sensor", "biometric", "fingerprint"], "Hardware"],
  [["ad_id", "advertising"], "Advertising"],
];

export function permissionCategory(full) {
  const lower = full.toLowerCase();
  return CATEGORIES.find(([words]) => words.some((w) => lower.includes(w)))?.[1] ?? "Other";
}

// Requested and granted permissions, each once, granted first, then by short name.
export function permissionRows({ permissions = [], grantedPermissions = [] }) {
  const granted = new Set(grantedPermissions);
  const names = [...new Set([...permissions, ...grantedPermissions])];
  return names
    .map((full) => ({ full, short: shortPermissionName(full), granted: granted.has(full), category: permissionCategory(full) }))
    .sort((a, b) => Number(b.granted) - Number(a.granted) || a.short.localeCompare(b.short));
}

export function filterPermissionRows(rows, filter) {
  const needle = String(filter ?? "").toLowerCase();
  if (!needle) return rows;
  return rows.filter((row) => [row.full, row.short, row.category].some((text) => text.toLowerCase().includes(needle)));
}
