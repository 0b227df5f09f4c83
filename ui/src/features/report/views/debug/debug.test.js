import { describe, expect, it } from "vitest";
import { debugSections, hitCountLabel, keepSelection, statusAccent, vendorLabel } from "./debugHit.js";

describe("debug view", () => {
  it.each([
    [0, "neutral"],
    [204, "success"],
    [302, "warning"],
    [404, "danger"],
    [503, "danger"],
  ])("colours status %i as %s", (status, accent) => {
    expect(statusAccent(status)).toBe(accent);
  });

  it.each([
    [{ _detection: { vendor: "firebase", hitType: "hit" } }, "firebase.hit"],
    [{ _detection: { vendor: "debug" } }, "debug"],
    [{}, ""],
  ])("labels %j as %j", (entry, expected) => {
    expect(vendorLabel(entry)).toBe(expected);
  });

  it("builds sections, leaving out empty general rows and showing payloads as trees", () => {
    const sections = debugSections({
      request: { method: "POST", url: "https://x/y?a=1", queryString: [{ name: "a", value: "1" }], headers: [{ name: "h", value: "v" }], postData: { mimeType: "application/json", text: '{"a":1}' } },
      response: { status: 200, statusText: "OK", headers: [], content: { mimeType: "", text: "<b>ok</b>" } },
      _detection: { vendor: "debug", proto: "" },
      _payload: { a: 1 },
    });
    expect(sections.general.map((r) => r.key)).toEqual(["Method", "URL", "Status", "Vendor", "Request type"]);
    expect(sections.query).toEqual([{ key: "a", value: "1" }]);
    expect(sections.requestHeaders).toEqual([{ key: "h", value: "v" }]);
    expect(sections.requestBody).toEqual({ tree: { a: 1 } });
    expect(sections.responseBody).toBe("<b>ok</b>");
  });

  it("shows a body text without payload as written and omits missing bodies", () => {
    expect(debugSections({ request: { postData: { text: "raw" } } }).requestBody).toEqual({ text: "raw" });
    const none = debugSections({ request: {}, response: {} });
    expect(none.requestBody).toBeNull();
    expect(none.responseBody).toBeNull();
    expect(none.query).toEqual([]);
  });

  it("counts hits and clears a selection the list no longer holds", () => {
    expect(hitCountLabel(1)).toBe("1 hit");
    expect(hitCountLabel(0)).toBe("0 hits");
    expect(keepSelection(2, 3)).toBe(2);
    expect(keepSelection(2, 0)).toBeNull();
    expect(keepSelection(null, 3)).toBeNull();
  });
});
