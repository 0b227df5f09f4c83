// The pages a DevTools endpoint lists, and the addresses that open one of them in the embedded front end.

const INSPECTABLE_TYPES = new Set(["page", "webview"]);

export function inspectableTargets(list) {
  if (!Array.isArray(list)) throw new TypeError("the target list is not an array");
  return list.filter((target) => INSPECTABLE_TYPES.has(target?.type));
}

// The description member is JSON text (visible, width, height); anything else means nothing.
export function parseTargetDescription(description) {
  if (typeof description !== "string" || description === "") return null;
  try {
    return JSON.parse(description);
  } catch {
    return null;
  }
}

// The endpoint's own socket address is the truth; the id path is the fallback for lists without one.
export function targetPagePath(target) {
  const fallback = `/devtools/page/${target.id}`;
  if (typeof target.webSocketDebuggerUrl !== "string") return fallback;
  try {
    return new URL(target.webSocketDebuggerUrl).pathname;
  } catch {
    return fallback;
  }
}

// The front end reads "ws" as host:port/path; it must stay unencoded for the front end to parse it.
export function devtoolsAddress(frontendUrl, proxyPort, pagePath) {
  return `${frontendUrl}?ws=localhost:${proxyPort}${pagePath}`;
}

export function targetTitle(target) {
  return target.title || "DevTools";
}

export function devtoolsFrameUrl(address, title) {
  return `/devtools.html?embedded=1&url=${encodeURIComponent(address)}&title=${encodeURIComponent(title || "DevTools")}`;
}
