import { describe, expect, it } from "vitest";
import { canAddHost, customHostMatch, EXAMPLE_HOST, hostInputError } from "./hostInput.js";
import { appliedVendors, hasChanges, platformBadges, shownVendors, toggleVendor, vendorGroups, workingCopy } from "./vendorEditor.js";
import { opLabel, spineGroups } from "./ruleSpine.js";
import { vendorRegistry } from "@/features/vendors/registry.js";

describe("custom host input", () => {
  const domainMessage = `Enter a valid domain (e.g. ${EXAMPLE_HOST})`;
  it.each([
    ["  ab.cd  ", ""],
    ["", ""],
    ["   ", ""],
    ["a b", "No spaces allowed"],
    ["https://ab.cd", "Enter a hostname, not a URL"],
    ["HTTP://ab.cd", "Enter a hostname, not a URL"],
    ["ab.cd/e", "Enter a hostname, not a URL"],
    ["a_b.cd", "Only letters, digits, dots and hyphens"],
    ["localhost", domainMessage],
    ["a.b", domainMessage],
    ["ab.c1", domainMessage],
    ["-ab.cd", domainMessage],
    [`${"a".repeat(64)}.cd`, domainMessage],
    ["COLLECT.Example.COM", ""],
  ])("%j gives %j", (input, message) => {
    expect(hostInputError(input)).toBe(message);
  });

  it("allows Add only for a valid, non-empty host", () => {
    expect(canAddHost(" ab.cd ")).toBe(true);
    expect(canAddHost("")).toBe(false);
    expect(canAddHost("a b")).toBe(false);
  });

  it("keeps the first template's path and replaces its hosts with the input as typed", () => {
    const firebase = vendorRegistry.find((v) => v.key === "firebase");
    const match = customHostMatch(firebase, " My.Host.io ");
    expect(match.hosts).toEqual([{ op: "equals", value: "My.Host.io" }]);
    expect(match.path).toEqual(firebase.rules[0].match.path);
    expect(firebase.rules[0].match.hosts).not.toEqual(match.hosts);
    expect(customHostMatch({ rules: [] }, "a.io")).toEqual({ hosts: [{ op: "equals", value: "a.io" }] });
  });
});

describe("vendor editor copy", () => {
  const shown = shownVendors(vendorRegistry, "stable");
  const stored = { firebase: { enabled: true, customRules: [{ id: "r1", match: {} }], position: 0 }, amplitude: { enabled: false, customRules: [] } };

  it("offers only vendors that pass the channel gate", () => {
    expect(shown.map((v) => v.key)).toEqual(["firebase", "amplitude", "adobe", "piano", "branch"]);
  });

  it("changes only the copy, and Apply merges the switches into the stored map", () => {
    const copy = workingCopy(stored);
    expect(hasChanges(shown, copy, stored)).toBe(false);
    toggleVendor(copy, "adobe");
    expect(copy.adobe).toEqual({ enabled: true, customRules: [] });
    expect(stored.adobe).toBeUndefined();
    expect(hasChanges(shown, copy, stored)).toBe(true);
    expect(vendorGroups(shown, copy).enabled.map((v) => v.key)).toEqual(["firebase", "adobe"]);
    const applied = appliedVendors(shown, copy, stored);
    expect(applied.firebase).toEqual(stored.firebase);
    expect(applied.adobe).toEqual({ enabled: true, customRules: [] });
    expect(applied.branch).toEqual({ enabled: false, customRules: [] });
    toggleVendor(copy, "adobe");
    expect(hasChanges(shown, copy, stored)).toBe(false);
  });

  it("names the platforms Android and iOS in that order", () => {
    expect(platformBadges({ platforms: ["ios", "browser", "android"] })).toEqual(["Android", "iOS"]);
  });
});

describe("rule spine", () => {
  it("shows the groups in order with their joins and chips", () => {
    const groups = spineGroups({
      query: [{ name: "t", value: { op: "startsWith", value: "x" } }, { name: "gone", present: false }, { name: "here" }],
      methods: ["POST"],
      hosts: [{ op: "endsWith", value: "a.io" }, { op: "weird", value: "b" }],
      path: [],
      requestBody: [{ op: "contains", value: "q" }],
    });
    expect(groups.map((g) => [g.title, g.join, g.accent])).toEqual([
      ["Host", "OR", "info"],
      ["Method", "OR", "success"],
      ["Query", "AND", "warning"],
      ["Req body", "OR", "neutral"],
    ]);
    expect(groups[0].chips).toEqual([{ label: "ends with", text: "a.io" }, { label: "weird", text: "b" }]);
    expect(groups[2].chips).toEqual([
      { label: "starts with", text: "t: x" },
      { label: "absent", text: "gone" },
      { label: "present", text: "here" },
    ]);
  });

  it.each([
    ["doesNotMatchRegexCi", "not regex (i)"],
    ["doesNotStartWith", "not starts with"],
    ["toString", "toString"],
  ])("labels %s as %j", (op, label) => {
    expect(opLabel(op)).toBe(label);
  });
});
