import { describe, expect, it } from "vitest";
import {
  classifyDebugSocket,
  describeProbedSocket,
  listedForwardPorts,
  parseBrowserVersion,
  parseDevtoolsSocketNames,
} from "./sockets.js";

const row = (name, inode = 4242) => `0000000000000000: 00000002 00000000 00010000 0001 01 ${inode} @${name}`;
const TABLE = [
  "Num       RefCount Protocol Flags    Type St Inode Path",
  row("chrome_devtools_remote"),
  "0000000000000000: 00000003 00000000 00000000 0001 03 91 /dev/socket/logdw",
  row("webview_devtools_remote_1234"),
  row("stetho_com.example_devtools_remote"),
  row("Stetho_Other_devtools_remote"),
  row("chrome_devtools_remote", 77),
  row("com.example.app_devtools_remote"),
  row("jdwp-control"),
  "",
].join("\n");

describe("socket table", () => {
  it("keeps DevTools sockets once each, in table order, without Stetho's", () => {
    expect(parseDevtoolsSocketNames(TABLE)).toEqual(["chrome_devtools_remote", "webview_devtools_remote_1234", "com.example.app_devtools_remote"]);
  });

  it.each([
    ["an empty table", ""],
    ["a missing table", undefined],
    ["a table without DevTools sockets", `${row("jdwp-control")}\n${row("logd")}\n`],
    ["a path socket named like one", "0000: 00000002 00000000 00010000 0001 01 5 /data/devtools_remote"],
  ])("finds nothing in %s", (_name, table) => {
    expect(parseDevtoolsSocketNames(table)).toEqual([]);
  });

  it("reads Windows line ends without keeping the carriage return", () => {
    expect(parseDevtoolsSocketNames(`${row("chrome_devtools_remote")}\r\n${row("x_devtools_remote")}\r\n`)).toEqual(["chrome_devtools_remote", "x_devtools_remote"]);
  });
});

describe("socket classification", () => {
  it.each([
    ["chrome_devtools_remote", "chrome", null, "Chrome"],
    ["webview_devtools_remote_1234", "webview", "webview", "WebView in webview"],
    ["com.example.app_devtools_remote", "webview", "com.example.app", "WebView in com.example.app"],
    ["com.a_devtools_remote_devtools_remote", "webview", "com.a", "WebView in com.a"],
    ["_devtools_remote_99", "webview", null, "_devtools_remote_99"],
    ["devtools_remote", "unknown", null, "devtools_remote"],
    ["chrome_devtools_remote_2", "webview", "chrome", "WebView in chrome"],
  ])("%s is %s (package %s) shown as %s", (socket, type, packageName, name) => {
    expect(classifyDebugSocket(socket)).toEqual({ name, socket, packageName, browserVersion: null, type });
  });

  it.each([
    ["a web view named by its endpoint", "webview_devtools_remote_1234", { Browser: "Chrome/120.0.6099.230", "Android-Package": "com.example.app" }, "com.example.app", "120.0.6099.230", "WebView in com.example.app (120.0.6099.230)"],
    ["a web view without a package from its endpoint", "com.example.app_devtools_remote", { Browser: "HeadlessChrome/121.0.6167.85" }, "com.example.app", "121.0.6167.85", "WebView in com.example.app (121.0.6167.85)"],
    ["Chrome", "chrome_devtools_remote", { Browser: "Chrome/120.0.6099.230", "Android-Package": "com.android.chrome" }, "com.android.chrome", "120.0.6099.230", "Chrome (120.0.6099.230)"],
    ["Chrome without a version", "chrome_devtools_remote", {}, null, null, "Chrome"],
    ["an unknown socket without a package", "devtools_remote", { Browser: "Chrome/1.2.3.4" }, null, "1.2.3.4", "devtools_remote"],
    ["an unknown socket whose endpoint names a package", "devtools_remote", { "Android-Package": "org.sample" }, "org.sample", null, "WebView in org.sample"],
    ["an empty announced package", "com.x_devtools_remote", { "Android-Package": "", Browser: "" }, "com.x", null, "WebView in com.x"],
  ])("names %s after its probe", (_case, socket, version, packageName, browserVersion, name) => {
    expect(describeProbedSocket(classifyDebugSocket(socket), version)).toMatchObject({ socket, packageName, browserVersion, name });
  });
});

describe("browser version", () => {
  it.each([
    ["Chrome/120.0.6099.230", "120.0.6099.230"],
    ["Mozilla/5.0 Chrome/121.0.6167.85 Mobile", "121.0.6167.85"],
    ["HeadlessChrome/156.0.7000.1", "156.0.7000.1"],
    ["Chrome/120.0.6099", "Chrome/120.0.6099"],
    ["WebView 7", "WebView 7"],
    ["", null],
    [undefined, null],
    [null, null],
    [120, null],
  ])("%j gives %j", (browser, version) => {
    expect(parseBrowserVersion(browser)).toBe(version);
  });
});

describe("forward listing", () => {
  it("takes the first local port of each line", () => {
    const listing = "R58M tcp:9222 localabstract:chrome_devtools_remote\nR58M tcp:9301 tcp:9300\nR58M localabstract:x tcp:5000\n\n";
    expect(listedForwardPorts(listing)).toEqual([9222, 9301, 5000]);
  });
});
