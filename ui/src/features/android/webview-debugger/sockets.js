// Finding the DevTools sockets of a device in its /proc/net/unix table and naming what answers on them.

const DEVTOOLS_SOCKET = /@(\S*devtools_remote\S*)/;
const WEBVIEW_MARK = "_devtools_remote";
export const CHROME_SOCKET = "chrome_devtools_remote";

// Abstract socket names that look like DevTools endpoints, once each, in table order. Stetho opens
// sockets with the same suffix but speaks no DevTools HTTP, so probing them only costs time.
export function parseDevtoolsSocketNames(table) {
  const names = [];
  for (const line of String(table ?? "").split("\n")) {
    const name = DEVTOOLS_SOCKET.exec(line)?.[1];
    if (!name || name.toLowerCase().includes("stetho") || names.includes(name)) continue;
    names.push(name);
  }
  return names;
}

function displayName(type, socket, packageName, version) {
  const suffix = version ? ` (${version})` : "";
  if (type === "chrome") return `Chrome${suffix}`;
  if (packageName) return `WebView in ${packageName}${suffix}`;
  return socket;
}

// The instance record a socket name gives before anything has been asked of it.
export function classifyDebugSocket(socket) {
  if (socket === CHROME_SOCKET) {
    return { name: "Chrome", socket, packageName: null, browserVersion: null, type: "chrome" };
  }
  if (socket.includes(WEBVIEW_MARK)) {
    const packageName = socket.slice(0, socket.indexOf(WEBVIEW_MARK)) || null;
    return { name: displayName("webview", socket, packageName, null), socket, packageName, browserVersion: null, type: "webview" };
  }
  return { name: socket, socket, packageName: null, browserVersion: null, type: "unknown" };
}

// "Chrome/120.0.6099.230" gives "120.0.6099.230"; a text without such a number is kept whole.
export function parseBrowserVersion(browser) {
  if (typeof browser !== "string" || browser === "") return null;
  return /\/(\d+\.\d+\.\d+\.\d+)/.exec(browser)?.[1] ?? browser;
}

// The record after the socket answered /json/version: the endpoint knows its package better than
// the socket name does.
export function describeProbedSocket(record, version) {
  const announced = version["Android-Package"];
  const packageName = (typeof announced === "string" && announced) || record.packageName;
  const browserVersion = parseBrowserVersion(version.Browser);
  return { ...record, packageName, browserVersion, name: displayName(record.type, record.socket, packageName, browserVersion) };
}

// Local ports named in `adb forward --list`, the first "tcp:N" of each line.
export function listedForwardPorts(listing) {
  const ports = [];
  for (const line of String(listing ?? "").split("\n")) {
    const port = /tcp:(\d+)/.exec(line)?.[1];
    if (port !== undefined) ports.push(Number(port));
  }
  return ports;
}
