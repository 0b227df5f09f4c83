// @vitest-environment jsdom
// DOMPurify needs a full HTML parser; happy-dom's keeps script elements it should drop.
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { adDestinationUrl, adWindowHolds, fillSlots } from "./adSlots.js";

const NOW = Date.parse("2026-06-01T12:00:00Z");

describe("ad addresses and time windows", () => {
  it.each([
    [{ destination_url: "https://a.example/x?q=1", campaign: { source: "app", medium: "banner" } }, "https://a.example/x?q=1&utm_source=app&utm_medium=banner"],
    [{ destination_url: "https://a.example/?utm_source=old", campaign: { source: "app", term: "2.0.3 > 2.0.4" } }, "https://a.example/?utm_source=app&utm_term=2.0.3+%3E+2.0.4"],
    [{ campaign: { source: "app" } }, null],
    [{ destination_url: "not a url" }, null],
  ])("%j opens %s", (ad, url) => {
    expect(adDestinationUrl(ad)).toBe(url);
  });

  it.each([
    [{}, true],
    [{ ends_at: "2026-05-01T00:00:00Z" }, false],
    [{ starts_at: "2026-07-01T00:00:00Z" }, false],
    [{ campaign: { ends_at: "2026-05-01T00:00:00Z" } }, false],
    [{ ends_at: "2026-07-01T00:00:00Z", campaign: { ends_at: "2026-05-01T00:00:00Z" } }, true],
  ])("window of %j holds: %s", (ad, holds) => {
    expect(adWindowHolds(ad, NOW)).toBe(holds);
  });
});

describe("slot filling", () => {
  let actions;
  beforeEach(() => {
    document.body.innerHTML = `
      <div class="slot" id="ad-slot-home-top"></div>
      <div class="slot" id="ad-slot-home-side"><span class="placeholder">Image Space</span></div>
      <div id="ad-slot-not-a-slot"></div>`;
    actions = { open: vi.fn(), details: vi.fn(), dismiss: vi.fn(), dismissed: new Set() };
  });
  const top = () => document.getElementById("ad-slot-home-top");

  it("renders an alert with its button and no dismiss button when not dismissable", () => {
    const ad = { id: "ad-slot-home-top", type: "alert", text: "Hello", cta: "Go", dismissable: false, details: "<b>more</b>" };
    fillSlots(document.body, [ad], actions, NOW);
    expect(top().dataset.adFilled).toBe("ad-slot-home-top");
    expect(top().textContent).toContain("Hello");
    expect(top().querySelector('[aria-label="Dismiss"]')).toBeNull();
    top().querySelector(".ad-alert-cta").click();
    expect(actions.details).toHaveBeenCalledWith(ad);
    expect(actions.open).not.toHaveBeenCalled();
  });

  it("keeps a slot's own content until an ad fills it, and empties a slot whose ad went away", () => {
    const side = document.getElementById("ad-slot-home-side");
    fillSlots(document.body, [], actions, NOW);
    expect(side.textContent).toBe("Image Space");
    fillSlots(document.body, [{ id: "ad-slot-home-top", type: "alert", text: "x" }], actions, NOW);
    fillSlots(document.body, [{ id: "ad-slot-home-top", type: "alert", text: "x", ends_at: "2026-01-01T00:00:00Z" }], actions, NOW);
    expect(top().childNodes).toHaveLength(0);
    expect(top().dataset.adFilled).toBeUndefined();
  });

  it("leaves out dismissed ads and disabled ones", () => {
    actions.dismissed.add("ad-slot-home-top");
    fillSlots(document.body, [{ id: "ad-slot-home-top", type: "alert", text: "x" }], actions, NOW);
    expect(top().dataset.adFilled).toBeUndefined();
    actions.dismissed.clear();
    fillSlots(document.body, [{ id: "ad-slot-home-top", type: "alert", text: "x", enabled: false }], actions, NOW);
    expect(top().dataset.adFilled).toBeUndefined();
  });

  it("cleans raw markup from the feed before showing it", () => {
    const ad = { id: "ad-slot-home-top", type: "html", creative: { html: '<a href="https://a.example" onclick="steal()">Hi</a><script>steal()</script><img src=x onerror=steal()>' } };
    fillSlots(document.body, [ad], actions, NOW);
    expect(top().querySelector("script")).toBeNull();
    expect(top().querySelector("[onclick],[onerror]")).toBeNull();
    expect(top().querySelector("a").textContent).toBe("Hi");
  });

  it("opens an image ad through the opener instead of following the link", () => {
    const ad = { id: "ad-slot-home-top", type: "image", image: "/pic.png", destination_url: "https://a.example", campaign: { name: "Pic" } };
    fillSlots(document.body, [ad], actions, NOW);
    const img = top().querySelector("img");
    expect(img.alt).toBe("Pic");
    img.click();
    expect(actions.open).toHaveBeenCalledWith(ad);
  });
});
