// The key-value table's default text for a value.
export function formatValue(value) {
  if (value === null || value === undefined) return "";
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

// A longer value shows cut to this many characters, so one huge value cannot hold up the drawing of
// its table; the whole value is shown or copied on request.
export const VALUE_PREVIEW_CHARS = 2000;

/** The first `limit` characters of a longer text (never half a surrogate pair); null for a text that fits. */
export function cutText(text, limit = VALUE_PREVIEW_CHARS) {
  if (text.length <= limit) return null;
  const last = text.charCodeAt(limit - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit);
}
