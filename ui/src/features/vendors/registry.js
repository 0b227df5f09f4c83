// The vendors the program knows, sorted by position; one module per vendor.
import firebase from "./firebase.js";
import amplitude from "./amplitude.js";
import adobe from "./adobe.js";
import piano from "./piano.js";
import branch from "./branch.js";
import debug from "./debug.js";

export const vendorRegistry = [firebase, amplitude, adobe, piano, branch, debug].sort(
  (a, b) => a.position - b.position,
);

// A developer-only vendor is never offered; otherwise "beta" offers everything, "stable" only stable vendors.
export function vendorInChannel(vendor, channel) {
  if (vendor.dev) return false;
  return channel === "beta" || vendor.channel === "stable";
}

// The registry key for a detected vendor text, matched exactly against key or display name.
export function vendorKeyFor(vendorText, registry = vendorRegistry) {
  if (typeof vendorText !== "string" || vendorText === "") return null;
  const found = registry.find((v) => v.key === vendorText || v.name === vendorText);
  return found ? found.key : null;
}

export function vendorByKey(key, registry = vendorRegistry) {
  return registry.find((v) => v.key === key) ?? null;
}
