import { describe, expect, it } from "vitest";
import { formatCaptured, formatSize, osText, saveAsName } from "./screenshotFormat.js";

describe("screenshot texts", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [1024 * 1024, "1.00 MB"],
    [3.5 * 1024 * 1024, "3.50 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    [new Date(2024, 2, 5, 9, 7, 3), "2024-03-05 09:07", "tv_screenshot_2024-03-05_09-07-03.png"],
    [new Date(2025, 11, 31, 23, 59, 59), "2025-12-31 23:59", "tv_screenshot_2025-12-31_23-59-59.png"],
  ])("writes %s in local time with two-digit fields", (date, captured, name) => {
    expect(formatCaptured(date.getTime())).toBe(captured);
    expect(saveAsName(date)).toBe(name);
  });

  it.each([
    [{ androidVersion: "14", apiLevel: 34 }, "Android 14 · API 34"],
    [{ androidVersion: "9", apiLevel: null }, "Android 9"],
    [{ androidVersion: null, apiLevel: "28" }, "API 28"],
    [{ file: "rebuilt.png", capturedAt: 1 }, ""],
    [null, ""],
  ])("OS of %j reads %j", (record, text) => {
    expect(osText(record)).toBe(text);
  });
});
