import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("@/app/platform/bridge.js", async () => {
  const fake = await import("@/test/fakeBridge.js");
  return { ...fake, createWebviewWindow: vi.fn(fake.createWebviewWindow) };
});
import * as bridge from "@/app/platform/bridge.js";
import { callsOf, fake, resetFake } from "@/test/fakeBridge.js";
import { useToast } from "@/app/kit/toast.js";
import { devtoolsPageUrl, devtoolsWindowLabel, devtoolsWindowTitle, openInWebInspector } from "./inspectorWindow.js";

const FRONTEND = "https://devtools.test/front_end/inspector.html";
const app = { id: "PID:412", name: "Safari", bundle_id: "com.apple.mobilesafari", is_proxy: false, pages: [] };
const page = { app_id: "PID:412", page_id: 7, title: "Checkout", url: "https://shop.test/checkout" };
const lastToast = () => useToast().toasts.at(-1);

describe("DevTools window texts", () => {
  it.each([
    ["00008110-001A2B3C4D5E801E", "PID:412", 7, "safari-devtools-00008110-001A2B3C4D5E801E-PID_412-7"],
    [null, "PID:412", 7, "safari-devtools-device-PID_412-7"],
    ["fe80::1%en0", "com.apple.WebKit.Networking+x", 12, "safari-devtools-fe80__1_en0-com_apple_WebKit_Networking_x-12"],
  ])("labels udid %j, app %s, page %i as %s", (udid, appId, pageId, label) => {
    expect(devtoolsWindowLabel(udid, appId, pageId)).toBe(label);
  });

  it("points the front end at the bridge's page socket", () => {
    expect(devtoolsPageUrl(FRONTEND, 50123, 7)).toBe(`${FRONTEND}?ws=localhost%3A50123%2Fdevtools%2Fpage%2F7`);
  });

  it.each([
    [{ title: "Checkout", url: "https://shop.test/" }, "com.shop", "Web Inspector — Checkout"],
    [{ title: "", url: "https://shop.test/" }, "com.shop", "Web Inspector — https://shop.test/"],
    [{ title: null, url: null }, "com.shop", "Web Inspector — com.shop"],
    [{ title: null, url: null }, null, "Web Inspector — Safari"],
  ])("titles page %j of %s", (pageFields, bundleId, title) => {
    expect(devtoolsWindowTitle({ bundle_id: bundleId }, pageFields)).toBe(title);
  });
});

describe("opening a page in Web Inspector", () => {
  beforeEach(() => {
    resetFake();
    fake.commands.ios_start_webinspector_proxy = { port: 50123 };
  });

  it("starts the bridge, opens one window and only focuses it the second time", async () => {
    const target = { udid: "00008110-001A", app, page, frontendUrl: FRONTEND };
    expect(await openInWebInspector(target)).toBe(true);
    expect(lastToast()).toMatchObject({ message: "Web Inspector opened", accent: "success" });
    expect(await openInWebInspector(target)).toBe(true);

    expect(callsOf("ios_start_webinspector_proxy").map((c) => c.args)).toEqual([
      { udid: "00008110-001A", appId: "PID:412", pageId: 7 },
      { udid: "00008110-001A", appId: "PID:412", pageId: 7 },
    ]);
    expect(fake.createdWindows).toEqual([{
      label: "safari-devtools-00008110-001A-PID_412-7",
      options: {
        url: `${FRONTEND}?ws=localhost%3A50123%2Fdevtools%2Fpage%2F7`,
        title: "Web Inspector — Checkout",
        width: 1200, height: 800, minWidth: 900, minHeight: 600, center: true, focus: true,
      },
    }]);
    expect(fake.windows.get("safari-devtools-00008110-001A-PID_412-7").actions).toEqual(["unminimize", "setFocus"]);
  });

  it.each([
    ["the bridge fails to start", () => { fake.commands.ios_start_webinspector_proxy = () => Promise.reject("WebInspectorTimeout"); }, "WebInspectorTimeout"],
    ["the bridge answers no port", () => { fake.commands.ios_start_webinspector_proxy = { port: null }; }, expect.objectContaining({ message: expect.stringContaining("no port") })],
    ["the window cannot be made", () => { bridge.createWebviewWindow.mockRejectedValueOnce("no display"); }, "no display"],
  ])("reports only by toast when %s", async (_name, arrange, cause) => {
    arrange();
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await openInWebInspector({ udid: "u1", app, page, frontendUrl: FRONTEND })).toBe(false);
    expect(lastToast()).toMatchObject({ message: "Couldn't open Web Inspector", accent: "danger" });
    expect(logged).toHaveBeenCalledWith("[ios-webinspector]", cause);
    expect(fake.windows.has("safari-devtools-u1-PID_412-7")).toBe(false);
  });

  it("writes a window creation error to the console under its own prefix", async () => {
    bridge.createWebviewWindow.mockRejectedValueOnce("no display");
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await openInWebInspector({ udid: "u1", app, page, frontendUrl: FRONTEND });
    expect(logged).toHaveBeenCalledWith("[safari-devtools-window]", "no display");
  });

  it("needs a front-end address before it starts a bridge", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await openInWebInspector({ udid: "u1", app, page, frontendUrl: "" })).toBe(false);
    expect(callsOf("ios_start_webinspector_proxy")).toEqual([]);
  });
});
