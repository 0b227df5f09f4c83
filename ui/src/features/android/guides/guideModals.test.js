import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "@vue/test-utils";
import AndroidSetupModal from "@/components/modals/AndroidSetupModal.vue";
import AndroidLinkDeviceSetupModal from "@/components/modals/AndroidLinkDeviceSetupModal.vue";
import { DEVELOPER_MODE_GUIDE_STEPS, LINK_DEVICE_GUIDE_STEPS } from "./androidGuides.js";

const centre = (wrapper) => [wrapper.find(".centre h2").text(), wrapper.find(".crumb").text()];
const pulsing = (wrapper) => wrapper.find(".device .and-pulse");
const buildNumber = (wrapper) => wrapper.find('[data-testid="guide-build-number"]');
const buildMessage = (wrapper) => wrapper.find('[data-testid="guide-build-message"]');
const pinPad = (wrapper) => wrapper.find('[data-testid="guide-pin-pad"]');
const pressKeys = async (wrapper, keys) => {
  for (const key of keys) await pinPad(wrapper).findAll(".key").find((k) => k.text() === key).trigger("click");
};

describe("Android setup guides", () => {
  let wrapper;
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    wrapper?.unmount();
    vi.useRealTimers();
  });

  it("leads through developer mode by the pulsing icon and row, and counts the Build number taps down", async () => {
    wrapper = mount(AndroidSetupModal);
    expect(wrapper.find(".left h2").text()).toBe("Android Setup");
    expect(wrapper.find(".subtitle").text()).toBe("Enable Developer Options");
    expect(centre(wrapper)).toEqual(["Open Settings", "› Home → Settings"]);
    await wrapper.find('.device [aria-label="Settings"]').trigger("click");
    expect(centre(wrapper)).toEqual(["Find “About phone”", "› Settings → About phone"]);
    expect(pulsing(wrapper).text()).toContain("About phone");
    await pulsing(wrapper).trigger("click");
    expect(centre(wrapper)).toEqual(["Tap “Build number” 7×", "› About phone → Build number ×7"]);

    expect(buildMessage(wrapper).exists()).toBe(false);
    const countdown = [];
    for (let tap = 0; tap < 6; tap++) {
      await buildNumber(wrapper).trigger("click");
      countdown.push(buildMessage(wrapper).text());
    }
    expect(countdown).toEqual([6, 5, 4, 3, 2, 1].map((n) => `You are now ${n} steps away from being a developer`));
    expect(pinPad(wrapper).exists()).toBe(false);

    await buildNumber(wrapper).trigger("click");
    expect(pinPad(wrapper).exists()).toBe(true);
    await pressKeys(wrapper, ["1", "2", "3"]);
    await vi.advanceTimersByTimeAsync(1000);
    expect([pinPad(wrapper).findAll(".dot.filled").length, buildMessage(wrapper).exists()]).toEqual([3, false]);
    await pressKeys(wrapper, ["0"]);
    expect(pinPad(wrapper).findAll(".dot.filled").length).toBe(4);
    await vi.advanceTimersByTimeAsync(300);
    expect(pinPad(wrapper).exists()).toBe(false);
    expect(buildMessage(wrapper).text()).toBe("You are now a developer!");

    await buildNumber(wrapper).trigger("click");
    expect([pinPad(wrapper).exists(), buildMessage(wrapper).text()]).toEqual([false, "You are now a developer!"]);
  });

  it("leads through the seven wireless linking screens by their pulsing rows and buttons", async () => {
    wrapper = mount(AndroidLinkDeviceSetupModal);
    expect(wrapper.find(".left h2").text()).toBe("Link Device");
    expect(wrapper.find(".subtitle").text()).toBe("Wireless ADB Setup");
    const seen = [centre(wrapper)];
    await wrapper.find('.device [aria-label="Settings"]').trigger("click");
    seen.push(centre(wrapper));
    for (let step = 1; step < 6; step++) {
      await pulsing(wrapper).trigger("click");
      seen.push(centre(wrapper));
    }
    expect(seen).toEqual([
      ["Open Settings", "› Home → Settings"],
      ["Go to System", "› Settings → System"],
      ["Developer Options", "› System → Developer options"],
      ["Wireless Debugging", "› Developer options → Wireless debugging"],
      ["Pair Device", "› Wireless debugging → Pair device with QR code"],
      ["Scan QR Code", "› Pair device → Scan QR code"],
      ["Pairing Complete", "› Wireless debugging → Paired devices"],
    ]);
    expect(wrapper.find('[data-testid="guide-paired-device"]').text()).toContain("Tessavo For Apps");
    expect(wrapper.find(".steps .step small").text()).toBe(LINK_DEVICE_GUIDE_STEPS[6].description);
  });

  it("states what linking relies on", () => {
    const wording = (steps) => steps.flatMap((s) => [s.description, ...(s.details ?? []), s.note ?? ""]).join("\n");
    const link = wording(LINK_DEVICE_GUIDE_STEPS);
    for (const need of [/same Wi-Fi network/, /Android 11 or newer/, /USB debugging.*turned on/, /computers you trust/]) expect(link).toMatch(need);
    expect(wording(DEVELOPER_MODE_GUIDE_STEPS)).toMatch(/computers you trust/);
  });
});
