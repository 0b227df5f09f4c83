// The single web view debugger window for the active Android device.
import * as bridge from "@/app/platform/bridge.js";
import { useMainStore } from "@/app/stores/main.js";

export const DEBUGGER_LABEL = "webview-debugger";

export function debuggerWindowUrl(transportId, device) {
  const query = new URLSearchParams();
  if (transportId) query.set("transportId", transportId);
  const name = device?.model || device?.product || device?.serial;
  if (name) query.set("device", name);
  const text = query.toString();
  return text ? `/?${text}` : "/";
}

export async function openWebviewDebuggerWindow() {
  const existing = await bridge.getWebviewWindow(DEBUGGER_LABEL).catch(() => null);
  if (existing) {
    await existing.unminimize().catch(() => {});
    await existing.setFocus().catch(() => {});
    return;
  }
  const main = useMainStore();
  const url = debuggerWindowUrl(main.runtime.adb.activeTransportId, main.activeDevice);
  try {
    await bridge.createWebviewWindow(DEBUGGER_LABEL, {
      url,
      title: "WebView Debugger",
      width: 1200,
      height: 800,
      minWidth: 1200,
      minHeight: 800,
      center: true,
      focus: true,
      decorations: false,
    });
  } catch (error) {
    console.error("[webview-debugger-window]", error);
  }
}

// A window other than the main one shows the debugger for the device named in its address.
export function startSecondaryWindow(router, search = window.location.search) {
  const main = useMainStore();
  const query = new URLSearchParams(search);
  const transportId = query.get("transportId");
  if (transportId !== null) {
    main.runtime.adb.activeTransportId = transportId;
    main.runtime.adb.devices = [{
      serial: null, model: query.get("device"), product: null, device: null, state: "device",
      transportId, androidVersion: null, totalMemory: null, sdkVersion: null,
    }];
  }
  return router.replace("/webview-debugger");
}
