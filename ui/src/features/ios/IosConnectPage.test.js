import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createMemoryHistory, createRouter } from "vue-router";

vi.mock("./webInspector.js", () => ({ devtoolsFrontendUrl: "https://devtools.test/inspector.html" }));
vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { callsOf, fake, resetFake } from "@/test/fakeBridge.js";
import IosConnectPage from "./IosConnectPage.vue";

const READY = { usbmuxd_ready: true, remedy: null, installable: false };
const device = (udid, fields = {}) => ({
  udid, device_id: 1, transport: { kind: "usb" }, paired: true, name: `Phone ${udid}`,
  product_type: "iPhone15,2", product_version: "17.5", class: "iPhone", ...fields,
});
const app = (bundleId, fields = {}) => ({ bundle_id: bundleId, name: null, version: "1.0", build: "7", path: null, debuggable: false, ...fields });

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => { resolve = yes; reject = no; });
  return { promise, resolve, reject };
}
// A command whose answers the test hands out one call at a time.
function answersByHand(command) {
  const pending = [];
  fake.commands[command] = () => {
    const answer = deferred();
    pending.push(answer);
    return answer.promise;
  };
  return pending;
}

const tooltip = { mounted: (el, binding) => { el.dataset.tooltip = binding.value; } };

async function mountPage() {
  const routes = ["/", "/ios", "/ios-connect"].map((path) => ({ path, component: { template: "<div />" } }));
  const router = createRouter({ history: createMemoryHistory(), routes });
  await router.push("/ios-connect");
  const wrapper = mount(IosConnectPage, { global: { plugins: [router], directives: { tooltip } }, attachTo: document.body });
  await flushPromises();
  return { wrapper, router };
}

const byTestId = (wrapper, id) => wrapper.find(`[data-testid="${id}"]`);
const allByTestId = (wrapper, id) => wrapper.findAll(`[data-testid="${id}"]`);
const selectedUdid = (wrapper) => allByTestId(wrapper, "ios-device").filter((row) => row.attributes("aria-current") === "true").map((row) => row.attributes("data-udid"));
const deviceRow = (wrapper, udid) => wrapper.find(`[data-testid="ios-device"][data-udid="${udid}"]`);
const toolHeader = (wrapper) => wrapper.find(".tool-title").text();
const devicesHeading = (wrapper) => byTestId(wrapper, "ios-devices").find("h2").text();
// The text pieces of a node in document order, as a reader sees them apart.
function words(node) {
  const pieces = [];
  const walk = (element) => {
    for (const child of element.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) {
        const text = child.textContent.trim();
        if (text) pieces.push(text);
      } else walk(child);
    }
  };
  walk(node.element);
  return pieces;
}
const errorDescription = (wrapper) => wrapper.find(".vqz-empty .description").element.textContent;

async function click(wrapper, testId) {
  await byTestId(wrapper, testId).trigger("click");
  await flushPromises();
}

