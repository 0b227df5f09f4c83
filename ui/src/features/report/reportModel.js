// Pure parts of the report screen: configuration, tabs, platform gate and the view lookup.
import { vendorRegistry } from "@/features/vendors/registry.js";

export function reportConfig({ uiLayout, vendors, debuggingMethod }) {
  return {
    layout: "single",
    rounded: uiLayout === "rounded",
    vendors: vendors ?? {},
    platform: debuggingMethod === "adb" ? "android" : "ios",
  };
}

// The settings' vendors reduced to what a page keeps.
export function pageVendors(vendors) {
  const out = {};
  for (const [key, record] of Object.entries(vendors ?? {})) out[key] = { enabled: record?.enabled, position: record?.position };
  return out;
}

export const needsVendors = (page) => !page.vendors || Object.keys(page.vendors).length === 0;

// Enabled vendors of a page, by registry position; keys unknown to the registry go last.
export function pageTabs(page, registry = vendorRegistry) {
  const position = (key) => registry.find((v) => v.key === key)?.position ?? Number.POSITIVE_INFINITY;
  return Object.entries(page?.vendors ?? {})
    .filter(([, record]) => record?.enabled === true)
    .map(([key]) => key)
    .sort((a, b) => position(a) - position(b))
    .map((key) => ({ label: key, value: key, icon: registry.find((v) => v.key === key)?.icon ?? null }));
}

export const platformName = (platform) => (platform === "ios" ? "iOS" : `${platform.charAt(0).toUpperCase()}${platform.slice(1)}`);

// The text shown when a vendor's view is not offered on the report's platform, else "".
export function unavailableText(vendor, platform) {
  if (!platform || !vendor || vendor.platforms?.includes(platform)) return "";
  return `${vendor.name} isn't available on ${platformName(platform)}.`;
}

export const capturedDataText = (entry) => JSON.stringify(entry?.data ?? {}, null, 2);

const VIEW_LOADERS = {
  adobe: () => import("./views/adobe/AdobeView.vue"),
  amplitude: () => import("./views/amplitude/AmplitudeView.vue"),
  debug: () => import("./views/debug/DebugView.vue"),
  piano: () => import("./views/piano/PianoView.vue"),
  firebase: () => import("./views/firebase/FirebaseView.vue"),
};

// Loads a vendor's own view once; remembers too that a key has none (null).
export function createViewLookup(loaders = VIEW_LOADERS) {
  const cache = new Map();
  return (key) => {
    if (!cache.has(key)) {
      const loader = Object.hasOwn(loaders, key) ? loaders[key] : null;
      cache.set(key, loader ? loader().then((module) => module.default ?? module) : Promise.resolve(null));
    }
    return cache.get(key);
  };
}

export const lookupVendorView = createViewLookup();
