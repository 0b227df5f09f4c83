// The default vendor view's reading of a hit: method, URL parts, bodies and an action label.
import { isPlainObject, localDateTime, memoPerHit, urlParts } from "../shared/decode.js";

const MAX_BODY_DEPTH = 64;

// Text that looks like JSON is parsed, and strings inside it that hold JSON become values too.
export function readBody(value, depth = 0) {
  if (depth > MAX_BODY_DEPTH) return value;
  if (typeof value === "string") {
    const text = value.trim();
    const looksJson = (text.startsWith("{") && text.endsWith("}")) || (text.startsWith("[") && text.endsWith("]"));
    if (!looksJson) return value;
    try {
      return readBody(JSON.parse(text), depth + 1);
    } catch {
      return value;
    }
  }
  if (Array.isArray(value)) return value.map((item) => readBody(item, depth + 1));
  if (isPlainObject(value)) {
    const out = {};
    for (const [key, member] of Object.entries(value)) out[key] = readBody(member, depth + 1);
    return out;
  }
  return value;
}

// An empty or missing text gives no body (undefined).
export function bodyOf(text) {
  if (typeof text !== "string" || text.trim() === "") return undefined;
  return readBody(text);
}

export function actionLabel({ path, host, url, requestBody }) {
  const label = path.replace(/^\/v\d+\//, "") || path || host || url;
  if (/^event\//.test(label) && isPlainObject(requestBody) && typeof requestBody.name === "string" && requestBody.name !== "") {
    return requestBody.name;
  }
  return label;
}

export const prepareHit = memoPerHit((entry) => {
  const request = entry?.request ?? {};
  const response = entry?.response ?? {};
  const url = typeof request.url === "string" ? request.url : "";
  const { host, path } = urlParts(url);
  const requestBody = bodyOf(request.postData?.text);
  const responseBody = bodyOf(response.content?.text);
  const prepared = {
    method: typeof request.method === "string" && request.method !== "" ? request.method.toUpperCase() : "GET",
    url,
    host,
    path,
    time: localDateTime(entry?.startedDateTime),
    requestBody,
    responseBody,
    status: response.status ?? 0,
    statusText: response.statusText ?? "",
  };
  prepared.label = actionLabel(prepared);
  prepared.bundleId = isPlainObject(requestBody) && requestBody.ios_bundle_id !== undefined ? String(requestBody.ios_bundle_id) : "";
  prepared.branchKey = isPlainObject(requestBody) && requestBody.branch_key ? String(requestBody.branch_key) : "—";
  return prepared;
});

// Selection is the arrival index of a hit: it follows the newest while the newest is selected.
export function nextSelection(selected, previousCount, count) {
  if (count === 0) return null;
  if (selected === null || selected === previousCount - 1 || selected >= count) return count - 1;
  return selected;
}

// Rows of "Hit Details": empty values are left out.
export function hitDetailRows(hit) {
  const status = hit.status ? `${hit.status} ${hit.statusText}`.trim() : "";
  return [
    ["Method", hit.method],
    ["URL", hit.url],
    ["Status", status],
    ["Host", hit.host],
    ["Path", hit.path],
    ["Time", hit.time],
  ]
    .filter(([, value]) => value !== "" && value !== undefined && value !== null)
    .map(([key, value]) => ({ key, value }));
}
