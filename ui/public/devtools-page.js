// devtools.html: shows a DevTools front end in an inner frame. Its address comes in the `url` member
// of the fragment or the query; only an address of the DevTools front end's origin is loaded (the
// bundled one, or the origin of the front-end setting when that is http(s)).
//
// A static page: no imports. The setting's key and the bundled origin are those of
// src/app/devtools/devtoolsFrontend.js.

export const BUNDLED_FRONTEND_ORIGIN = "tessavo://devtools";
export const FRONTEND_SETTING_KEY = "tessavo.devtoolsFrontendUrl";
export const NO_URL_TEXT = "No DevTools URL found";

const WINDOW_ATTEMPTS = 50;
const FIRST_ATTEMPT_MS = 50;
const ATTEMPT_INTERVAL_MS = 100;

function decodeOnce(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text; // a stray "%": keep the text as the query gave it
  }
}

// {embedded, url, title} of the page's address: the fragment's members win over the query's.
export function readDevtoolsParams(href) {
  const address = new URL(href);
  const query = address.searchParams;
  const embedded = query.has("embedded");
  const fragment = address.hash.length > 1 ? new URLSearchParams(address.hash.slice(1)) : null;
  const source = fragment?.has("url") ? fragment : query.has("url") ? query : null;
  if (!source) return { embedded, url: null, title: "DevTools" };
  return { embedded, url: decodeOnce(source.get("url")), title: decodeOnce(source.get("title") || "DevTools") };
}

// The origin of a front-end address: the bundled origin, an http(s) origin, or null.
export function frontendOrigin(address) {
  let url;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.protocol === "http:" || url.protocol === "https:") return url.origin;
  const bundled = new URL(BUNDLED_FRONTEND_ORIGIN);
  if (url.protocol === bundled.protocol && url.host === bundled.host && !url.username && !url.password) {
    return BUNDLED_FRONTEND_ORIGIN;
  }
  return null;
}

// The bundled origin, and the setting's when it is an http(s) address.
export function allowedFrontendOrigins(setting) {
  const origins = [BUNDLED_FRONTEND_ORIGIN];
  const custom = typeof setting === "string" ? frontendOrigin(setting.trim()) : null;
  if (custom && custom !== BUNDLED_FRONTEND_ORIGIN) origins.push(custom);
  return origins;
}

export function isAllowedFrontendAddress(address, setting) {
  const origin = frontendOrigin(address);
  return origin !== null && allowedFrontendOrigins(setting).includes(origin);
}

// Under the shell's own scheme the page behaves like an application, not a browser tab.
export function isBlockedKey(event) {
  const key = String(event.key || "").toLowerCase();
  if (/^f\d+$/.test(key)) return true;
  const command = Boolean(event.ctrlKey || event.metaKey);
  if (command && Boolean(event.altKey || event.shiftKey) && ["i", "j", "c"].includes(key)) return true;
  return command && key === "u";
}

function readSetting(root) {
  try {
    return root.localStorage?.getItem(FRONTEND_SETTING_KEY) ?? null;
  } catch {
    return null;
  }
}

// The shell's interface to the window holding this page, or null before the shell has set it up.
export function currentShellWindow(root) {
  const label = root.__TESSAVO_IPC__?.windowLabel;
  if (typeof label !== "string" || !label) return null;
  const call = (command) =>
    root.fetch("ipc://localhost/" + encodeURIComponent(`plugin:window|${command}`), {
      method: "POST",
      headers: { "Content-Type": "application/json", "Tessavo-Invoke-Id": `devtools-${command}` },
      body: JSON.stringify({ label }),
    });
  return {
    minimize: () => call("minimize"),
    toggleMaximize: () => call("toggle_maximize"),
    close: () => call("close"),
    startDragging: () => call("start_dragging"),
  };
}

function wireWindowButtons(doc, shellWindow) {
  for (const button of doc.querySelectorAll("[data-action]")) {
    button.addEventListener("click", () => shellWindow[button.dataset.action]?.().catch?.(() => {}));
  }
  doc.getElementById("title-bar").addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !event.target.hasAttribute?.("data-tessavo-drag-region")) return;
    shellWindow.startDragging().catch?.(() => {});
  });
}

// Waits for the shell's window interface: first after 50 ms, then every 100 ms, 50 tries at most.
function connectWindowButtons(root, doc) {
  let attempts = 0;
  const attempt = () => {
    attempts += 1;
    const shellWindow = currentShellWindow(root);
    if (shellWindow) wireWindowButtons(doc, shellWindow);
    else if (attempts < WINDOW_ATTEMPTS) root.setTimeout(attempt, ATTEMPT_INTERVAL_MS);
  };
  root.setTimeout(attempt, FIRST_ATTEMPT_MS);
}

export function startDevtoolsPage(root = window) {
  const doc = root.document;
  const params = readDevtoolsParams(root.location.href);
  const titleBar = doc.getElementById("title-bar");
  const message = doc.getElementById("message");
  const frame = doc.getElementById("devtools-frame");

  titleBar.hidden = params.embedded;
  doc.getElementById("title").textContent = params.title;
  doc.title = `DevTools - ${params.title}`;

  const mac = String(root.navigator?.userAgent || "").toLowerCase().includes("mac");
  doc.getElementById("mac-buttons").hidden = !mac;
  doc.getElementById("window-buttons").hidden = mac;

  if (params.url && isAllowedFrontendAddress(params.url, readSetting(root))) {
    frame.src = params.url;
    frame.hidden = false;
    message.hidden = true;
  } else {
    message.textContent = NO_URL_TEXT;
    message.classList.add("error");
  }

  const protocol = root.location.protocol;
  if (protocol !== "http:" && protocol !== "https:") {
    doc.addEventListener("contextmenu", (event) => event.preventDefault());
    doc.addEventListener("keydown", (event) => {
      if (isBlockedKey(event)) event.preventDefault();
    });
  }
  if (!params.embedded) connectWindowButtons(root, doc);
  return params;
}

if (typeof document !== "undefined" && document.getElementById("devtools-frame")) startDevtoolsPage(window);
