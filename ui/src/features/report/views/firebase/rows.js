// Firebase hits as bundle rows, the filter over them, and the selection rules.
import { isPlainObject, memoPerHit, parseJson, shorten, urlParts } from "../shared/decode.js";
import { makeMatcher } from "../shared/safeMatch.js";

// The decoded batch of one hit: the JSON in the body text; a batch whose bytes happened to be
// text carries the raw body there, so the parsed payload is used when the text holds no bundles.
export const bundlesOfHit = memoPerHit((hit) => {
  const parsed = parseJson(hit?.request?.postData?.text);
  if (isPlainObject(parsed) && Array.isArray(parsed.bundles) && parsed.bundles.length) return parsed.bundles;
  const payload = hit?._payload;
  if (isPlainObject(payload) && Array.isArray(payload.bundles) && payload.bundles.length) return payload.bundles;
  return [];
});

export const ADDED_MEMBERS = ["hitUrl", "hitServerSide", "sgtm_diagnostics", "_hitIndex", "_bundleIndex", "_bundleCount"];

function rowsOfHit(hit, hitIndex) {
  const bundles = bundlesOfHit(hit);
  return bundles.map((bundle, bundleIndex) => ({
    ...(isPlainObject(bundle) ? bundle : {}),
    hitUrl: typeof hit?.request?.url === "string" ? hit.request.url : "",
    hitServerSide: hit?._detection?.serverSide,
    sgtm_diagnostics: Array.isArray(hit?.sgtm_diagnostics) ? hit.sgtm_diagnostics : [],
    _hitIndex: hitIndex,
    _bundleIndex: bundleIndex,
    _bundleCount: bundles.length,
  }));
}

// Rows are kept per hit and position, so a new hit costs only its own rows.
const rowCache = new WeakMap();

export function bundleRows(hits) {
  const rows = [];
  (hits ?? []).forEach((hit, hitIndex) => {
    const keyed = hit !== null && typeof hit === "object";
    let cached = keyed ? rowCache.get(hit) : undefined;
    if (!cached || cached.hitIndex !== hitIndex) {
      cached = { hitIndex, rows: rowsOfHit(hit, hitIndex) };
      if (keyed) rowCache.set(hit, cached);
    }
    for (const row of cached.rows) rows.push(row);
  });
  return rows;
}

export const eventsOf = (row) => (Array.isArray(row?.events) ? row.events : []);
export const appIdOf = (row) => (row?.app_id === undefined || row?.app_id === null ? "" : String(row.app_id));

// Splits the filter text into app, event and free patterns.
export function parseFilter(text) {
  const filter = { app: [], event: [], free: [] };
  for (const word of String(text ?? "").split(/\s+/)) {
    if (word === "") continue;
    const prefixed = /^(app|event):(.*)$/is.exec(word);
    if (prefixed) {
      if (prefixed[2] !== "") filter[prefixed[1].toLowerCase()].push(prefixed[2]);
      continue;
    }
    filter.free.push(word);
  }
  return filter;
}

export function filterRows(rows, text) {
  const patterns = parseFilter(text);
  if (!patterns.app.length && !patterns.event.length && !patterns.free.length) return rows;
  const app = patterns.app.map(makeMatcher);
  const event = patterns.event.map(makeMatcher);
  const free = patterns.free.map(makeMatcher);
  const out = [];
  for (const row of rows) {
    const appId = appIdOf(row);
    if (!app.every((test) => test(appId))) continue;
    const events = eventsOf(row).filter((ev) => {
      const name = typeof ev?.name === "string" ? ev.name : "";
      return event.every((test) => test(name)) && free.every((test) => test(name) || test(appId));
    });
    if (events.length) out.push({ ...row, events });
  }
  return out;
}

export function isValidSelection(rows, selection) {
  if (!selection) return false;
  const row = rows[selection.batchIndex];
  return row !== undefined && selection.eventIndex >= 0 && selection.eventIndex < eventsOf(row).length;
}

// Keeps a selection that still points at an event; else the first event of the last row.
export function reconcileSelection(rows, selection) {
  if (!rows.length) return null;
  if (isValidSelection(rows, selection)) return selection;
  return { batchIndex: rows.length - 1, eventIndex: 0 };
}

export const shortAppId = (appId) => shorten(appId, { over: 20, head: 10, tail: 9 });

export function serverHost(url) {
  return urlParts(url).host || url;
}
