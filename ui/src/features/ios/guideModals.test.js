import { describe, expect, it, vi } from "vitest";
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { useMainStore } from "@/app/stores/main.js";
import IOSSetupModal from "@/components/modals/iOSSetupModal.vue";
import IOSCertificateSetupModal from "@/components/modals/iOSCertificateSetupModal.vue";

function mountGuide(component) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const main = useMainStore();
  main.systemInfo.networkInterfaces = [{ ipv4: "192.0.2.3", is_default: true }];
  main.runtime.proxy.port = 7779;
  return mount(component, { global: { plugins: [pinia] } });
}
const centreTitle = (wrapper) => wrapper.find(".centre h2").text();

describe("iOS setup guides", () => {
  it("moves the proxy guide on when the pulsing element is tapped, and shows server and port", async () => {
    const wrapper = mountGuide(IOSSetupModal);
    expect(centreTitle(wrapper)).toBe("Open Settings");
    await wrapper.find('[aria-label="Settings"]').trigger("click");
    expect(centreTitle(wrapper)).toBe("Open Wi-Fi");
    for (let tap = 0; tap < 3; tap++) await wrapper.find(".ios-pulse").trigger("click");
    expect(centreTitle(wrapper)).toBe("Enter server & port");
    expect(wrapper.text()).toContain("192.0.2.3");
    expect(wrapper.text()).toContain("7779");
    await wrapper.findAll(".ios-back").find((b) => b.text() === "Save").trigger("click");
    expect(centreTitle(wrapper)).toBe("Enter server & port");
    wrapper.unmount();
  });

  it("walks the certificate guide and installs the simulated profile", async () => {
    const wrapper = mountGuide(IOSCertificateSetupModal);
    expect(centreTitle(wrapper)).toBe("Download the certificate");
    await wrapper.findAll(".steps .step")[1].trigger("click");
    await wrapper.find(".ios-pulse").trigger("click");
    expect(centreTitle(wrapper)).toBe("Install the profile");
    await wrapper.find(".ios-pulse").trigger("click");
    expect(wrapper.text()).toContain("Profile Installed");
    expect(wrapper.text()).toContain("Verified");
    wrapper.unmount();
  });
});
