// The title bar's menu: top entries with their dropdown sections.
import { themesCurrentFirst } from "@/app/kit/themes.js";

const BADGE_COLOURS = { Android: "success" };
export const badgeAccent = (text) => BADGE_COLOURS[text] ?? "neutral";

export function buildMenu(ctx) {
  const { main, settings, openModal, openDialog, toastPromise, restartAdbServer, openWebviewDebuggerWindow, currentThemeId } = ctx;
  const ready = () => main.state === "ready";

  const needDevice = async (then) => {
    if (!main.runtime.adb.activeTransportId) {
      await openDialog({ title: "No Device", message: "Please connect an Android device first.", variant: "warning", showCancel: false, confirmText: "OK" });
      return;
    }
    await then();
  };
  const fn = (run) => ({ type: "function", fn: run });

  return [
    {
      id: "home", label: "Home", ariaLabel: "Go to home page", title: "Home", hasDropdown: false,
      disabled: () => !ready(),
      action: { type: "navigate", target: "/main" },
    },
    {
      id: "tools", label: "Tools", ariaLabel: "Tools menu", title: "Tools", hasDropdown: true, width: "w-72",
      disabled: () => !ready(),
      sections: [{
        title: "Android",
        items: [
          { id: "chrome-inspector", label: "WebView Debugger", action: fn(() => needDevice(openWebviewDebuggerWindow)) },
          { id: "take-screenshot", label: "Screenshots", action: fn(() => needDevice(() => openModal("ScreenshotModal"))) },
          {
            id: "package-info", label: "APK Inspector",
            action: fn(async () => {
              const name = main.runtime.adb.activePackageName;
              if (!name) {
                await openDialog({ title: "No Package", message: "Please select an active package first.", variant: "warning", showCancel: false, confirmText: "OK" });
                return;
              }
              await openModal("PackageInfoModal", { packageName: name });
            }),
          },
        ],
      }, {
        title: "iOS",
        items: [
          { id: "ios-device-tools", label: "Device tools", action: { type: "navigate", target: "/ios-connect" } },
        ],
      }],
    },
    {
      id: "settings", label: "Settings", ariaLabel: "Settings menu", title: "Settings", hasDropdown: true, width: "w-72",
      disabled: () => !ready(),
      sections: [
        {
          title: "Appearance",
          items: [
            {
              id: "theme", label: "Theme",
              get children() {
                return themesCurrentFirst(currentThemeId.value).map((theme) => ({
                  id: `theme-${theme.id}`,
                  label: `${theme.mode === "dark" ? "☾" : "☀"}  ${theme.name}`,
                  active: () => currentThemeId.value === theme.id,
                  action: fn(() => settings.setTheme(theme.id)),
                }));
              },
            },
            {
              id: "zoom", label: "Zoom",
              slider: {
                min: 75, max: 125, step: 5,
                value: () => settings.ui.zoom ?? 100,
                onChange: (zoom) => settings.save("ui", { ...settings.ui, zoom }),
                format: (value) => `${value}%`,
              },
            },
          ],
        },
        {
          title: "Configuration",
          items: [
            { id: "vendors", label: "Vendors", action: fn(() => openModal("VendorsModal")) },
            {
              id: "proxy", label: "Proxy",
              children: [
                {
                  id: "safe-mode", label: "Safe Mode", toggle: true, active: () => settings.safeMode,
                  info: "When on, only enabled vendor domains are decrypted and inspected — all other HTTPS is tunnelled straight through, untouched. Turn off to MITM every host.",
                  action: fn(() => settings.save("safeMode", !settings.safeMode)),
                },
                {
                  id: "bypass", label: "Bypass", toggle: true, active: () => settings.bypass,
                  info: "Pass all traffic straight through the proxy without intercepting or modifying it — nothing is decrypted while this is on.",
                  action: fn(() => settings.save("bypass", !settings.bypass)),
                },
              ],
            },
            {
              id: "adb", label: "ADB",
              children: [{
                id: "adb-reset", label: "Reset", info: "Restart the adb server.",
                action: fn(() =>
                  toastPromise(
                    restartAdbServer().then((ok) => {
                      if (!ok) throw new Error("adb restart failed");
                      return ok;
                    }),
                    { loading: "Restarting ADB server…", success: "ADB server restarted", error: "Failed to restart ADB server", minDuration: 600 },
                  ).catch(() => {}),
                ),
              }],
            },
          ],
        },
      ],
    },
    {
      id: "help", label: "Help", ariaLabel: "Help menu", title: "Help", hasDropdown: true, width: "w-72",
      disabled: () => !(main.state === "ready" || main.state === "error"),
      sections: [
        {
          items: [
            { id: "welcome", label: "Welcome", shortcut: "Ctrl+Shift+W", action: fn(() => openModal("WelcomeModal", { noCountdown: true })) },
            { id: "release-notes", label: "Show Release Notes", action: fn(() => openModal("AboutModal", { tab: "history" })) },
          ],
        },
        {
          title: "Setup Guides",
          items: [
            { id: "android-dev-tools", label: "Enable Developer Tools", badge: "Android", action: fn(() => openModal("AndroidSetupModal")) },
            { id: "android-link-device", label: "Linking a New Device", badge: "Android", action: fn(() => openModal("AndroidLinkDeviceSetupModal")) },
            { id: "ios-proxy", label: "Setting up the Proxy", badge: "iOS", action: fn(() => openModal("iOSSetupModal")) },
            { id: "ios-cert", label: "Install Certificate", badge: "iOS", action: fn(() => openModal("iOSCertificateSetupModal")) },
          ],
        },
        {
          items: [{ id: "about", label: "About", shortcut: "Ctrl+Shift+I", action: fn(() => openModal("AboutModal")) }],
        },
      ],
    },
  ];
}

export function findItem(menu, id) {
  const search = (items) => {
    for (const item of items) {
      if (item.id === id) return item;
      const found = item.children ? search(item.children) : null;
      if (found) return found;
    }
    return null;
  };
  for (const top of menu) {
    if (top.id === id) return top;
    for (const section of top.sections ?? []) {
      const found = search(section.items);
      if (found) return found;
    }
  }
  return null;
}
