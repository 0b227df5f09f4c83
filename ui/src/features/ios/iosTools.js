// The tools offered for the selected device, in the order of their cards.
export const TOOLS = [
  { id: "apps", title: "Show apps", description: "List the apps installed on this device.", available: true, command: "ios_list_apps" },
  { id: "screenshot", title: "Screenshot", description: "Capture the device screen (coming soon).", available: false, command: null },
  { id: "webview", title: "WebView Debugging", description: "List apps and their inspectable web views.", available: true, command: "ios_webviews" },
  { id: "profiles", title: "Provisioning Profiles", description: "List the provisioning profiles installed on this device.", available: true, command: "ios_list_profiles" },
  { id: "certificates", title: "Certificates & Profiles", description: "Check installed config profiles, incl. the proxy root CA.", available: true, command: "ios_list_config_profiles" },
];

export const findTool = (id) => TOOLS.find((tool) => tool.id === id) ?? null;

// The command that fills a tool's list, or null while the back end has none for it.
export function toolCommand(id) {
  return findTool(id)?.command ?? null;
}
