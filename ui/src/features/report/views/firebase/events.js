// The event record of the detail pane, and the three list modes.
import { ADDED_MEMBERS, appIdOf, eventsOf } from "./rows.js";
import { isPlainObject } from "../shared/decode.js";

const SCALARS = ["string_value", "int_value", "float_value", "double_value"];

export function scalarOf(parameter) {
  for (const key of SCALARS) {
    const value = parameter?.[key];
    if (value !== null && value !== undefined) return value;
  }
  return undefined;
}

// A parameter list as a map of name to value; items become lists of maps of their parameters.
export function parameterMap(list) {
  const map = {};
  if (!Array.isArray(list)) return map;
  for (const parameter of list) {
    if (!isPlainObject(parameter) || typeof parameter.name !== "string") continue;
    if (Array.isArray(parameter.items) && parameter.items.length) {
      map[parameter.name] = parameter.items.map((item) =>
        isPlainObject(item) && Array.isArray(item.parameters) ? parameterMap(item.parameters) : item,
      );
    } else {
      map[parameter.name] = scalarOf(parameter);
    }
  }
  return map;
}

export function parameterOf(event, name) {
  const found = Array.isArray(event?.parameters) ? event.parameters.find((p) => p?.name === name) : undefined;
  return found ? scalarOf(found) : undefined;
}

function sharedMembers(row) {
  const shared = {};
  for (const [key, value] of Object.entries(row)) if (!ADDED_MEMBERS.includes(key)) shared[key] = value;
  return shared;
}

export function eventRecord(row, event) {
  const eventParameters = parameterMap(event?.parameters);
  const shared = sharedMembers(row);
  return {
    event_name: event?.name,
    timestamp_millis: event?.timestamp_millis,
    previous_timestamp_millis: event?.previous_timestamp_millis,
    event_parameters: eventParameters,
    user_properties: parameterMap(row.user_properties),
    items: Array.isArray(eventParameters.items) ? eventParameters.items : [],
    audiences: row.audience_memberships,
    consent: {
      consent_signals: row.consent_signals,
      consent_diagnostics: row.consent_diagnostics,
      is_dma_region: row.is_dma_region,
      core_platform_services: row.core_platform_services,
    },
    shared,
    hitUrl: row.hitUrl,
    hitServerSide: row.hitServerSide,
    sgtm_diagnostics: row.sgtm_diagnostics,
    _raw: { event, bundle: shared },
  };
}

const entryFor = (row, batchIndex, eventIndex) => ({
  batchIndex,
  eventIndex,
  event: eventsOf(row)[eventIndex],
  appId: appIdOf(row),
  serverSide: row.hitServerSide === true,
  hitUrl: row.hitUrl,
});

// A row's flat entries are kept while the row stays at its place and its first number, so a new
// hit leaves every drawn entry the same object and only the new rows are drawn.
const flatEntryCache = new WeakMap();

function flatEntriesOf(row, batchIndex, firstNumber) {
  const keyed = row !== null && typeof row === "object";
  const cached = keyed ? flatEntryCache.get(row) : undefined;
  if (cached && cached.batchIndex === batchIndex && cached.firstNumber === firstNumber) return cached.entries;
  const entries = eventsOf(row).map((_, eventIndex) => ({ ...entryFor(row, batchIndex, eventIndex), number: firstNumber + eventIndex }));
  if (keyed) flatEntryCache.set(row, { batchIndex, firstNumber, entries });
  return entries;
}

// Flat: every event numbered from 0 in arrival order; newest at the top.
export function flatList(rows) {
  const list = [];
  rows.forEach((row, batchIndex) => {
    for (const entry of flatEntriesOf(row, batchIndex, list.length)) list.push(entry);
  });
  return list.reverse();
}

// Batch: one group per captured request (consecutive rows of one hit); newest group at the top.
export function batchGroups(rows) {
  const groups = [];
  rows.forEach((row, batchIndex) => {
    let group = groups[groups.length - 1];
    if (!group || group.hitIndex !== row._hitIndex) {
      group = { hitIndex: row._hitIndex, bundleCount: row._bundleCount, serverSide: row.hitServerSide === true, hitUrl: row.hitUrl, appId: appIdOf(row), eventCount: 0, bundles: [] };
      groups.push(group);
    }
    const events = eventsOf(row).map((_, eventIndex) => ({ ...entryFor(row, batchIndex, eventIndex), number: eventIndex }));
    group.bundles.push({ number: group.bundles.length + 1, events });
    group.eventCount += events.length;
  });
  return groups.reverse();
}

export const SCREEN_KEYS = {
  class: { key: "_sc", other: "_sn", missing: "No Screen Class" },
  name: { key: "_sn", other: "_sc", missing: "No Screen Name" },
};

// Screen: consecutive events (each bundle walked from its last event) with one screen value.
export function screenGroups(rows, by = "class") {
  const grouping = SCREEN_KEYS[by] ?? SCREEN_KEYS.class;
  const groups = [];
  rows.forEach((row, batchIndex) => {
    const events = eventsOf(row);
    for (let eventIndex = events.length - 1; eventIndex >= 0; eventIndex--) {
      const found = Array.isArray(events[eventIndex]?.parameters) ? events[eventIndex].parameters.find((p) => p?.name === grouping.key) : undefined;
      const screen = typeof found?.string_value === "string" ? found.string_value : grouping.missing;
      let group = groups[groups.length - 1];
      if (!group || group.screen !== screen) {
        group = { screen, entries: [] };
        groups.push(group);
      }
      group.entries.push(entryFor(row, batchIndex, eventIndex));
    }
  });
  for (const group of groups) {
    group.appIds = [...new Set(group.entries.map((e) => e.appId).filter((id) => id !== ""))];
    group.entries.forEach((entry, i) => {
      entry.number = group.entries.length - 1 - i;
    });
  }
  return groups.reverse();
}

// What a row shows after the arrow: for a screen_view, the screen class (or the other screen parameter).
export function screenArrow(event, otherKey = "_sc") {
  if (event?.name !== "_vs") return undefined;
  const value = parameterOf(event, otherKey);
  return value === undefined ? undefined : String(value);
}
