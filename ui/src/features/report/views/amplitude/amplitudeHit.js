// Amplitude HTTP API uploads: payload from the body or the query, events, keys and filters.
import { decodePercent, isPlainObject, memoPerHit, parseJson, queryPairs, shorten, urlParts } from "../shared/decode.js";

export const AMPLITUDE_NAMES = {
  event_type: "Event Type", time: "Timestamp", event_id: "Event ID",
  insert_id: "Insert ID", session_id: "Session ID", user_id: "User ID",
  device_id: "Device ID", user_properties: "User Properties", event_properties: "Event Properties",
  groups: "Groups", group_properties: "Group Properties", ingestion_metadata: "Ingestion Metadata",
  plan: "Plan", app_version: "App Version", platform: "Platform",
  os_name: "OS Name", os_version: "OS Version", device_brand: "Device Brand",
  device_manufacturer: "Device Manufacturer", device_model: "Device Model", carrier: "Carrier",
  country: "Country", region: "Region", city: "City",
  dma: "DMA", language: "Language", ip: "IP Address",
  library: "Library", price: "Price", quantity: "Quantity",
  revenue: "Revenue", productId: "Product ID", revenueType: "Revenue Type",
  location_lat: "Latitude", location_lng: "Longitude", api_key: "API Key",
  events: "Events", options: "Options", client_upload_time: "Client Upload Time",
  request_metadata: "Request Metadata", branch: "Branch", source: "Source",
  version: "Version", versionId: "Version ID", source_name: "Source Name",
  source_version: "Source Version",
};

export const readableAmplitudeName = (name) => (Object.hasOwn(AMPLITUDE_NAMES, name) ? AMPLITUDE_NAMES[name] : name);

export function amplitudePayload(entry) {
  const text = entry?.request?.postData?.text;
  if (typeof text === "string" && text !== "") {
    const parsed = parseJson(text);
    return parsed === undefined ? {} : parsed;
  }
  const payload = {};
  for (const pair of queryPairs(entry)) payload[decodePercent(pair.name)] = decodePercent(pair.value);
  return payload;
}

export const parseAmplitudeHit = memoPerHit((entry) => {
  const payload = amplitudePayload(entry);
  const object = isPlainObject(payload) ? payload : {};
  return {
    raw: entry,
    host: urlParts(entry?.request?.url).host,
    payload,
    apiKey: typeof object.api_key === "string" ? object.api_key : object.api_key === undefined || object.api_key === null ? "" : String(object.api_key),
    events: Array.isArray(object.events) ? object.events : [],
  };
});

export const shortKey = (key) => shorten(key, { over: 15, head: 8, tail: 6 });

export function projectButtonLabel(chosen) {
  if (!chosen.length) return "All";
  if (chosen.length === 1) return shortKey(chosen[0]);
  return `${chosen.length} selected`;
}

export const distinctKeys = (hits) => [...new Set(hits.map((h) => h.apiKey))];

export const eventTypeOf = (event) => (typeof event?.event_type === "string" && event.event_type !== "" ? event.event_type : "");

// The hits and events the toolbar leaves; each kept event remembers its index in its hit.
export function visibleHits(hits, { chosenKeys = [], filter = "" } = {}) {
  const needle = filter.toLowerCase();
  const out = [];
  hits.forEach((hit, hitIndex) => {
    if (chosenKeys.length && !chosenKeys.includes(hit.apiKey)) return;
    const events = hit.events
      .map((event, eventIndex) => ({ event, eventIndex }))
      .filter(({ event }) => needle === "" || eventTypeOf(event).toLowerCase().includes(needle));
    if (needle !== "" && !events.length) return;
    out.push({ hit, hitIndex, events });
  });
  return out;
}

// Grouped: newest hit first, its events newest first. Flat: all events, newest first.
export function groupedList(visible) {
  return [...visible].reverse().map((group) => ({ ...group, events: [...group.events].reverse() }));
}

export function flatEvents(visible) {
  const list = [];
  for (const group of visible) {
    for (const { event, eventIndex } of group.events) {
      list.push({ hit: group.hit, hitIndex: group.hitIndex, event, eventIndex, number: event?.event_id ?? eventIndex });
    }
  }
  return list.reverse();
}

export { countLabel } from "../shared/decode.js";

export function chartUrl(eventType) {
  return `https://app.amplitude.com/analytics/chart/new?event=${encodeURIComponent(eventType)}`;
}

// When the list grows while nothing is selected, the newest hit and its first event are chosen;
// an emptied list forgets the selection.
export function nextAmplitudeSelection(selection, count) {
  if (count === 0) return null;
  if (selection) return selection;
  return { hitIndex: count - 1, eventIndex: 0 };
}

const CORE_EXCLUDED = ["event_properties", "user_properties", "groups", "group_properties", "ingestion_metadata", "plan", "api_properties"];
const rowsOf = (value) => (isPlainObject(value) ? Object.entries(value).map(([key, v]) => ({ key, value: v })) : []);

export function eventSections(event) {
  const core = isPlainObject(event) ? Object.entries(event).filter(([key]) => !CORE_EXCLUDED.includes(key)).map(([key, value]) => ({ key, value })) : [];
  return [
    { title: "Event Core Data", rows: core },
    { title: "Event Properties", rows: rowsOf(event?.event_properties) },
    { title: "User Properties", rows: rowsOf(event?.user_properties) },
    { title: "Groups", rows: rowsOf(event?.groups) },
    { title: "Group Properties", rows: rowsOf(event?.group_properties) },
    { title: "API Properties", rows: rowsOf(event?.api_properties) },
    { title: "Ingestion Metadata", rows: rowsOf(event?.ingestion_metadata) },
    { title: "Plan", rows: rowsOf(event?.plan) },
  ];
}
