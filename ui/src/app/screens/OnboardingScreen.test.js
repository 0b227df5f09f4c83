import { beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { createMemoryHistory, createRouter } from "vue-router";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("canvas-confetti", () => ({ default: vi.fn() }));
import confetti from "canvas-confetti";
import OnboardingScreen from "./OnboardingScreen.vue";
import { useSettingsStore } from "@/app/stores/settings.js";

function mountOnboarding() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/:any(.*)", component: { template: "<div />" } }] });
  router.push("/onboarding");
  return { wrapper: mount(OnboardingScreen, { global: { plugins: [router] } }), router };
}

describe("onboarding", () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.useFakeTimers();
  });

  it("switches Firebase on only when the settings hold no entry for it", () => {
    mountOnboarding();
    expect(useSettingsStore().vendors.firebase).toEqual({ enabled: true, customRules: [] });
    setActivePinia(createPinia());
    useSettingsStore().vendors = { firebase: { enabled: false, customRules: [], position: 0 } };
    mountOnboarding();
    expect(useSettingsStore().vendors.firebase.enabled).toBe(false);
  });

  it("counts as seen on reaching the last step, and celebrates on finishing", async () => {
    const { wrapper, router } = mountOnboarding();
    expect(wrapper.find(".counter").text()).toContain("01 / 05");
    await wrapper.find('[aria-label="Go to step 5"]').trigger("click");
    expect(useSettingsStore().hasSeenOnboarding).toBe(true);
    expect(confetti).not.toHaveBeenCalled();
    await wrapper.find(".continue").trigger("click");
    await vi.advanceTimersByTimeAsync(500);
    expect(confetti).toHaveBeenCalledTimes(5);
    expect(confetti.mock.calls[0][0]).toMatchObject({ particleCount: 80, spread: 55, startVelocity: 45, angle: 80, ticks: 250, gravity: 0.65, decay: 0.94, origin: { y: 0.7 } });
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe("/welcome"));
  });

  it("counts the enabled offered vendors", async () => {
    const { wrapper } = mountOnboarding();
    await wrapper.find('[aria-label="Go to step 3"]').trigger("click");
    await vi.advanceTimersByTimeAsync(400);
    expect(wrapper.find(".count").text()).toBe("1 of 5 selected");
    await wrapper.findAll(".vendor")[1].trigger("click");
    expect(wrapper.find(".count").text()).toBe("2 of 5 selected");
    expect(wrapper.findAll(".vendor")[4].text()).toContain("iOS");
  });

  it("flips a vendor from its switch as well as from its row", async () => {
    const { wrapper } = mountOnboarding();
    await wrapper.find('[aria-label="Go to step 3"]').trigger("click");
    await vi.advanceTimersByTimeAsync(400);
    const adobeSwitch = wrapper.findAll(".vendor")[2].find('[role="switch"]');
    await adobeSwitch.trigger("click");
    expect(useSettingsStore().vendors.adobe.enabled).toBe(true);
    expect(wrapper.find(".count").text()).toBe("2 of 5 selected");
    await adobeSwitch.trigger("click");
    expect(useSettingsStore().vendors.adobe.enabled).toBe(false);
  });
});
