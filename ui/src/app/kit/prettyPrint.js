// Text forms used by the JSON viewer: raw text, previews and value kinds.
export function valueKind(value) {
  if (value === null) return "null";
  if (value === undefined) return "undefined";
  if (Array.isArray(value)) return "array";
  if (value instanceof Date) return "string";
  if (typeof value === "object") return value.__qimt_type === "function" ? "function" : "object";
  if (typeof value === "string") return "string";
  if (typeof value === "number") return "number";
  if (typeof value === "boolean") return "boolean";
  return "string";
}

function inlineRaw(value) {
  if (value === undefined) return "undefined";
  if (Array.isArray(value)) return value.length ? `[${value.map(inlineRaw).join(", ")}]` : "[]";
  if (value !== null && typeof value === "object") return rawText(value, 0);
  return JSON.stringify(value);
}

export function rawText(value, depth = 0) {
  if (value === undefined) return "undefined";
  if (Array.isArray(value)) return inlineRaw(value);
  if (value === null || typeof value !== "object") return JSON.stringify(value);
  const entries = Object.entries(value);
  if (!entries.length) return "{}";
  const indent = "\t".repeat(depth + 1);
  const lines = entries.map(([key, member]) => {
    const text = member !== null && typeof member === "object" && !Array.isArray(member) ? rawText(member, depth + 1) : inlineRaw(member);
    return `${indent}${JSON.stringify(key)}: ${text}`;
  });
  return `{\n${lines.join(",\n")}\n${"\t".repeat(depth)}}`;
}

export function previewOf(value) {
  switch (valueKind(value)) {
    case "string": {
      const text = String(value instanceof Date ? value.toISOString() : value);
      return JSON.stringify(text.length > 40 ? `${text.slice(0, 40)}…` : text);
    }
    case "array":
      return value.length ? `Array(${value.length})` : "[]";
    case "object":
      return "{…}";
    case "function":
      return functionLabel(value);
    default:
      return String(value);
  }
}

export function functionLabel(fn) {
  const source = String(fn.source ?? "");
  const params = /\(([^)]*)\)/.exec(source)?.[1] ?? "";
  return `function ${fn.name ?? ""}(${params})`;
}

export function collapsedSummary(value) {
  const kind = valueKind(value);
  if (kind === "array") {
    if (!value.length) return "[]";
    if (value.length <= 5) return `[${value.map(previewOf).join(", ")}]`;
    return `(${value.length}) […]`;
  }
  if (kind === "object") {
    const entries = Object.entries(value);
    if (!entries.length) return "{}";
    const shown = entries.slice(0, 3).map(([k, v]) => `${k}: ${previewOf(v)}`).join(", ");
    return `{${shown}${entries.length > 3 ? ", …" : ""}}`;
  }
  return previewOf(value);
}

export function copyText(value) {
  const kind = valueKind(value);
  if (kind === "function") return String(value.source ?? "");
  if (kind === "object" || kind === "array") return JSON.stringify(value, null, 2);
  if (value === undefined) return "";
  return String(value);
}

const escapeHtml = (t) => t.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

// Colours the raw text; the text is escaped before any markup is added.
export function highlightRaw(text) {
  return escapeHtml(text).replace(
    /("(?:\\.|[^"\\])*")(\s*:)?|\b(true|false)\b|\b(null|undefined)\b|(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)/g,
    (match, str, colon, bool, nil, num) => {
      if (str) return colon ? `<span class="k">${str}</span>${colon}` : `<span class="s">${str}</span>`;
      if (bool) return `<span class="b">${bool}</span>`;
      if (nil) return `<span class="n">${nil}</span>`;
      if (num) return `<span class="d">${num}</span>`;
      return match;
    },
  );
}
