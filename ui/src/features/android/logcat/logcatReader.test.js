import { describe, expect, it, vi } from "vitest";
import { MAX_BLOCK_CHARS, MAX_BLOCK_DEPTH, createLogcatReader, parseLogLine } from "./logcatReader.js";
import { logValue, parseFirebaseBundle } from "./firebaseBundle.js";
import { MALFORMED_EVENT, buildFirebaseHit } from "./firebaseHit.js";

const log = (message, { pid = "4242", level = "V", tag = "FA-SVC" } = {}) => `05-17 10:11:12.345  ${pid}  4300 ${level} ${tag}  : ${message}`;

const shopBundle = (appId = "com.shop") => [
  "bundle {",
  "  protocol_version: 1",
  "  platform: android",
  `  app_id: ${appId}`,
  "  event {",
  "    name: screen_view(_vs)",
  "    timestamp_millis: 1700000000123",
  "    param {",
  "      name: firebase_screen_class(_sc)",
  "      string_value: MainActivity",
  "    }",
  "    param {",
  "      name: engagement_time_msec(_et)",
  "      int_value: 1234",
  "    }",
  "  }",
  "  event {",
  "    name: purchase",
  "    param {",
  "      name: value",
  "      double_value: 9.99",
  "      string_value: ",
  "    }",
  "  }",
  "  user_property {",
  "    name: _fot",
  "    int_value: 1700000000000",
  "    string_value: ",
  "  }",
  "}",
];

const expectedShopBundle = {
  protocol_version: 1,
  platform: "android",
  app_id: "com.shop",
  events: [
    {
      name: "_vs",
      timestamp_millis: 1700000000123,
      parameters: [{ name: "_sc", string_value: "MainActivity" }, { name: "_et", int_value: 1234 }],
    },
    { name: "purchase", parameters: [{ name: "value", double_value: 9.99 }] },
  ],
  user_properties: [{ name: "_fot", int_value: 1700000000000 }],
};

// A reader whose filed hits are plain records, as the report store would keep them.
function reader({ selected = "com.shop" } = {}) {
  const filed = [];
  const warn = vi.fn();
  const instance = createLogcatReader({
    fileHit: (bundle, upload) => {
      const hit = { bundle, upload, response: { status: 0 } };
      filed.push(hit);
      return hit;
    },
    selectedPackage: () => selected,
    warn,
  });
  return { filed, warn, feedLines: (lines) => instance.feed(lines.map((l) => `${l}\n`).join("")), feed: instance.feed };
}

describe("logcat lines", () => {
  it.each([
    [log("bundle {"), { pid: "4242", level: "V", tag: "FA-SVC", message: "bundle {" }],
    ["05-17 10:11:12.345  1  2 D FA: Logging: x: y ", { pid: "1", level: "D", tag: "FA", message: "Logging: x: y" }],
    ["--------- beginning of main", null],
    ["5-17 10:11:12.345 1 2 V FA: short date", null],
  ])("%j", (line, expected) => {
    expect(parseLogLine(line)).toEqual(expected);
  });
});

