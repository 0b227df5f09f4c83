// Tools whose screens are not in this version yet say so instead of failing. Remove an entry once
// its modal exists (the modal then opens anyway: the notice only stands in for a missing one).
import { openDialog, openModal } from "@/app/kit/modal.js";

export const PENDING_TOOLS = {};

export function showNotAvailable(feature) {
  return openDialog({
    title: "Not available yet",
    message: `${feature} is not available yet in this version.`,
    variant: "info",
    confirmText: "OK",
    showCancel: false,
  });
}

export async function openModalOrNotice(name, props, options) {
  try {
    return await openModal(name, props, options);
  } catch (error) {
    if (Object.hasOwn(PENDING_TOOLS, name) && error?.message === `Modal "${name}" not found`) return showNotAvailable(PENDING_TOOLS[name]);
    throw error;
  }
}

// The debugger window shows the "/webview-debugger" screen; without it the window would be blank.
export function webviewDebuggerOrNotice(router, openWindow) {
  return () => (router.getRoutes().some((route) => route.path === "/webview-debugger") ? openWindow() : showNotAvailable("The WebView Debugger"));
}
