import { beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/app/kit/modal.js", async (original) => ({ ...(await original()), openDialog: vi.fn(async () => false), popModal: vi.fn() }));
import { openDialog, popModal } from "@/app/kit/modal.js";
import { useSettingsStore } from "@/app/stores/settings.js";
import VendorsModal from "./VendorsModal.vue";

function mountModal(vendors) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const settings = useSettingsStore();
  settings.vendors = vendors;
  const wrapper = mount(VendorsModal, { global: { plugins: [pinia], directives: { tooltip: {} } } });
  return { wrapper, settings };
}
const row = (wrapper, name) => wrapper.findAll(".row").find((r) => r.find(".name").text() === name);
const applyButton = (wrapper) => wrapper.findAll("button").find((b) => b.text() === "Apply");

describe("vendors modal", () => {
  beforeEach(() => {
    vi.mocked(openDialog).mockClear();
    vi.mocked(popModal).mockClear();
  });

  it("groups vendors and changes nothing until Apply", async () => {
    const { wrapper, settings } = mountModal({ firebase: { enabled: true, customRules: [], position: 0 } });
    expect(wrapper.findAll(".group h3").map((h) => h.text())).toEqual(["Enabled · 1", "Available"]);
    expect(wrapper.text()).not.toContain("Debug");
    expect(applyButton(wrapper).attributes("disabled")).toBeDefined();
    await row(wrapper, "Adobe Analytics").find('[role="switch"]').trigger("click");
    expect(settings.vendors.adobe).toBeUndefined();
    expect(wrapper.findAll(".group h3")[0].text()).toBe("Enabled · 2");
    expect(applyButton(wrapper).attributes("disabled")).toBeUndefined();
    await applyButton(wrapper).trigger("click");
    await flushPromises();
    expect(settings.vendors.adobe).toEqual({ enabled: true, customRules: [] });
    expect(settings.vendors.firebase.enabled).toBe(true);
    expect(popModal).toHaveBeenCalled();
    expect(openDialog).toHaveBeenCalledWith(expect.objectContaining({ title: "Reload required", confirmText: "Reload", cancelText: "Later" }));
  });

  it("adds a custom host that keeps the first template's path, and refuses invalid input", async () => {
    const { wrapper, settings } = mountModal({ firebase: { enabled: false, customRules: [], position: 0 } });
    await row(wrapper, "Firebase").trigger("click");
    expect(wrapper.text()).toContain("Capture extra hosts as Firebase.");
    expect(wrapper.text()).toContain("No custom hosts yet.");
    const input = wrapper.find("form input");
    const add = () => wrapper.findAll("button").find((b) => b.text() === "Add");
    await input.setValue("ab.cd/e");
    expect(wrapper.find(".error").text()).toBe("Enter a hostname, not a URL");
    expect(add().attributes("disabled")).toBeDefined();
    await input.setValue("  My.Collect.io ");
    expect(wrapper.find(".error").exists()).toBe(false);
    await add().trigger("click");
    const [rule] = settings.vendors.firebase.customRules;
    expect(rule.match.hosts).toEqual([{ op: "equals", value: "My.Collect.io" }]);
    expect(rule.match.path.map((p) => p.value)).toEqual(["/a", "/s", "/app-measurement"]);
    expect(input.element.value).toBe("");
    expect(wrapper.text()).toContain("My.Collect.io");
    await wrapper.findAll("button").find((b) => b.text() === "Remove").trigger("click");
    expect(settings.vendors.firebase.customRules).toEqual([]);
  });
});