describe("iOS device tools screen", () => {
  beforeEach(() => {
    resetFake();
    fake.commands.ios_status = READY;
    fake.commands.ios_list_devices = [device("a")];
  });
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("asks for the status and the devices at the same time and stays on its route", async () => {
    const status = answersByHand("ios_status");
    const scan = answersByHand("ios_list_devices");
    const { wrapper, router } = await mountPage();
    expect(fake.calls.map((call) => call.command)).toEqual(["ios_status", "ios_list_devices"]);
    expect(devicesHeading(wrapper)).toBe("Scanning…");
    expect(byTestId(wrapper, "ios-devices").text()).toContain("Scanning for devices…");

    scan[0].resolve([device("a")]);
    status[0].resolve(READY);
    await flushPromises();
    expect(words(byTestId(wrapper, "ios-status"))).toEqual(["Device runtime ready", "usbmuxd is running — connected devices will appear below."]);
    expect(words(deviceRow(wrapper, "a"))).toEqual(["●", "Phone a", "USB · iOS 17.5 · iPhone15,2"]);
    expect(router.currentRoute.value.path).toBe("/ios-connect");
    expect(wrapper.text()).toContain("Next-Gen iOS Debugging");
  });

  it("shows what to install when the device service is missing", async () => {
    const remedy = "The Apple Devices app is required to talk to iPhones and iPads on Windows. It is a free Microsoft Store app and provides Apple Mobile Device Service.";
    fake.commands.ios_status = { usbmuxd_ready: false, remedy, installable: true };
    const { wrapper } = await mountPage();
    expect(words(byTestId(wrapper, "ios-status"))).toEqual(["Device runtime unavailable", remedy]);
  });

  it("marks an unpaired device with Tap Trust", async () => {
    fake.commands.ios_list_devices = [device("a", { paired: false, name: null, transport: { kind: "network", address: "192.0.2.8" }, product_type: null })];
    const { wrapper } = await mountPage();
    expect(words(deviceRow(wrapper, "a"))).toEqual(["●", "iOS device", "Tap Trust", "Wi-Fi · iOS 17.5"]);
  });

  it.each([
    ["keeps the selected device", [device("a"), device("b", { paired: false })], "b", [device("c"), device("b", { paired: false })], ["b"]],
    ["picks the first paired device when it is gone", [device("a")], "a", [device("b", { paired: false }), device("c")], ["c"]],
    ["picks the first device when none is paired", [device("a")], "a", [device("b", { paired: false }), device("c", { paired: false })], ["b"]],
    ["selects nothing without devices", [device("a")], "a", [], []],
  ])("a rescan %s", async (_name, before, chosen, after, expected) => {
    fake.commands.ios_list_devices = before;
    const { wrapper } = await mountPage();
    await deviceRow(wrapper, chosen).trigger("click");
    fake.commands.ios_list_devices = after;
    await click(wrapper, "ios-rescan");
    expect(callsOf("ios_status")).toHaveLength(2);
    expect(selectedUdid(wrapper)).toEqual(expected);
    expect(byTestId(wrapper, "ios-tool-apps").exists()).toBe(expected.length > 0);
  });

  it("says how to connect a device when none is listed", async () => {
    fake.commands.ios_list_devices = [];
    const { wrapper } = await mountPage();
    expect(devicesHeading(wrapper)).toBe("0 devices");
    expect(words(byTestId(wrapper, "ios-devices"))).toEqual(["0 devices", "Rescan", "No devices connected", "Plug in an iPhone or iPad over USB, unlock it, and tap Trust."]);
  });

  it.each([
    [[device("a")], "1 device"],
    [[device("a"), device("b")], "2 devices"],
  ])("counts %# devices in the singular and the plural", async (devices, heading) => {
    fake.commands.ios_list_devices = devices;
    const { wrapper } = await mountPage();
    expect(devicesHeading(wrapper)).toBe(heading);
  });

  it("ignores Rescan while a scan runs", async () => {
    const scan = answersByHand("ios_list_devices");
    const { wrapper } = await mountPage();
    await click(wrapper, "ios-rescan");
    expect(callsOf("ios_list_devices")).toHaveLength(1);
    scan[0].resolve([device("a")]);
    await flushPromises();
    await click(wrapper, "ios-rescan");
    expect(callsOf("ios_list_devices")).toHaveLength(2);
  });

  it("drops the devices, the selection and the open tool when a scan fails", async () => {
    fake.commands.ios_list_apps = [app("com.acme.one")];
    const { wrapper } = await mountPage();
    await click(wrapper, "ios-tool-apps");
    expect(allByTestId(wrapper, "ios-app")).toHaveLength(1);

    fake.commands.ios_list_devices = () => Promise.reject("Cannot reach usbmuxd\nconnection refused");
    await click(wrapper, "ios-rescan");
    expect(byTestId(wrapper, "ios-devices").text()).toContain("Couldn't scan devices");
    expect(errorDescription(wrapper)).toBe("Cannot reach usbmuxd\nconnection refused");
    expect(allByTestId(wrapper, "ios-device")).toHaveLength(0);
    expect(wrapper.find(".tool-panel").exists()).toBe(false);
    expect(byTestId(wrapper, "ios-tool-apps").exists()).toBe(false);
  });

  it("closes the tool and forgets the results when another device is selected, even a late answer", async () => {
    fake.commands.ios_list_devices = [device("a"), device("b")];
    const apps = answersByHand("ios_list_apps");
    const { wrapper } = await mountPage();
    await click(wrapper, "ios-tool-apps");
    expect(toolHeader(wrapper)).toBe("Apps on Phone a · loading…");

    await deviceRow(wrapper, "b").trigger("click");
    expect(selectedUdid(wrapper)).toEqual(["b"]);
    expect(byTestId(wrapper, "ios-tool-apps").exists()).toBe(true);
    expect(wrapper.find(".tool-panel").exists()).toBe(false);

    await click(wrapper, "ios-tool-apps");
    apps[1].resolve([app("com.only.on.b")]);
    await flushPromises();
    apps[0].resolve([app("com.only.on.a")]);
    await flushPromises();
    expect(callsOf("ios_list_apps").map((call) => call.args)).toEqual([{ udid: "a" }, { udid: "b" }]);
    expect(allByTestId(wrapper, "ios-app").map((row) => row.find(".sub").text())).toEqual(["com.only.on.b"]);
  });

  it("keeps the tool open when the same device is clicked again", async () => {
    fake.commands.ios_list_apps = [app("com.acme.one")];
    const { wrapper } = await mountPage();
    await click(wrapper, "ios-tool-apps");
    await deviceRow(wrapper, "a").trigger("click");
    expect(allByTestId(wrapper, "ios-app")).toHaveLength(1);
  });

  const TOOLS = [
    {
      id: "apps", command: "ios_list_apps", loadingHeader: "Apps on Phone a · loading…", loadingText: "Reading apps from device…",
      errorTitle: "Couldn't list apps", emptyHeader: "Apps on Phone a · 0 apps",
      empty: ["No apps found", "Nothing installed to show, or the device has no user apps."],
    },
    {
      id: "webview", command: "ios_webviews", loadingHeader: "Web Inspector · connecting…", loadingText: "Connecting to Web Inspector…",
      errorTitle: "Couldn't reach Web Inspector", emptyHeader: "Web Inspector · 0 apps, 0 views",
      empty: ["No inspectable web views", "Enable Settings › Apps › Safari › Advanced › Web Inspector on the device, open an app with a web view, then refresh."],
    },
    {
      id: "profiles", command: "ios_list_profiles", loadingHeader: "Profiles on Phone a · loading…", loadingText: "Reading profiles from device…",
      errorTitle: "Couldn't list profiles", emptyHeader: "Profiles on Phone a · 0 profiles",
      empty: ["No profiles found", "No provisioning profiles are installed on this device."],
    },
    {
      id: "certificates", command: "ios_list_config_profiles", loadingHeader: "Profiles on Phone a · loading…", loadingText: "Reading profiles from device…",
      errorTitle: "Couldn't list profiles", emptyHeader: "Profiles on Phone a · 0 profiles",
      empty: ["No configuration profiles", "This device has no config profiles or certificates installed."],
    },
  ];

  it.each(TOOLS)("the $id tool loads, fails with the error text, tries again and shows its empty state", async (tool) => {
    const answers = answersByHand(tool.command);
    const { wrapper } = await mountPage();
    await click(wrapper, `ios-tool-${tool.id}`);
    expect(toolHeader(wrapper)).toBe(tool.loadingHeader);
    expect(wrapper.find(".tool-body").text()).toBe(tool.loadingText);

    await click(wrapper, "ios-tool-refresh");
    expect(callsOf(tool.command)).toHaveLength(1);

    answers[0].reject("Device is locked\nunlock it and try again");
    await flushPromises();
    expect(wrapper.find(".tool-body").text()).toContain(tool.errorTitle);
    expect(errorDescription(wrapper)).toBe("Device is locked\nunlock it and try again");

    await wrapper.findAll("button").find((button) => button.text() === "Try again").trigger("click");
    answers[1].resolve([]);
    await flushPromises();
    expect(callsOf(tool.command).map((call) => call.args)).toEqual([{ udid: "a" }, { udid: "a" }]);
    expect(toolHeader(wrapper)).toBe(tool.emptyHeader);
    expect(words(wrapper.find(".vqz-empty"))).toEqual(tool.empty);

    expect(byTestId(wrapper, "ios-tool-back").attributes("data-tooltip")).toBe("Back to options");
    await click(wrapper, "ios-tool-back");
    expect(byTestId(wrapper, `ios-tool-${tool.id}`).exists()).toBe(true);
  });

  it("offers the screenshot tool only as coming soon", async () => {
    const { wrapper } = await mountPage();
    const card = byTestId(wrapper, "ios-tool-screenshot");
    expect(words(card)).toEqual(["Screenshot", "Soon", "Capture the device screen (coming soon)."]);
    expect(card.attributes("disabled")).toBeDefined();
    expect(allByTestId(wrapper, "ios-tool-apps")).toHaveLength(1);
  });

  it("opens a listed web view page in a DevTools window", async () => {
    fake.commands.ios_webviews = [{ id: "PID:9", name: "Shop", bundle_id: "com.shop", is_proxy: false, pages: [{ app_id: "PID:9", page_id: 3, title: "Cart", url: null }] }];
    fake.commands.ios_start_webinspector_proxy = { port: 50200 };
    const { wrapper } = await mountPage();
    await click(wrapper, "ios-tool-webview");
    await click(wrapper, "ios-webview-page");
    expect(callsOf("ios_start_webinspector_proxy")[0].args).toEqual({ udid: "a", appId: "PID:9", pageId: 3 });
    expect(fake.createdWindows.map((w) => [w.label, w.options.url])).toEqual([
      ["safari-devtools-a-PID_9-3", "https://devtools.test/inspector.html?ws=localhost%3A50200%2Fdevtools%2Fpage%2F3"],
    ]);
  });

  it.each([
    [[app("com.acme.one", { name: "One", debuggable: true })], "Apps on Phone a · 1 app", [["One", "Debuggable", "com.acme.one", "1.0 (7)"]]],
    [[app("com.acme.one"), app("com.acme.two", { build: null })], "Apps on Phone a · 2 apps", [["com.acme.one", "com.acme.one", "1.0 (7)"], ["com.acme.two", "com.acme.two", "1.0"]]],
  ])("lists apps with their count, badges and versions (case %#)", async (apps, header, rows) => {
    fake.commands.ios_list_apps = apps;
    const { wrapper } = await mountPage();
    await click(wrapper, "ios-tool-apps");
    expect(toolHeader(wrapper)).toBe(header);
    expect(allByTestId(wrapper, "ios-app").map(words)).toEqual(rows);
  });

  it("marks an expired profile and shows a dash for a profile without expiry", async () => {
    const now = Math.floor(Date.now() / 1000);
    const profile = (name, fields) => ({
      name, team_name: "Acme", team_id: "TEAM1", uuid: `uuid-${name}`, expires_at: now + 86400 * 30, created_at: null,
      provisions_all_devices: false, device_count: 2, get_task_allow: false, ...fields,
    });
    fake.commands.ios_list_profiles = [
      profile("Old", { expires_at: now - 86400, get_task_allow: true }),
      profile("Current", { device_count: 1 }),
      profile("Forever", { expires_at: null, provisions_all_devices: true }),
    ];
    const { wrapper } = await mountPage();
    await click(wrapper, "ios-tool-profiles");
    expect(toolHeader(wrapper)).toBe("Profiles on Phone a · 3 profiles");
    const rows = allByTestId(wrapper, "ios-profile").map((row) => ({
      name: words(row.find(".name")),
      line: row.find(".sub").text(),
      expired: row.find('[data-testid="ios-profile-expiry"]').classes("expired"),
      date: row.find('[data-testid="ios-profile-expiry"]').text(),
    }));
    expect(rows.map(({ date: _date, ...rest }) => rest)).toEqual([
      { name: ["Old", "Expired", "Debuggable"], line: "Acme · TEAM1 · 2 devices", expired: true },
      { name: ["Current"], line: "Acme · TEAM1 · 1 device", expired: false },
      { name: ["Forever", "All devices"], line: "Acme · TEAM1", expired: false },
    ]);
    expect(rows[2].date).toBe("—");
    expect(rows.slice(0, 2).map((row) => row.date).every((date) => /\d{4}/.test(date))).toBe(true);
  });

  const MISSING_CA = ["Proxy root CA not found", "Install the “Tessavo Root CA” profile on the device, then refresh. Look for it under Settings › General › VPN & Device Management."];
  it.each([
    ["installed", [{ identifier: "com.tessavo.ca", display_name: "Tessavo Root CA", organization: "Tessavo", is_proxy_ca: true, has_certificate: true, removal_disallowed: false }],
      ["Proxy root CA is installed", "Installed ≠ trusted: for HTTPS interception the cert must also be enabled under", "Settings › General › About › Certificate Trust Settings", ". iOS doesn't expose that toggle, so verify it on the device."],
      [["Tessavo Root CA", "Proxy CA", "Tessavo · com.tessavo.ca"]]],
    ["missing", [{ identifier: "com.corp.mdm", display_name: null, organization: null, is_proxy_ca: false, has_certificate: true, removal_disallowed: true }],
      MISSING_CA,
      [["com.corp.mdm", "Certificate", "Locked", "com.corp.mdm"]]],
    ["missing on a device without profiles", [],
      MISSING_CA,
      []],
  ])("tells whether the proxy root CA is %s", async (_name, profiles, banner, rows) => {
    fake.commands.ios_list_config_profiles = profiles;
    const { wrapper } = await mountPage();
    await click(wrapper, "ios-tool-certificates");
    expect(words(byTestId(wrapper, "ios-proxy-ca"))).toEqual(banner);
    expect(allByTestId(wrapper, "ios-config-profile").map(words)).toEqual(rows);
  });

  it("shows no proxy CA verdict when the profiles could not be read", async () => {
    fake.commands.ios_list_config_profiles = () => Promise.reject("Lockdown error");
    const { wrapper } = await mountPage();
    await click(wrapper, "ios-tool-certificates");
    expect(wrapper.text()).toContain("Lockdown error");
    expect(byTestId(wrapper, "ios-proxy-ca").exists()).toBe(false);
  });

  it("goes back to the iOS page", async () => {
    const { wrapper, router } = await mountPage();
    await wrapper.find('button[aria-label="Back"]').trigger("click");
    await flushPromises();
    expect(router.currentRoute.value.path).toBe("/ios");
  });
});
