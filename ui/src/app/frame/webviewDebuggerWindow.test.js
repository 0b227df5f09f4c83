import { beforeEach, describe, expect, it, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { fake, resetFake } from "@/test/fakeBridge.js";
import { debuggerWindowUrl, openWebviewDebuggerWindow, startSecondaryWindow } from "./webviewDebuggerWindow.js";
import { useMainStore } from "@/app/stores/main.js";

describe("web view debugger window", () => {
  beforeEach(() => {
    resetFake();
    setActivePinia(createPinia());
  });

  it.each([
    [null, null, "/"],
    ["7", { model: "", product: "sdk_phone", serial: "emulator-5554" }, "/?transportId=7&device=sdk_phone"],
    ["7", { model: "", product: "", serial: "emulator-5554" }, "/?transportId=7&device=emulator-5554"],
    ["3", { model: "Pixel 8", product: "shiba" }, "/?transportId=3&device=Pixel+8"],
  ])("transport %s and device %j open %s", (transportId, device, url) => {
    expect(debuggerWindowUrl(transportId, device)).toBe(url);
  });

  it("opens one window and brings it forward the second time", async () => {
    const main = useMainStore();
    main.runtime.adb.devices = [{ transportId: "7", model: "Pixel" }];
    main.runtime.adb.activeTransportId = "7";
    await openWebviewDebuggerWindow();
    await openWebviewDebuggerWindow();
    expect(fake.createdWindows).toEqual([{
      label: "webview-debugger",
      options: { url: "/?transportId=7&device=Pixel", title: "WebView Debugger", width: 1200, height: 800, minWidth: 1200, minHeight: 800, center: true, focus: true, decorations: false },
    }]);
    expect(fake.windows.get("webview-debugger").actions).toEqual(["unminimize", "setFocus"]);
  });

  it("sets up the device from the window's address", async () => {
    const router = { replace: vi.fn() };
    startSecondaryWindow(router, "?transportId=9&device=Pixel%207");
    const main = useMainStore();
    expect(main.runtime.adb.activeTransportId).toBe("9");
    expect(main.activeDevice).toMatchObject({ transportId: "9", model: "Pixel 7", state: "device", serial: null });
    expect(router.replace).toHaveBeenCalledWith("/webview-debugger");
  });
});
