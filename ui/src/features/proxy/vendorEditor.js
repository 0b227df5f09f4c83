// The vendor editor's working copy: switches change only the copy until Apply.
import { vendorInChannel } from "@/features/vendors/registry.js";

const emptyVendor = () => ({ enabled: false, customRules: [] });
const copyOf = (value) => JSON.parse(JSON.stringify(value ?? {}));

export const shownVendors = (registry, channel) => registry.filter((vendor) => vendorInChannel(vendor, channel));

export const workingCopy = (stored) => copyOf(stored);

export function toggleVendor(copy, key) {
  if (!copy[key]) copy[key] = emptyVendor();
  copy[key].enabled = !copy[key].enabled;
  return copy;
}

const isOn = (map, key) => map?.[key]?.enabled === true;

export function vendorGroups(shown, copy) {
  const enabled = shown.filter((v) => isOn(copy, v.key));
  const available = shown.filter((v) => !isOn(copy, v.key));
  return { enabled, available };
}

export const hasChanges = (shown, copy, stored) => shown.some((v) => isOn(copy, v.key) !== isOn(stored, v.key));

// The vendors map to save: the stored entries, with every shown vendor's switch from the copy.
export function appliedVendors(shown, copy, stored) {
  const next = copyOf(stored);
  for (const vendor of shown) {
    next[vendor.key] = { ...(next[vendor.key] ?? emptyVendor()), enabled: isOn(copy, vendor.key) };
  }
  return next;
}

export const PLATFORM_BADGES = [
  ["android", "Android"],
  ["ios", "iOS"],
];
export const platformBadges = (vendor) => PLATFORM_BADGES.filter(([key]) => vendor.platforms?.includes(key)).map(([, label]) => label);
