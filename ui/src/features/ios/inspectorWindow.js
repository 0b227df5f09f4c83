// Opening one web view page of an iOS device in a DevTools window, through the Web Inspector bridge
// that the back end starts on a local port for that page.
import * as bridge from "@/app/platform/bridge.js";
import { toastPromise } from "@/app/kit/toast.js";

// One window per page; window labels only allow ASCII letters, digits and "-".
export function devtoolsWindowLabel(udid, appId, pageId) {
  return `safari-devtools-${udid || "device"}-${appId}-${pageId}`.replace(/[^A-Za-z0-9-]/g, "_");
}

export function devtoolsPageUrl(frontendUrl, port, pageId) {
  return `${frontendUrl}?ws=${encodeURIComponent(`localhost:${port}/devtools/page/${pageId}`)}`;
}

export function devtoolsWindowTitle(app, page) {
  return `Web Inspector — ${page.title || page.url || app.bundle_id || "Safari"}`;
}

// Focuses the page's window when it is open already (the bridge just started then gets no client
// and ends after its wait); otherwise opens it on the bridge's port.
export async function openSafariDevtoolsWindow({ udid, app, page, port, frontendUrl }) {
  const label = devtoolsWindowLabel(udid, app.id, page.page_id);
  const existing = await bridge.getWebviewWindow(label).catch(() => null);
  if (existing) {
    await existing.unminimize().catch(() => {});
    await existing.setFocus().catch(() => {});
    return;
  }
  try {
    await bridge.createWebviewWindow(label, {
      url: devtoolsPageUrl(frontendUrl, port, page.page_id),
      title: devtoolsWindowTitle(app, page),
      width: 1200,
      height: 800,
      minWidth: 900,
      minHeight: 600,
      center: true,
      focus: true,
    });
  } catch (error) {
    console.error("[safari-devtools-window]", error);
    throw error;
  }
}

async function startBridgeAndOpen({ udid, app, page, frontendUrl }) {
  if (!frontendUrl) throw new Error("no DevTools front-end address is configured");
  const answer = await bridge.invoke("ios_start_webinspector_proxy", { udid, appId: app.id, pageId: page.page_id });
  const port = answer?.port;
  if (!Number.isInteger(port) || port <= 0 || port > 65535) throw new Error(`the Web Inspector bridge answered no port: ${JSON.stringify(answer)}`);
  await openSafariDevtoolsWindow({ udid, app, page, port, frontendUrl });
}

// The page's "Open in Web Inspector": the toasts are the only report of the outcome.
// Resolves true when the window is open or focused.
export async function openInWebInspector(target) {
  try {
    await toastPromise(startBridgeAndOpen(target), {
      loading: "Opening Web Inspector…",
      success: "Web Inspector opened",
      error: "Couldn't open Web Inspector",
    });
    return true;
  } catch (error) {
    console.error("[ios-webinspector]", error);
    return false;
  }
}
