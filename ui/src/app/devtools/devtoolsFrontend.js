// The address of the DevTools front end that pages are inspected in: the one bundled with the
// program unless the setting names another (an http or https address of a front end that takes the
// page's WebSocket address in its "ws" parameter).
//
// The setting lives in the local storage of the app's origin, where devtools.html (a static page of
// the same origin) reads it too: that page loads only the front end's origin.

export const BUNDLED_DEVTOOLS_FRONTEND = "tessavo://devtools/inspector.html";
export const DEVTOOLS_FRONTEND_SETTING = "tessavo.devtoolsFrontendUrl";

function defaultStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null; // storage refused to this page
  }
}

// The setting's value when it is a usable front-end address, else null.
export function customFrontendAddress(value) {
  if (typeof value !== "string" || value.trim() === "") return null;
  let url;
  try {
    url = new URL(value.trim());
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  return url.href;
}

function readSetting(storage) {
  try {
    return storage?.getItem(DEVTOOLS_FRONTEND_SETTING) ?? null;
  } catch {
    return null;
  }
}

export function devtoolsFrontendAddress(storage = defaultStorage()) {
  return customFrontendAddress(readSetting(storage)) ?? BUNDLED_DEVTOOLS_FRONTEND;
}

// Stores another front end's address; null or "" goes back to the bundled one. Throws on an address
// that is not http(s), so a typo never silently falls back.
export function setDevtoolsFrontendAddress(address, storage = defaultStorage()) {
  if (address == null || address === "") {
    storage?.removeItem(DEVTOOLS_FRONTEND_SETTING);
    return BUNDLED_DEVTOOLS_FRONTEND;
  }
  const usable = customFrontendAddress(address);
  if (!usable) throw new Error(`not an http(s) DevTools front-end address: ${address}`);
  if (!storage) throw new Error("no storage for the DevTools front-end setting");
  storage.setItem(DEVTOOLS_FRONTEND_SETTING, usable);
  return usable;
}

