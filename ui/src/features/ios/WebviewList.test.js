import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import WebviewList from "./WebviewList.vue";

// The stand-in for v-tooltip keeps the text where a test can read it.
const tooltip = { mounted: (el, binding) => { el.dataset.tooltip = binding.value; } };

const page = (appId, pageId, title, url) => ({ app_id: appId, page_id: pageId, title, url });
const SAMPLE = [
  { id: "PID:100", name: "Safari", bundle_id: "com.apple.mobilesafari", is_proxy: false, pages: [page("PID:100", 1, "Start", "https://start.test/"), page("PID:100", 4, null, null)] },
  { id: "PID:200", name: null, bundle_id: "com.acme.shop", is_proxy: true, pages: [page("PID:200", 9, "Cart", "https://shop.test/cart")] },
  { id: "PID:300", name: "Mail", bundle_id: "com.apple.mobilemail", is_proxy: false, pages: [] },
  { id: "PID:400", name: null, bundle_id: null, is_proxy: false, pages: [page("PID:400", 2, "", "about:blank")] },
];

const mountList = (props) => mount(WebviewList, { props, global: { directives: { tooltip } } });
const header = (wrapper) => wrapper.find(".tool-title").text();
const parts = (node) => [...node.element.children].map((child) => child.textContent.trim());

describe("web view list", () => {
  it("lists only applications with pages, each page as a button", () => {
    const wrapper = mountList({ items: SAMPLE });
    expect(header(wrapper)).toBe("Web Inspector · 3 apps, 4 views");
    const apps = wrapper.findAll('[data-testid="ios-webview-app"]').map((app) => parts(app.find(".app-head")));
    expect(apps).toEqual([["Safari", "2 views"], ["com.acme.shop", "Proxy", "1 view"], ["PID:400", "1 view"]]);
    const pages = wrapper.findAll('[data-testid="ios-webview-page"]');
    expect(pages.map(parts)).toEqual([
      ["Start", "https://start.test/", "#1"], ["Untitled", "#4"], ["Cart", "https://shop.test/cart", "#9"], ["Untitled", "about:blank", "#2"],
    ]);
    expect(pages.every((button) => button.attributes("data-tooltip") === "Open in Web Inspector")).toBe(true);
  });

  it("hands the clicked page and its application to the screen", async () => {
    const wrapper = mountList({ items: SAMPLE });
    await wrapper.findAll('[data-testid="ios-webview-page"]')[2].trigger("click");
    expect(wrapper.emitted("open")).toEqual([[SAMPLE[1], SAMPLE[1].pages[0]]]);
  });

  it.each([
    [[SAMPLE[1]], "Web Inspector · 1 app, 1 view"],
    [[SAMPLE[0], SAMPLE[2]], "Web Inspector · 1 app, 2 views"],
  ])("counts %# in the singular and the plural", (items, text) => {
    expect(header(mountList({ items }))).toBe(text);
  });

  it.each([
    ["no application", []],
    ["applications without pages", [SAMPLE[2]]],
  ])("shows how to enable the inspector with %s", (_name, items) => {
    const wrapper = mountList({ items });
    expect(header(wrapper)).toBe("Web Inspector · 0 apps, 0 views");
    expect(wrapper.text()).toContain("No inspectable web views");
    expect(wrapper.text()).toContain("Enable Settings › Apps › Safari › Advanced › Web Inspector on the device, open an app with a web view, then refresh.");
    expect(wrapper.find('[data-testid="ios-webview-page"]').exists()).toBe(false);
  });

  it("shows the connection and its failure", () => {
    expect(mountList({ items: [], loading: true }).text()).toContain("Connecting to Web Inspector…");
    expect(header(mountList({ items: [], loading: true }))).toBe("Web Inspector · connecting…");
    const failed = mountList({ items: [], error: "Web Inspector timed out\nunlock the device" });
    expect(failed.text()).toContain("Couldn't reach Web Inspector");
    expect(failed.find(".description").element.textContent).toBe("Web Inspector timed out\nunlock the device");
  });
});
