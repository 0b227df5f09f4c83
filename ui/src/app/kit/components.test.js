import { afterEach, describe, expect, it, vi } from "vitest";
import { defineComponent, nextTick } from "vue";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import VQZKeyValueTable from "./VQZKeyValueTable.vue";
import { VALUE_PREVIEW_CHARS, cutText } from "./formatValue.js";
import { rawText } from "./prettyPrint.js";
import VQZTab from "./VQZTab.vue";
import VQZTabs from "./VQZTabs.vue";
import VQZSwitch from "./VQZSwitch.vue";
import VQZVendorLoader from "./VQZVendorLoader.vue";
import ToastContainer from "./ToastContainer.vue";
import { closeToast, showToast, useToast } from "./toast.js";

describe("kit components", () => {
  afterEach(() => {
    for (const t of [...useToast().toasts]) closeToast(t.id);
    document.body.innerHTML = "";
  });

  it("key-value table: objects as a raw block, null as an empty cell, friendly names with the raw key", () => {
    const wrapper = mount(VQZKeyValueTable, {
      props: { rows: [{ key: "en", value: { a: [1, 2] } }, { key: "ep", value: null }, { key: "n", value: 5 }], friendlyName: (k) => (k === "en" ? "Event name" : k) },
    });
    const cells = wrapper.findAll("td.value");
    expect(cells[0].find("pre.raw").text()).toBe('{\n\t"a": [1, 2]\n}');
    expect(cells[0].find(".raw-key").text()).toBe("en");
    expect(cells[1].text()).toBe("");
    expect(cells[2].text()).toBe("5");
  });

  it.each([
    ["a long text", "x".repeat(VALUE_PREVIEW_CHARS + 1), "x".repeat(VALUE_PREVIEW_CHARS)],
    ["an object whose raw text is long", { blob: "y".repeat(VALUE_PREVIEW_CHARS) }, `{\n\t"blob": "${"y".repeat(VALUE_PREVIEW_CHARS - 12)}`],
  ])("key-value table shows %s cut, whole on request, and copies it whole", async (_case, value, cut) => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    const whole = typeof value === "string" ? value : rawText(value);
    const wrapper = mount(VQZKeyValueTable, { props: { rows: [{ key: "short", value: "fits" }, { key: "long", value }] } });
    const [short, long] = wrapper.findAll("td.value");
    expect(short.text()).toBe("fits");
    expect(long.find("[data-testid='kv-cut-text']").text()).toBe(`${cut}…`);
    expect(long.text()).not.toContain(whole);
    await long.find("[data-testid='kv-copy']").trigger("click");
    await flushPromises();
    expect(writeText).toHaveBeenCalledWith(whole);
    await long.find("[data-testid='kv-show-all']").trigger("click");
    expect(long.text()).toContain(whole);
    expect(long.find("[data-testid='kv-cut-text']").exists()).toBe(false);
    vi.unstubAllGlobals();
  });

  it.each([
    ["fits", "abc", 3, null],
    ["cut", "abcd", 3, "abc"],
    ["never half a surrogate pair", "ab😀d", 3, "ab"],
  ])("cut text: %s", (_case, text, limit, expected) => {
    expect(cutText(text, limit)).toBe(expected);
  });

  it("key-value table shows its empty message across both columns", () => {
    const wrapper = mount(VQZKeyValueTable, { props: { rows: [], emptyMessage: "No parameters" } });
    expect(wrapper.find("td.empty").attributes("colspan")).toBe("2");
    expect(wrapper.text()).toBe("No parameters");
  });

  it("tabs activate the first tab and render only the active panel", async () => {
    const wrapper = mount(defineComponent({
      components: { VQZTabs, VQZTab },
      data: () => ({ active: "" }),
      template: `<VQZTabs v-model="active"><VQZTab label="One">first</VQZTab><VQZTab label="Two" value="two">second</VQZTab></VQZTabs>`,
    }));
    await nextTick();
    expect(wrapper.vm.active).toBe("One");
    expect(wrapper.find('[role="tabpanel"]').text()).toBe("first");
    await wrapper.findAll('[role="tab"]')[1].trigger("click");
    expect(wrapper.vm.active).toBe("two");
    expect(wrapper.findAll('[role="tabpanel"]').map((p) => p.text())).toEqual(["second"]);
  });

  it("a tab outside tabs fails with its own message", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(() => mount(VQZTab, { props: { label: "x" } })).toThrow("<VQZTab> must be used inside <VQZTabs>");
  });

  it("switch flips its model unless disabled", async () => {
    const wrapper = mount(VQZSwitch, { props: { modelValue: false, "onUpdate:modelValue": (v) => wrapper.setProps({ modelValue: v }) } });
    await wrapper.trigger("click");
    expect(wrapper.attributes("aria-checked")).toBe("true");
    await wrapper.setProps({ disabled: true });
    await wrapper.trigger("click");
    expect(wrapper.attributes("aria-checked")).toBe("true");
  });

  it("vendor loader names the vendor from the registry", () => {
    setActivePinia(createPinia());
    expect(mount(VQZVendorLoader, { props: { vendorKey: "adobe" } }).text()).toBe("Waiting for Adobe Analytics…");
    expect(mount(VQZVendorLoader, { props: { vendorKey: "nope" } }).text()).toBe("Waiting for nope…");
  });

  it("toast actions run with the toast id and close it unless told not to", async () => {
    mount(ToastContainer, { attachTo: document.body });
    const keep = vi.fn();
    const undo = vi.fn();
    const id = showToast("Saved", { actions: [{ label: "Undo", onClick: undo }, { label: "Keep", onClick: keep, closeOnClick: false }] });
    await nextTick();
    const buttons = () => [...document.querySelectorAll(".toast-item button")].filter((b) => b.textContent.trim() === "Keep" || b.textContent.trim() === "Undo");
    buttons().find((b) => b.textContent.trim() === "Keep").click();
    expect(keep).toHaveBeenCalledWith(id);
    expect(useToast().toasts.map((t) => t.id)).toEqual([id]);
    buttons().find((b) => b.textContent.trim() === "Undo").click();
    expect(undo).toHaveBeenCalledWith(id);
    expect(useToast().toasts).toHaveLength(0);
  });
});
