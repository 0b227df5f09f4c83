// Defaults of the settings record and the type check of values read back from storage.
import { isPlainObject } from "./merge.js";

export const SETTINGS_KEYS = ["ui", "vendors", "safeMode", "debugMode", "bypass", "hasSeenOnboarding"];

export function settingsDefaults() {
  return {
    ui: { theme: "vqz-light", layout: "rounded", zoom: 100 },
    vendors: {},
    safeMode: true,
    debugMode: false,
    bypass: false,
    hasSeenOnboarding: false,
  };
}

function checkUi(value) {
  if (!isPlainObject(value)) return undefined;
  const ui = {};
  if (typeof value.theme === "string") ui.theme = value.theme;
  if (typeof value.layout === "string") ui.layout = value.layout;
  if (Number.isFinite(value.zoom) && value.zoom >= 75 && value.zoom <= 125) ui.zoom = value.zoom;
  return ui;
}

function checkCustomRule(rule) {
  return isPlainObject(rule) && typeof rule.id === "string" && isPlainObject(rule.match);
}

function checkVendor(value) {
  if (!isPlainObject(value)) return undefined;
  const record = { enabled: value.enabled === true };
  if (Array.isArray(value.customRules)) record.customRules = value.customRules.filter(checkCustomRule);
  if (Number.isInteger(value.position) && value.position >= 0) record.position = value.position;
  return record;
}

function checkVendors(value) {
  if (!isPlainObject(value)) return undefined;
  const vendors = {};
  for (const [key, record] of Object.entries(value)) {
    const checked = checkVendor(record);
    if (checked !== undefined) vendors[key] = checked;
  }
  return vendors;
}

const checkBool = (value) => (typeof value === "boolean" ? value : undefined);

const CHECKS = {
  ui: checkUi,
  vendors: checkVendors,
  safeMode: checkBool,
  debugMode: checkBool,
  bypass: checkBool,
  hasSeenOnboarding: checkBool,
};

// The members of a stored record that are settings keys with usable values; wrong types are
// left out (so the default stays) or, inside vendors and ui, narrowed to what is usable.
export function checkStoredSettings(record) {
  const checked = {};
  const rejected = [];
  if (!isPlainObject(record)) return { checked, rejected };
  for (const key of SETTINGS_KEYS) {
    if (!(key in record)) continue;
    const value = CHECKS[key](record[key]);
    if (value === undefined) rejected.push(key);
    else checked[key] = value;
  }
  return { checked, rejected };
}
