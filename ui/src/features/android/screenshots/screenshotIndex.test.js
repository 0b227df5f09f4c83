import { describe, expect, it } from "vitest";
import {
  captureFileName,
  captureTimeFromName,
  clampPage,
  indexRecord,
  pageCount,
  pageOf,
  parseIndex,
  rebuildRecords,
  serializeIndex,
  sortNewestFirst,
  thumbnailFileName,
} from "./screenshotIndex.js";

const MS = Date.UTC(2024, 2, 5, 9, 7, 3, 45);

describe("capture names", () => {
  it("stamps the UTC time with milliseconds, ':' and '.' made '-'", () => {
    expect(captureFileName(MS)).toBe("screenshot_2024-03-05T09-07-03-045Z.png");
  });

  it.each([
    ["screenshot_2024-03-05T09-07-03-045Z.png", MS],
    ["screenshot_1970-01-01T00-00-00-000Z.png", 0],
    ["copied.png", null],
    ["screenshot_2024-03-05T09-07-03-045Z.PNG.bak", null],
  ])("reads the time back from %s", (name, ms) => {
    expect(captureTimeFromName(name)).toBe(ms);
  });

  it.each([
    ["screenshot_a.png", "screenshot_a.jpg"],
    ["Upper.PNG", "Upper.jpg"],
    ["mixed.Png", "mixed.jpg"],
    ["a.png.png", "a.png.jpg"],
  ])("names the thumbnail of %s %s", (file, thumb) => {
    expect(thumbnailFileName(file)).toBe(thumb);
  });
});

describe("index records", () => {
  it("writes the members in the file's order, unknown device facts as null", () => {
    const base = { file: "s.png", capturedAt: MS, width: 1080, height: 2400, size: 5000 };
    const full = indexRecord({
      ...base,
      device: { model: "Pixel 7", androidVersion: "14", sdkVersion: "34" },
      packageName: "com.example.app",
    });
    expect(serializeIndex([full])).toBe(
      '{"file":"s.png","capturedAt":1709629623045,"width":1080,"height":2400,"size":5000,' +
        '"package":"com.example.app","device":"Pixel 7","androidVersion":"14","apiLevel":"34","comment":""}\n',
    );
    expect(indexRecord({ ...base, device: null, packageName: null })).toMatchObject({
      package: null, device: null, androidVersion: null, apiLevel: null, comment: "",
    });
  });

  it("skips lines that are not a record and lets a later line for a file win", () => {
    const text = [
      '{"file":"a.png","capturedAt":1,"comment":"first"}',
      "{not json",
      "",
      "   ",
      '"a string"',
      "[1,2]",
      "null",
      '{"capturedAt":5}',
      '{"file":"","capturedAt":6}',
      '{"file":"b.png","capturedAt":2}\r',
      '{"file":"a.png","capturedAt":3,"comment":"second"}',
    ].join("\n");
    expect(parseIndex(text)).toEqual([
      { file: "a.png", capturedAt: 3, comment: "second" },
      { file: "b.png", capturedAt: 2 },
    ]);
  });

  it("refuses file members that would reach outside the folder", () => {
    const text = ["../settings.json", "thumbs/x.png", "..\\x.png", "..", "ok.png"]
      .map((file) => JSON.stringify({ file, capturedAt: 1 }))
      .join("\n");
    expect(parseIndex(text).map((r) => r.file)).toEqual(["ok.png"]);
  });

  it("reads back what it writes", () => {
    const records = [{ file: "a.png", capturedAt: 1 }, { file: "b.png", capturedAt: 2, width: 3 }];
    expect(parseIndex(serializeIndex(records))).toEqual(records);
    expect(parseIndex(undefined)).toEqual([]);
  });

  it("rebuilds from the PNG files, creation time first, then change time, else 0", () => {
    const at = (ms) => new Date(ms);
    const files = [
      { name: "born.png", birthtime: at(10), mtime: at(20) },
      { name: "changed.PNG", birthtime: null, mtime: at(30) },
      { name: "unknown.png", birthtime: null, mtime: null },
      { name: "index.jsonl", birthtime: null, mtime: at(40) },
      { name: "photo.jpg", birthtime: null, mtime: at(50) },
    ];
    expect(rebuildRecords(files)).toEqual([
      { file: "born.png", capturedAt: 10 },
      { file: "changed.PNG", capturedAt: 30 },
      { file: "unknown.png", capturedAt: 0 },
    ]);
  });

  it("sorts newest first, records without a time last", () => {
    const records = [{ file: "a", capturedAt: 2 }, { file: "b" }, { file: "c", capturedAt: 9 }, { file: "d", capturedAt: 5 }];
    expect(sortNewestFirst(records).map((r) => r.file)).toEqual(["c", "d", "a", "b"]);
  });
});

describe("paging by 24", () => {
  const records = (n) => Array.from({ length: n }, (_, i) => ({ file: `${i}.png` }));

  it.each([
    [0, 1], [1, 1], [24, 1], [25, 2], [48, 2], [49, 3],
  ])("%i captures make %i pages", (total, pages) => {
    expect(pageCount(total)).toBe(pages);
  });

  it.each([
    [0, 25, 1], [1, 25, 1], [2, 25, 2], [3, 25, 2], [2, 24, 1], [2, 0, 1], [Number.NaN, 25, 1],
  ])("page %s of %i captures is shown as page %i", (page, total, shown) => {
    expect(clampPage(page, total)).toBe(shown);
  });

  it("cuts pages, the last one short", () => {
    expect(pageOf(records(25), 1).map((r) => r.file)).toHaveLength(24);
    expect(pageOf(records(25), 2).map((r) => r.file)).toEqual(["24.png"]);
  });

  it("moves to page 1 when the only capture of the last page of two goes", () => {
    const left = records(25).slice(0, 24);
    const page = clampPage(2, left.length);
    expect(page).toBe(1);
    expect(pageOf(left, page)).toHaveLength(24);
  });
});
