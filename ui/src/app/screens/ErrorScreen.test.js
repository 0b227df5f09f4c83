import { beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { fake, resetFake } from "@/test/fakeBridge.js";
import ErrorScreen from "./ErrorScreen.vue";
import { useMainStore } from "@/app/stores/main.js";

describe("error screen", () => {
  beforeEach(() => {
    resetFake();
    setActivePinia(createPinia());
  });

  it.each([
    ["no error record", null, "An unexpected error occurred while starting the app.", []],
    ["a retryable failure", { message: "x", userMessage: "Failed to load settings.", traceId: "t-1", retryable: true }, "Failed to load settings.", ["Try again", "t-1"]],
    ["a required update", { code: "UPDATE_REQUIRED", message: "m", userMessage: "Please update.", traceId: "t-2", retryable: false }, "Please update.", ["Update now", "t-2"]],
    ["a final failure", { message: "x", traceId: "t-3", retryable: false }, "An unexpected error occurred while starting the app.", ["t-3"]],
  ])("with %s", (_name, error, heading, buttons) => {
    useMainStore().error = error;
    const wrapper = mount(ErrorScreen);
    expect(wrapper.find("h1").text()).toBe(heading);
    expect(wrapper.findAll("button").map((b) => b.text())).toEqual(buttons);
  });

  it("opens the web site for an update", async () => {
    useMainStore().error = { code: "UPDATE_REQUIRED", traceId: "t" };
    const wrapper = mount(ErrorScreen);
    await wrapper.findAll("button")[0].trigger("click");
    expect(fake.opened).toHaveLength(1);
  });

  it("copies the trace id and says so for a moment", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    useMainStore().error = { traceId: "abc", retryable: false };
    const wrapper = mount(ErrorScreen);
    await wrapper.find(".trace").trigger("click");
    await vi.advanceTimersByTimeAsync(0);
    expect(writeText).toHaveBeenCalledWith("abc");
    expect(wrapper.find(".trace").attributes("title")).toBe("Copied");
    await vi.advanceTimersByTimeAsync(1500);
    expect(wrapper.find(".trace").attributes("title")).toBe("Copy trace id");
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });
});
