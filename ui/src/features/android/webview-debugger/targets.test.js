import { describe, expect, it } from "vitest";
import { devtoolsAddress, devtoolsFrameUrl, inspectableTargets, parseTargetDescription, targetPagePath } from "./targets.js";

describe("debug targets", () => {
  it("keeps pages and web views in the order received", () => {
    const list = [
      { id: "1", type: "service_worker" },
      { id: "2", type: "page" },
      { id: "3", type: "iframe" },
      { id: "4", type: "webview" },
      null,
      { id: "5", type: "page" },
    ];
    expect(inspectableTargets(list).map((t) => t.id)).toEqual(["2", "4", "5"]);
  });

  it("refuses a list that is not an array", () => {
    expect(() => inspectableTargets({ id: "1", type: "page" })).toThrow(TypeError);
  });

  it.each([
    ['{"attached":true,"visible":true,"width":1080,"height":2208}', { attached: true, visible: true, width: 1080, height: 2208 }],
    ["", null],
    [undefined, null],
    ["not json", null],
    ["{", null],
  ])("description %j reads as %j", (description, parsed) => {
    expect(parseTargetDescription(description)).toEqual(parsed);
  });

  it.each([
    ["the endpoint's socket path", { id: "XYZ", webSocketDebuggerUrl: "ws://localhost:9222/devtools/page/ABC" }, "/devtools/page/ABC"],
    ["that path without its query", { id: "XYZ", webSocketDebuggerUrl: "ws://127.0.0.1:9222/devtools/page/ABC?x=1" }, "/devtools/page/ABC"],
    ["the id when no socket address is given", { id: "XYZ" }, "/devtools/page/XYZ"],
    ["the id when the socket address does not parse", { id: "XYZ", webSocketDebuggerUrl: "/devtools/page/ABC" }, "/devtools/page/XYZ"],
  ])("a page path is %s", (_case, target, path) => {
    expect(targetPagePath(target)).toBe(path);
  });

  it("builds the embedded page's address with the ws value unencoded inside the encoded address", () => {
    const address = devtoolsAddress("tessavo://devtools/inspector.html", 9223, "/devtools/page/ABC");
    expect(address).toBe("tessavo://devtools/inspector.html?ws=localhost:9223/devtools/page/ABC");
    const frame = devtoolsFrameUrl(address, "Shop & Cart");
    expect(frame).toBe("/devtools.html?embedded=1&url=tessavo%3A%2F%2Fdevtools%2Finspector.html%3Fws%3Dlocalhost%3A9223%2Fdevtools%2Fpage%2FABC&title=Shop%20%26%20Cart");
    const query = new URLSearchParams(frame.split("?").slice(1).join("?"));
    expect([query.get("embedded"), query.get("url"), query.get("title")]).toEqual(["1", address, "Shop & Cart"]);
    expect(devtoolsFrameUrl(address, "")).toMatch(/&title=DevTools$/);
  });
});
