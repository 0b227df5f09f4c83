import { beforeEach, describe, expect, it, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { routeAfterSplash } from "./startup.js";
import { connectMainStore, useMainStore } from "@/app/stores/main.js";
import { useSettingsStore } from "@/app/stores/settings.js";

describe("route after the splash", () => {
  let router;
  beforeEach(() => {
    setActivePinia(createPinia());
    router = { replace: vi.fn() };
    connectMainStore({ router });
  });

  it("turns a failed start-up into a retryable error", () => {
    expect(routeAfterSplash({ success: false, error: "boom", traceId: "t1" }, router)).toBe("/error");
    expect(useMainStore().error).toEqual({ message: "boom", userMessage: "boom", traceId: "t1", retryable: true });
    expect(useMainStore().state).toBe("error");
    expect(router.replace).toHaveBeenCalledWith("/error");
  });

  it("fills in an unknown error and a trace id", () => {
    routeAfterSplash(null, router);
    expect(useMainStore().error).toMatchObject({ message: "Unknown error", retryable: true });
    expect(useMainStore().error.traceId).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("shows onboarding first, even when an update is required", () => {
    useMainStore().updateStatus = "required";
    expect(routeAfterSplash({ success: true }, router)).toBe("/onboarding");
  });

  it("stops a seen onboarding on a required update", () => {
    useSettingsStore().hasSeenOnboarding = true;
    const main = useMainStore();
    main.updateStatus = "required";
    main.feed.versions.zorv = { stable: null, beta: null, minimum_required: "2.1.0" };
    routeAfterSplash({ success: true }, router);
    expect(main.error).toMatchObject({
      code: "UPDATE_REQUIRED",
      message: "Version 2.0.3 is below the minimum required 2.1.0.",
      userMessage: "You're running version 2.0.3, but version 2.1.0 is available. Please update to continue.",
      retryable: false,
    });
  });

  it("goes to the welcome step otherwise", () => {
    useSettingsStore().hasSeenOnboarding = true;
    expect(routeAfterSplash({ success: true }, router)).toBe("/welcome");
    expect(router.replace).toHaveBeenCalledWith("/welcome");
  });
});
