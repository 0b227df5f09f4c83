// Piano Analytics hits: query variables, body events, site and account.
import { decodeFormValue, isPlainObject, parseJson, queryPairs, shorten, urlParts } from "../shared/decode.js";

export function pianoBody(entry) {
  if (isPlainObject(entry?._payload)) return entry._payload;
  const parsed = parseJson(entry?.request?.postData?.text);
  return parsed === undefined ? null : parsed;
}

const cache = new WeakMap();

export function parsePianoHit(entry, index) {
  const cached = entry && typeof entry === "object" ? cache.get(entry) : undefined;
  if (cached && cached.index === index) return cached;
  const get = {};
  for (const pair of queryPairs(entry)) get[decodeFormValue(pair.name)] = decodeFormValue(pair.value);
  const post = pianoBody(entry);
  const events = isPlainObject(post) && Array.isArray(post.events) ? post.events : [];
  const names = events.map((e) => (isPlainObject(e) && e.name !== undefined && e.name !== null ? String(e.name) : ""));
  const bodySite = isPlainObject(post) && post.site !== undefined && post.site !== null ? String(post.site) : "";
  const hit = {
    raw: entry,
    index,
    host: urlParts(entry?.request?.url).host,
    payload: { get, post },
    events,
    accountId: get.idclient ?? "",
    site: get.s ?? bodySite,
    description: names.join(", "),
    tooltip: names.join("\n"),
  };
  if (entry && typeof entry === "object") cache.set(entry, hit);
  return hit;
}

export const shortSite = (site) => shorten(site, { over: 16, head: 6, tail: 6, marker: "[...]" });

export const siteTooltip = (hit) => `Site Id: ${hit.site || "—"}\nClient Id: ${hit.accountId || "—"}`;

// Follows the newest until the user picks one; then stays, falling back to the newest when beyond.
export function nextPianoSelection({ selected, pinned }, count) {
  if (count === 0) return { selected: null, pinned: false };
  if (pinned && selected !== null && selected < count) return { selected, pinned };
  return { selected: count - 1, pinned: false };
}

export function eventDataRows(event) {
  const data = isPlainObject(event) ? event.data : undefined;
  return isPlainObject(data) ? Object.entries(data).map(([key, value]) => ({ key, value })) : [];
}

export function hitDetailRows(hit) {
  const response = hit.raw?.response ?? {};
  const status = response.status ? `${response.status} ${response.statusText ?? ""}`.trim() : "";
  return [
    ["Method", hit.raw?.request?.method ?? ""],
    ["URL", hit.raw?.request?.url ?? ""],
    ["Status", status],
    ["Site id", hit.site],
    ["Client id", hit.accountId],
  ]
    .filter(([, value]) => value !== "" && value !== undefined && value !== null)
    .map(([key, value]) => ({ key, value }));
}