describe("logcat reader", () => {
  it("files a bundle of the selected app with its two events and their parameters", () => {
    const { filed, feedLines } = reader();
    const outcomes = feedLines(shopBundle().map((m) => log(m)));
    expect(outcomes.map((o) => o.type)).toEqual(["hit"]);
    expect(filed).toHaveLength(1);
    expect(filed[0].bundle).toEqual(expectedShopBundle);
    expect(filed[0].upload).toEqual({ serverSideUrl: "", subdomain: "" });
  });

  const whole = shopBundle().map((m) => `${log(m)}\n`).join("");
  it.each([
    ["one chunk", [whole]],
    ["one character at a time", [...whole]],
    ["CRLF line ends", [whole.replaceAll("\n", "\r\n")]],
    ["lines split in the middle", whole.match(/[\s\S]{1,37}/g)],
    ["empty chunks between lines", whole.split("\n").flatMap((line) => [line, "", "\n"])],
  ])("reads the same bundle from %s", (_case, chunks) => {
    const { filed, feed } = reader();
    chunks.forEach((chunk) => feed(chunk));
    expect(filed.map((hit) => hit.bundle)).toEqual([expectedShopBundle]);
  });

  it("keeps an unfinished last line until its end arrives", () => {
    const { filed, feed } = reader();
    feed(shopBundle().map((m) => log(m)).join("\n"));
    expect(filed).toHaveLength(0);
    feed("\n");
    expect(filed).toHaveLength(1);
  });

  it("files one hit per bundle of a batch", () => {
    const { filed, feedLines } = reader();
    feedLines(["batch {", ...shopBundle(), ...shopBundle(), "}"].map((m) => log(m)));
    expect(filed).toHaveLength(2);
    expect(filed.every((hit) => hit.bundle.app_id === "com.shop")).toBe(true);
  });

  it("does not file a bundle of another app, and then sets no status", () => {
    const { filed, feedLines } = reader();
    feedLines(shopBundle().map((m) => log(m)));
    const outcomes = feedLines([...shopBundle("com.other"), "Network upload successful with code 204, uploadAttempted: 204"].map((m) => log(m)));
    expect(outcomes).toEqual([]);
    expect(filed).toHaveLength(1);
    expect(filed[0].response.status).toBe(0);
  });

  it("files every app's bundles when no package is selected", () => {
    const { filed, feedLines } = reader({ selected: null });
    feedLines([...shopBundle("com.one"), ...shopBundle("com.two")].map((m) => log(m)));
    expect(filed.map((hit) => hit.bundle.app_id)).toEqual(["com.one", "com.two"]);
  });

  it("drops a block that another process interleaves, and ignores the rest until the next bundle", () => {
    const { filed, warn, feedLines } = reader();
    const lines = shopBundle().map((m) => log(m));
    const outcomes = feedLines([...lines.slice(0, 5), log("name: intruder", { pid: "999" }), ...lines.slice(5)]);
    expect(outcomes).toEqual([{ type: "dropped", expected: "4242", received: "999" }]);
    expect(warn).toHaveBeenCalledWith("[logcat:batch] BATCH DROPPED - pid mismatch", { expected: "4242", received: "999", lines: 5 });
    expect(filed).toHaveLength(0);
    feedLines(lines);
    expect(filed).toHaveLength(1);
  });

  it.each([
    ["204 after a filed bundle", ["Network upload successful with code 204, uploadAttempted: 204"], 204],
    ["digits after blanks", ["Network upload failed. uploadAttempted:   500"], 500],
    ["a word instead of digits", ["Network upload failed. uploadAttempted: true"], 0],
    ["only the first upload line after the hit", ["Network upload. uploadAttempted: 204", "Network upload. uploadAttempted: 503"], 204],
  ])("upload status: %s", (_case, messages, status) => {
    const { filed, feedLines } = reader();
    feedLines([...shopBundle(), ...messages].map((m) => log(m)));
    expect(filed[0].response.status).toBe(status);
  });

  it("takes the server-side address and the upload subdomain for the next bundle only", () => {
    const { filed, feedLines } = reader();
    feedLines([
      "[sgtm] Uploading data from app. row_id, url: 17, https://sgtm.example.com/g/collect?v=2, extra",
      "upload_subdomain: region7 :x",
      ...shopBundle(),
      ...shopBundle(),
    ].map((m) => log(m)));
    expect(filed.map((hit) => hit.upload)).toEqual([
      { serverSideUrl: "https://sgtm.example.com/g/collect?v=2", subdomain: "region7" },
      { serverSideUrl: "", subdomain: "" },
    ]);
  });

  it("ignores lines of other levels and tags, even inside a block", () => {
    const { filed, feedLines } = reader();
    const lines = shopBundle().map((m) => log(m));
    feedLines([
      log("bundle {", { level: "D" }),
      log("bundle {", { tag: "FA-Ads" }),
      ...lines.slice(0, 3),
      log("  app_id: com.evil", { level: "I" }),
      log("}", { tag: "GAv4" }),
      "garbage that is no log line {",
      ...lines.slice(3),
    ]);
    expect(filed.map((hit) => hit.bundle)).toEqual([expectedShopBundle]);
  });
});

describe("logcat reader within budgets", () => {
  const deep = (levels) => [...Array.from({ length: levels }, () => "x {"), ...Array.from({ length: levels }, () => "}")];
  const reasonDeep = `Blocks nested deeper than ${MAX_BLOCK_DEPTH} levels; the rest of the bundle was not read.`;
  const reasonLong = `The bundle is longer than ${MAX_BLOCK_CHARS} characters; the rest of it was not read.`;

  it.each([
    ["nested 20,000 blocks deep", deep(20000), reasonDeep],
    ["longer than the cap", Array.from({ length: 3 }, (_, i) => `blob${i}: ${"v".repeat(MAX_BLOCK_CHARS / 2)}`), reasonLong],
  ])("files a bundle %s as a marked malformed entry and reads on", (_case, inner, reason) => {
    // Filed the way the capture files it, JSON text included.
    const filed = [];
    const instance = createLogcatReader({
      fileHit: (bundle, upload) => filed.push(buildFirebaseHit(bundle, upload, { domain: "d", now: new Date(0), id: "i" })),
      selectedPackage: () => "com.shop",
    });
    const malformed = ["bundle {", "protocol_version: 1", "app_id: com.shop", "event {", "name: early", ...inner, "}", "}"];
    instance.feed([...malformed, ...shopBundle()].map((m) => `${log(m)}\n`).join(""));
    const bundles = filed.map((hit) => JSON.parse(hit.request.postData.text).bundles[0]);
    expect(bundles).toEqual([
      { protocol_version: 1, app_id: "com.shop", malformed: reason, events: [{ name: MALFORMED_EVENT, parameters: [{ name: "reason", string_value: reason }] }] },
      expectedShopBundle,
    ]);
  });

  it("keeps a bundle exactly at the depth cap whole", () => {
    const { filed, feedLines } = reader();
    const levels = MAX_BLOCK_DEPTH - 1; // the bundle block itself is the first level
    feedLines(["bundle {", "app_id: com.shop", ...deep(levels), "}"].map((m) => log(m)));
    let node = filed[0].bundle;
    for (let level = 0; level < levels; level++) node = node.x[0];
    expect(node).toEqual({});
    expect(filed[0].bundle.malformed).toBeUndefined();
  });
});

