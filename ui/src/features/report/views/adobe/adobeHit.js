// One Adobe Analytics request as a hit: report suite, SDK, variables, title and categories.
import { decodeFormValue, isPlainObject, memoPerHit, queryPairs, urlParts } from "../shared/decode.js";
import { categoryOf, CUSTOM_CATEGORIES, DISPLAY_CATEGORIES, trailingNumber } from "./names.js";

const MAX_FLATTEN_DEPTH = 32;

export function pathIds(url) {
  const pieces = urlParts(url).path.split("/").filter((p) => p !== "");
  const at = pieces.indexOf("ss");
  if (at === -1) return { rsid: "", sdk: "", hitId: "" };
  return { rsid: pieces[at + 1] ?? "", sdk: pieces[at + 3] ?? "", hitId: pieces[at + 4] ?? "" };
}

// Nested members joined by ".", list elements as name[index], scalars as decoded text.
export function flattenPayload(value, prefix = "", out = {}, depth = 0) {
  if (depth > MAX_FLATTEN_DEPTH) return out;
  if (Array.isArray(value)) {
    value.forEach((item, i) => flattenPayload(item, `${prefix}[${i}]`, out, depth + 1));
  } else if (isPlainObject(value)) {
    for (const [key, member] of Object.entries(value)) flattenPayload(member, prefix ? `${prefix}.${key}` : key, out, depth + 1);
  } else if (prefix !== "") {
    out[prefix] = value === null || value === undefined ? "" : decodeFormValue(String(value));
  }
  return out;
}

export function formVariables(text) {
  const out = {};
  if (typeof text !== "string") return out;
  for (const piece of text.split("&")) {
    if (piece === "") continue;
    const at = piece.indexOf("=");
    const name = decodeFormValue(at === -1 ? piece : piece.slice(0, at));
    out[name] = at === -1 ? "" : decodeFormValue(piece.slice(at + 1));
  }
  return out;
}

export const parseAdobeHit = memoPerHit((entry) => {
  const url = typeof entry?.request?.url === "string" ? entry.request.url : "";
  const params = {};
  for (const pair of queryPairs(entry)) params[decodeFormValue(pair.name)] = decodeFormValue(pair.value);
  const body = isPlainObject(entry?._payload) ? flattenPayload(entry._payload) : formVariables(entry?.request?.postData?.text);
  Object.assign(params, body);
  for (const name of Object.keys(params)) {
    if (params[name] === "" && (name.startsWith(".") || name.endsWith("."))) delete params[name];
  }
  return {
    raw: entry,
    ...pathIds(url),
    params,
    pageName: params.pageName || params.gn || "",
    events: params.events ?? "",
    linkType: params.pe ?? "",
    linkName: params.pev2 || params.pev1 || "",
    url,
    timestamp: entry?.startedDateTime ?? "",
  };
});

const LINK_TYPES = { lnk_o: "Custom Link", lnk_d: "Download", lnk_e: "Exit" };

export function hitTitle(hit) {
  if (hit.linkType) {
    const type = LINK_TYPES[hit.linkType] ?? hit.linkType;
    return hit.linkName ? `${type} — ${hit.linkName}` : type;
  }
  return hit.pageName || "Page View";
}

// The events variable and the other events-category variables as chips.
export function eventChips(params) {
  const chips = [];
  for (const [name, value] of Object.entries(params)) {
    if (categoryOf(name) !== "events") continue;
    if (name !== "events") {
      chips.push({ name, value });
      continue;
    }
    for (const item of String(value).split(",")) {
      const text = item.trim();
      if (text === "") continue;
      const at = text.indexOf("=");
      chips.push(at === -1 ? { name: text } : { name: text.slice(0, at), value: text.slice(at + 1) });
    }
  }
  return chips;
}

const REFERENCE = /^D=(.+)$/;

// A "D=name" value shows the referenced value (one further hop), with the name as a badge.
export function resolveValue(params, value) {
  const m = REFERENCE.exec(String(value));
  if (!m) return { value };
  const name = m[1];
  if (!Object.hasOwn(params, name)) return { value, copiedFrom: name };
  const target = params[name];
  const second = REFERENCE.exec(String(target));
  if (!second) return { value: target, copiedFrom: name };
  return { value: Object.hasOwn(params, second[1]) ? params[second[1]] : target, copiedFrom: name };
}

// Variables sorted into categories; custom categories ordered by their number.
export function categorize(hit) {
  const groups = {};
  for (const category of [...CUSTOM_CATEGORIES, ...DISPLAY_CATEGORIES]) groups[category] = [];
  for (const [name, value] of Object.entries(hit.params)) {
    const category = categoryOf(name);
    if (category === "events") continue;
    groups[category].push({ key: name, ...resolveValue(hit.params, value) });
  }
  for (const category of CUSTOM_CATEGORIES) groups[category].sort((a, b) => trailingNumber(a.key) - trailingNumber(b.key));
  const rawText = hit.raw?.request?.postData?.text;
  if (hit.url) groups.Raw.push({ key: "URL", value: hit.url });
  if (typeof rawText === "string" && rawText !== "") groups.Raw.push({ key: "Body", value: rawText });
  if (Object.keys(hit.params).length) groups.Raw.push({ key: "Parsed Payload", value: JSON.stringify(hit.params, null, 2) });
  return groups;
}

// Selection is an index into the newest-first list and keeps its place from the top.
export function nextListSelection(selected, previousCount, count) {
  if (count === 0) return null;
  if (previousCount === 0 && count > 0) return 0;
  if (selected === null || selected === undefined) return null;
  if (selected >= count) return 0;
  return selected;
}
