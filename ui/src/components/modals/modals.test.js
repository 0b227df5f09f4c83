// @vitest-environment jsdom
// The ad markup is cleaned by DOMPurify, which needs a full HTML parser.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "@vue/test-utils";
import { Modal } from "jenesius-vue-modal";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { fake, resetFake } from "@/test/fakeBridge.js";
import { useMainStore } from "@/app/stores/main.js";
import AboutModal from "./AboutModal.vue";
import AdDetailsModal from "./AdDetailsModal.vue";
import AdModal from "./AdModal.vue";
import FirewallAccessModal from "./FirewallAccessModal.vue";
import NetworkInterfacesModal from "./NetworkInterfacesModal.vue";
import WelcomeModal from "./WelcomeModal.vue";

describe("information modals", () => {
  beforeEach(() => {
    resetFake();
    setActivePinia(createPinia());
    useMainStore().systemInfo.networkInterfaces = [
      { name: "wlan0", interface_type: "IEEE 802.11", ipv4: "192.0.2.7", ipv6: null, is_default: false },
      { name: "tun0", interface_type: "Tunnel", ipv4: null, ipv6: "2001:db8::1", is_default: false },
      { name: "eth0", interface_type: "Ethernet", ipv4: "198.51.100.2", ipv6: "2001:db8::2", is_default: true },
    ];
  });

  it.each([
    ["About", AboutModal, {}, ["Version 2.0.3", "Website", "Community"]],
    ["Version History", AboutModal, { tab: "history" }, ["v2.0.3", "2026-07-27", "Fix: Standardized Firebase EEC reporting", "v2.0.2"]],
    ["System Info", AboutModal, { tab: "system" }, ["System Information", "Operating system", "eth0", "198.51.100.2", "Reset settings"]],
    ["Welcome", WelcomeModal, { noCountdown: true }, ["TESSAVO", "FOR APPS", "v2.0.3"]],
    ["Firewall", FirewallAccessModal, {}, ["Your device needs to reach this computer", "Not now", "Allow incoming connections"]],
  ])("%s shows its texts", (_name, component, props, texts) => {
    const text = mount(component, { props }).text();
    for (const t of texts) expect(text).toContain(t);
  });

  it("lists IPv4 interfaces, the default first, with readable types", () => {
    const wrapper = mount(NetworkInterfacesModal);
    const entries = wrapper.findAll(".entry").map((e) => [e.find(".address").text(), e.find(".type").text()]);
    expect(entries).toEqual([["198.51.100.2", "Ethernet"], ["192.0.2.7", "Wi-Fi"]]);
    expect(wrapper.findAll(".entry")[0].text()).toContain("IPv6");
  });

  it("answers the firewall prompt", async () => {
    const wrapper = mount(FirewallAccessModal);
    const buttons = wrapper.findAll("button");
    await buttons.find((b) => b.text() === "Not now").trigger("click");
    await buttons.find((b) => b.text() === "Allow incoming connections").trigger("click");
    expect(wrapper.emitted(Modal.EVENT_PROMPT)).toEqual([[false], [true]]);
  });

  it("cleans an ad's detail markup and opens its address with the campaign", async () => {
    const ad = { details: '<p>Hi<img src=x onerror="steal()"></p>', destination_url: "https://a.example/", campaign: { source: "app" }, action: "Read more" };
    const wrapper = mount(AdDetailsModal, { props: { ad } });
    expect(wrapper.find(".details [onerror]").exists()).toBe(false);
    await wrapper.findAll("button").find((b) => b.text() === "Read more").trigger("click");
    expect(fake.opened).toEqual(["https://a.example/?utm_source=app"]);
  });

  it("opens a modal ad's tracking address before its destination", async () => {
    const ad = { creative: { title: "Try it", cta: "Go" }, tracking: { click_url: "https://t.example/c" }, destination_url: "https://a.example/" };
    const wrapper = mount(AdModal, { props: { ad } });
    await wrapper.find(".cta").trigger("click");
    expect(fake.opened).toEqual(["https://t.example/c"]);
  });
});
