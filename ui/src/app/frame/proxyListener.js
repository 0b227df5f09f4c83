// Routes every captured entry into the report under the vendor its detection names.
import * as bridge from "@/app/platform/bridge.js";
import { useSettingsStore } from "@/app/stores/settings.js";
import { vendorKeyFor } from "@/features/vendors/registry.js";
import { addHit } from "@/features/report/pages.js";

let unlisten = null;

export function handleProxyEntry(entry) {
  const settings = useSettingsStore();
  const vendor = entry?._detection?.vendor;
  if (settings.debugMode) {
    console.log("[proxy hit]", vendor || "—", entry?.request?.method, entry?.request?.url, entry?._payload ?? "(not decoded)", entry);
  }
  const key = vendorKeyFor(vendor);
  if (key) addHit(key, entry);
}

// Entries that arrive back to back are filed together: the report then draws once per burst instead
// of once per entry, so a fast capture does not queue up behind the drawing.
const pending = [];
let flushTimer = null;

export function flushProxyEntries() {
  clearTimeout(flushTimer);
  flushTimer = null;
  for (const entry of pending.splice(0)) handleProxyEntry(entry);
}

function queueProxyEntry(entry) {
  pending.push(entry);
  if (flushTimer === null) flushTimer = setTimeout(flushProxyEntries, 0);
}

export async function listenProxyRequests() {
  if (unlisten) {
    const previous = unlisten;
    unlisten = null;
    await previous();
  }
  unlisten = await bridge.listen("proxy-request", (event) => queueProxyEntry(event.payload));
  return unlisten;
}
