// Reading captured text: query values, URLs, JSON bodies and times. Never throws on odd input.

// A form or query value: "+" is a space, percent-escapes are decoded; undecodable text stays as it was.
export function decodeFormValue(value) {
  if (value === undefined || value === null) return "";
  const text = String(value);
  try {
    return decodeURIComponent(text.replace(/\+/g, " "));
  } catch {
    return text;
  }
}

// Percent-escapes only ("+" stays); undecodable text stays as it was.
export function decodePercent(value) {
  if (value === undefined || value === null) return "";
  const text = String(value);
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// The entry's raw query pairs, without the empty pieces of "a=1&&b=2".
export function queryPairs(entry) {
  const list = entry?.request?.queryString;
  if (!Array.isArray(list)) return [];
  return list.filter((pair) => pair && (pair.name !== "" || pair.value !== ""));
}

// Host and path of a URL; both empty when it does not parse.
export function urlParts(url) {
  if (typeof url !== "string" || url === "") return { host: "", path: "" };
  try {
    const parsed = new URL(url);
    return { host: parsed.host, path: parsed.pathname };
  } catch {
    return { host: "", path: "" };
  }
}

// JSON text to a value; undefined when the text is empty or does not parse.
export function parseJson(text) {
  if (typeof text !== "string" || text.trim() === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export const isPlainObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

const pad = (n, width = 2) => String(n).padStart(width, "0");

// Local time with milliseconds, or the raw text when it is not a time.
export function localTimeWithMs(text) {
  if (typeof text !== "string" || text === "") return "";
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`;
}

// Local date and time, or the raw text when it is not a time.
export function localDateTime(text) {
  if (typeof text !== "string" || text === "") return "";
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return date.toLocaleString();
}

// Shortens a long text to its head, a marker and its tail.
export function shorten(text, { over, head, tail, marker = "…" }) {
  const value = String(text ?? "");
  if (value.length <= over) return value;
  return `${value.slice(0, head)}${marker}${value.slice(value.length - tail)}`;
}

// Header or query rows as {key, value} for key-value tables.
export const pairRows = (list) => (Array.isArray(list) ? list.map((p) => ({ key: p?.name ?? "", value: p?.value ?? "" })) : []);

// Parses each hit once: results are kept per hit object for as long as the hit lives.
export function memoPerHit(parse) {
  const cache = new WeakMap();
  return (hit, ...rest) => {
    if (hit === null || typeof hit !== "object") return parse(hit, ...rest);
    if (rest.length === 0 && cache.has(hit)) return cache.get(hit);
    const result = parse(hit, ...rest);
    if (rest.length === 0) cache.set(hit, result);
    return result;
  };
}

export const countLabel = (count, one = "event", many = "events") => `${count} ${count === 1 ? one : many}`;
