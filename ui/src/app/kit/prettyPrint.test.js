import { describe, expect, it } from "vitest";
import { collapsedSummary, copyText, highlightRaw, previewOf, rawText } from "./prettyPrint.js";

describe("raw text", () => {
  it("writes objects one member a line and arrays inline", () => {
    expect(rawText({ a: [1, 2], b: {} })).toBe('{\n\t"a": [1, 2],\n\t"b": {}\n}');
  });
  it("indents nested objects by depth", () => {
    expect(rawText({ x: { y: null } })).toBe('{\n\t"x": {\n\t\t"y": null\n\t}\n}');
  });
  it.each([[undefined, "undefined"], [[], "[]"], ["t", '"t"'], [3, "3"], [true, "true"]])("%j is %s", (v, t) => {
    expect(rawText(v)).toBe(t);
  });
  it("escapes markup before colouring", () => {
    expect(highlightRaw('{"<b>": "<i>"}')).toBe('{<span class="k">"&lt;b&gt;"</span>: <span class="s">"&lt;i&gt;"</span>}');
  });
});

describe("previews", () => {
  it.each([
    [[1, "a"], '[1, "a"]'],
    [[1, 2, 3, 4, 5, 6], "(6) […]"],
    [{ a: 1, b: "x".repeat(50), c: [1], d: 2 }, `{a: 1, b: "${"x".repeat(40)}…", c: Array(1), …}`],
    [{}, "{}"],
    [{ __qimt_type: "function", name: "go", source: "function go(a, b) { return a }" }, "function go(a, b)"],
  ])("%j collapses to %s", (value, text) => {
    expect(collapsedSummary(value)).toBe(text);
  });
  it("copies objects as indented JSON and absent values as empty text", () => {
    expect(copyText({ a: 1 })).toBe('{\n  "a": 1\n}');
    expect(copyText(undefined)).toBe("");
    expect(previewOf(null)).toBe("null");
  });
});