describe("bundle values", () => {
  it.each([
    ["12", 12],
    ["1.5", 1.5],
    ["-3", -3],
    ["0x1A", 26],
    ["1700000000123", 1700000000123],
    ["123456789012345", 123456789012345],
    ["1234567890123456", "1234567890123456"],
    ["9223372036854775807", "9223372036854775807"],
    ["-9223372036854775808", "-9223372036854775808"],
    ["0.12345678901234567", "0.12345678901234567"],
    ["0xffffffffffffffff", "0xffffffffffffffff"],
    ["abc", "abc"],
    ["", ""],
    ["1e400", "1e400"],
    ["12abc", "12abc"],
    ["Infinity", "Infinity"],
  ])("%j → %j", (text, expected) => {
    expect(logValue(text)).toBe(expected);
  });

  it.each([
    ["name: screen_view(_vs)", "_vs"],
    ["name: add_to_cart (_atc)", "_atc"],
    ["name: value(not_internal)", "value(not_internal)"],
    ["name: (_a) then text", "(_a) then text"],
    ["name: ", ""],
    ["name: 12:30", "12:30"],
  ])("key line %j stores %j", (line, expected) => {
    expect(parseFirebaseBundle(["bundle {", line, "}"])).toEqual({ name: expected });
  });

  it("moves item parameters to items, drops empty value members and keeps the last of a repeated key", () => {
    const bundle = parseFirebaseBundle([
      "bundle {", "app_id: a", "app_id: b", ": no key",
      "event {", "name: purchase",
      "param {", "name: items",
      "param {", "param {", "name: item_id", "string_value: SKU1", "int_value: ", "}", "}",
      "}",
      "param {", "name: currency", "string_value: EUR", "int_value:", "}",
      "}",
      "event {", "param {", "name: items", "}", "}",
      "audience_membership {", "audience_id: 3", "}",
      "}",
    ]);
    expect(bundle).toEqual({
      app_id: "b",
      events: [
        { name: "purchase", parameters: [{ name: "items", items: [{ parameters: [{ name: "item_id", string_value: "SKU1" }] }] }, { name: "currency", string_value: "EUR" }] },
        { parameters: [{ name: "items", items: [] }] },
      ],
      audience_memberships: [{ audience_id: 3 }],
    });
  });

  it("answers nothing without a bundle block", () => {
    expect(parseFirebaseBundle(["batch {", "x: 1", "}"])).toBeUndefined();
  });
});

describe("firebase hit", () => {
  const options = { domain: "app-measurement.com", now: new Date(Date.UTC(2024, 4, 17, 10, 11, 12, 345)), id: "id-1" };

  it("is a capture entry whose body holds the bundle, sent to the region's collection address", () => {
    const bundle = { app_id: "com.shop", value: "9223372036854775807" };
    const hit = buildFirebaseHit(bundle, { serverSideUrl: "", subdomain: "" }, options);
    expect(hit).toEqual({
      startedDateTime: "2024-05-17T10:11:12.345Z",
      _id: "id-1",
      _detection: { vendor: "Firebase", serverSide: false },
      request: {
        method: "POST",
        url: "https://region1.app-measurement.com:443/a",
        headers: [],
        queryString: [],
        postData: { mimeType: "application/json", text: '{"bundles":[{"app_id":"com.shop","value":"9223372036854775807"}]}' },
        bodySize: JSON.stringify(bundle).length,
        headersSize: -1,
      },
      response: { status: 0, statusText: "", headers: [], content: { size: 0, mimeType: "" }, bodySize: 0, headersSize: -1 },
    });
  });

  it.each([
    [{ serverSideUrl: "", subdomain: "region7" }, "https://region7.app-measurement.com:443/a", false],
    [{ serverSideUrl: "https://sgtm.example.com/g", subdomain: "region7" }, "https://sgtm.example.com/g", true],
  ])("upload %j goes to %s", (upload, url, serverSide) => {
    const hit = buildFirebaseHit({}, upload, options);
    expect([hit.request.url, hit._detection.serverSide]).toEqual([url, serverSide]);
  });
});
