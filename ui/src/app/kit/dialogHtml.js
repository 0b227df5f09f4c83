// The dialog's markup filter: a few formatting tags pass, every other tag is shown as text.
const ALLOWED = new Set(["br", "b", "i", "p", "em", "strong", "small", "span", "div", "table", "tr", "td", "th"]);
const TAG = /<[^>]*>/g;
const TAG_SHAPE = /^<\s*(\/?)\s*([a-zA-Z][a-zA-Z0-9]*)((?:\s[^>]*?)?)\s*(\/?)\s*>$/;
// Attributes that can run script or load things are dropped; class and style-free text stays.
const SAFE_ATTRIBUTE = /^(class|title|colspan|rowspan|align)$/i;
const ATTRIBUTE = /([^\s=/]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?/g;

export const escapeHtml = (text) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");

function keptAttributes(text) {
  const kept = [];
  for (const [, name, dq, sq, bare] of text.matchAll(ATTRIBUTE)) {
    if (!SAFE_ATTRIBUTE.test(name)) continue;
    const value = dq ?? sq ?? bare;
    kept.push(value === undefined ? name.toLowerCase() : `${name.toLowerCase()}="${escapeHtml(value)}"`);
  }
  return kept.length ? " " + kept.join(" ") : "";
}

export function filterDialogHtml(html) {
  return String(html).replace(TAG, (tag) => {
    const shape = TAG_SHAPE.exec(tag);
    if (!shape || !ALLOWED.has(shape[2].toLowerCase())) return escapeHtml(tag);
    const [, closing, name, attributes, selfClosing] = shape;
    if (closing) return `</${name.toLowerCase()}>`;
    return `<${name.toLowerCase()}${keptAttributes(attributes)}${selfClosing ? " /" : ""}>`;
  });
}
