// The debug view's reading of an entry: list row, detail sections and selection.
import { isPlainObject, pairRows, queryPairs } from "../shared/decode.js";

export function statusAccent(status) {
  if (!status) return "neutral";
  if (status >= 200 && status < 300) return "success";
  if (status >= 400) return "danger";
  return "warning";
}

export function vendorLabel(entry) {
  const detection = isPlainObject(entry?._detection) ? entry._detection : {};
  const vendor = detection.vendor ?? "";
  return detection.hitType ? `${vendor}.${detection.hitType}` : vendor;
}

export const hitCountLabel = (count) => `${count} ${count === 1 ? "hit" : "hits"}`;

export function generalRows(entry) {
  const request = entry?.request ?? {};
  const response = entry?.response ?? {};
  const detection = isPlainObject(entry?._detection) ? entry._detection : {};
  const status = response.status ? `${response.status} ${response.statusText ?? ""}`.trim() : "";
  return [
    ["Method", request.method],
    ["URL", request.url],
    ["Status", status],
    ["Vendor", detection.vendor],
    ["Type", detection.hitType],
    ["Protocol", detection.proto],
    ["Request type", request.postData?.mimeType],
    ["Response type", response.content?.mimeType],
  ]
    .filter(([, value]) => value !== "" && value !== undefined && value !== null)
    .map(([key, value]) => ({ key, value }));
}

// What the detail pane shows; captured texts are kept as written.
export function debugSections(entry) {
  const request = entry?.request ?? {};
  const response = entry?.response ?? {};
  const bodyText = request.postData?.text;
  const hasPayload = entry !== null && typeof entry === "object" && Object.hasOwn(entry, "_payload");
  const responseText = response.content?.text;
  return {
    general: generalRows(entry),
    query: pairRows(queryPairs(entry)),
    requestHeaders: pairRows(request.headers),
    requestBody: hasPayload ? { tree: entry._payload } : typeof bodyText === "string" && bodyText !== "" ? { text: bodyText } : null,
    responseHeaders: pairRows(response.headers),
    responseBody: typeof responseText === "string" && responseText !== "" ? responseText : null,
  };
}

// Selection by arrival index; cleared when the list no longer holds it.
export const keepSelection = (selected, count) => (selected !== null && selected < count ? selected : null);
