import { describe, expect, it } from "vitest";
import { bundleRows, filterRows, parseFilter, reconcileSelection, shortAppId } from "./rows.js";
import { batchGroups, eventRecord, flatList, parameterMap, screenArrow, screenGroups } from "./events.js";
import { readableEventName, readableParameterName } from "./names.js";
import { audienceRows, consentRows, ecommerceRows, itemRows, overviewRows, sharedRows } from "./detail.js";

const str = (name, value) => ({ name, string_value: value });
const ev = (name, ...parameters) => ({ name, parameters });
const hit = (bundles, extra = {}) => ({
  request: { url: "https://app-measurement.com:443/a", postData: { text: JSON.stringify({ bundles }) } },
  _detection: { vendor: "firebase", ...(extra.detection ?? {}) },
  ...extra.entry,
});

describe("firebase bundle rows", () => {
  it("turns each bundle of each hit into a row with its origin", () => {
    const rows = bundleRows([
      hit([{ app_id: "a", events: [ev("_s")] }, { app_id: "b", events: [] }], { detection: { serverSide: true } }),
      hit([{ app_id: "c", events: [ev("x")] }]),
    ]);
    expect(rows.map((r) => [r.app_id, r._hitIndex, r._bundleIndex, r._bundleCount, r.hitServerSide])).toEqual([
      ["a", 0, 0, 2, true],
      ["b", 0, 1, 2, true],
      ["c", 1, 0, 1, undefined],
    ]);
    expect(rows[0]).toMatchObject({ hitUrl: "https://app-measurement.com:443/a", sgtm_diagnostics: [] });
  });

  it.each([
    ["text that is not JSON", { request: { postData: { text: "\u0001binary" } } }],
    ["JSON without bundles", { request: { postData: { text: '{"other":1}' } } }],
    ["empty bundles", { request: { postData: { text: '{"bundles":[]}' } } }],
    ["no body at all", { request: {} }],
  ])("adds nothing for %s", (_, entry) => {
    expect(bundleRows([entry])).toEqual([]);
  });

  it("falls back to the parsed payload when the text holds the raw body", () => {
    const rows = bundleRows([{ request: { postData: { text: "raw" } }, _payload: { bundles: [{ app_id: "p", events: [] }] } }]);
    expect(rows.map((r) => r.app_id)).toEqual(["p"]);
  });
});

describe("firebase filter", () => {
  const rows = bundleRows([
    hit([{ app_id: "com.shop.app", events: [ev("purchase"), ev("purchase_refund"), ev("_vs")] }]),
    hit([{ app_id: "com.other", events: [ev("purchase"), ev("(odd)")] }]),
  ]);
  const kept = (text) => filterRows(rows, text).map((r) => [r.app_id, r.events.map((e) => e.name)]);

  it("splits words into app, event and free patterns, ignoring empty prefixes", () => {
    expect(parseFilter("  APP:shop Event:^p  app: free ")).toEqual({ app: ["shop"], event: ["^p"], free: ["free"] });
  });

  it.each([
    ["no pattern keeps everything", "", [["com.shop.app", ["purchase", "purchase_refund", "_vs"]], ["com.other", ["purchase", "(odd)"]]]],
    ["app and anchored event", "app:shop event:^purchase$", [["com.shop.app", ["purchase"]]]],
    ["event pattern is case-insensitive", "event:PURCHASE$", [["com.shop.app", ["purchase"]], ["com.other", ["purchase"]]]],
    ["invalid expression falls back to substring", "event:(", [["com.other", ["(odd)"]]]],
    ["free pattern matches the app id", "other", [["com.other", ["purchase", "(odd)"]]]],
    ["free pattern matches the event name", "refund", [["com.shop.app", ["purchase_refund"]]]],
    ["bundles without events disappear", "event:nothing", []],
    ["an app pattern that fails drops the bundle", "app:^zzz", []],
  ])("%s", (_, text, expected) => {
    expect(kept(text)).toEqual(expected);
  });

  it("treats a pattern that could backtrack without end as a substring", () => {
    const long = [hit([{ app_id: "x", events: [ev("a".repeat(40) + "!")] }])];
    expect(filterRows(bundleRows(long), "event:(a+)+$").length).toBe(0);
    expect(filterRows(bundleRows([hit([{ app_id: "x", events: [ev("(a+)+$")] }])]), "event:(a+)+$").length).toBe(1);
  });
});

describe("firebase selection", () => {
  const rows = bundleRows([hit([{ events: [ev("a"), ev("b")] }]), hit([{ events: [ev("c")] }])]);
  it.each([
    ["empty list clears", [], { batchIndex: 0, eventIndex: 0 }, null],
    ["missing selection picks the last row's first event", rows, null, { batchIndex: 1, eventIndex: 0 }],
    ["a valid selection stays", rows, { batchIndex: 0, eventIndex: 1 }, { batchIndex: 0, eventIndex: 1 }],
    ["an event index beyond the bundle resets", rows, { batchIndex: 1, eventIndex: 1 }, { batchIndex: 1, eventIndex: 0 }],
    ["a row index beyond the list resets", rows, { batchIndex: 5, eventIndex: 0 }, { batchIndex: 1, eventIndex: 0 }],
  ])("%s", (_, list, selection, expected) => {
    expect(reconcileSelection(list, selection)).toEqual(expected);
  });
});

describe("firebase names", () => {
  it.each([
    ["_vs", "screen_view"],
    ["_sys", "_sys"],
    ["custom_event", "custom_event"],
    ["", "Unknown"],
    [undefined, "Unknown"],
    ["toString", "toString"],
  ])("event %j reads %j", (name, expected) => {
    expect(readableEventName(name)).toBe(expected);
  });

  it.each([
    ["_sc", "firebase_screen_class"],
    ["_tcfm", "_tcfm"],
    ["price", "price"],
  ])("parameter %j reads %j", (name, expected) => {
    expect(readableParameterName(name)).toBe(expected);
  });

  it.each([
    ["com.example.app", "com.example.app"],
    ["a".repeat(20), "a".repeat(20)],
    ["0123456789abcdefghijklmno", "0123456789…ghijklmno"],
  ])("app id %j is shown as %j", (id, expected) => {
    expect(shortAppId(id)).toBe(expected);
  });
});

describe("firebase event record", () => {
  it("reads scalars, items as lists of maps, and an empty items list as its scalar", () => {
    expect(
      parameterMap([
        { name: "s", string_value: "x", int_value: 3 },
        { name: "i", string_value: null, int_value: 0 },
        { name: "d", double_value: 1.5 },
        { name: "empty_items", items: [], int_value: 7 },
        { name: "items", items: [{ parameters: [str("item_id", "sku")] }, { raw: 1 }] },
      ]),
    ).toEqual({ s: "x", i: 0, d: 1.5, empty_items: 7, items: [{ item_id: "sku" }, { raw: 1 }] });
  });

  it("builds the record and the detail sections", () => {
    const [row] = bundleRows([
      hit([
        {
          app_id: "com.shop",
          app_instance_id: "inst",
          gmp_app_id: "",
          platform: "ios",
          consent_signals: "G111",
          is_dma_region: 0,
          core_platform_services: [],
          audience_memberships: [{ audience_id: 7, current_data: { a: 1 } }, { name: "named" }, {}],
          user_properties: [{ name: "_sid", int_value: 99 }, { name: "_sno", int_value: 2 }],
          nested: { x: 1 },
          events: [
            ev("purchase", { name: "_et", int_value: 12 }, str("currency", "EUR"), { name: "value", double_value: 9.5 }, {
              name: "items",
              items: [{ parameters: [{ name: "quantity", int_value: 2 }, str("zeta", "z"), str("item_variant", "v"), str("item_id", "sku"), str("item_list", "l"), { name: "price", double_value: 4.75 }] }],
            }),
          ],
        },
      ]),
    ]);
    const record = eventRecord(row, row.events[0]);
    expect(record.items).toHaveLength(1);
    expect(record.shared).not.toHaveProperty("_hitIndex");
    expect(record._raw.event.name).toBe("purchase");
    expect(overviewRows(record)).toEqual([
      { key: "tracking_endpoint", value: "https://app-measurement.com/a" },
      { key: "app_id", value: "com.shop" },
      { key: "app_instance_id", value: "inst" },
      { key: "engagement_time", value: "12 ms" },
      { key: "session_id", value: 99 },
      { key: "session_num", value: 2 },
    ]);
    expect(ecommerceRows(record).map((r) => r.key)).toEqual(["value", "currency"]);
    expect(itemRows(record.items[0]).map((r) => r.key)).toEqual(["item_id", "item_variant", "price", "quantity", "item_list", "zeta"]);
    expect(consentRows(record)).toEqual([{ key: "consent_signals", value: "G111" }]);
    expect(audienceRows(record).map((r) => r.key)).toEqual(["7", "named", "Audience 2"]);
    expect(sharedRows(record).map((r) => r.key)).toEqual(["app_id", "app_instance_id", "gmp_app_id", "platform"]);
  });
});

describe("firebase list modes", () => {
  const rows = bundleRows([
    hit([
      { app_id: "a", events: [ev("_vs", str("_sc", "Main"), str("_sn", "Home")), ev("tap", str("_sc", "Main"))] },
      { app_id: "b", events: [ev("other")] },
    ]),
    hit([{ app_id: "a", events: [ev("_vs", str("_sc", "Cart"), str("_sn", "Basket"))] }]),
  ]);

  it("numbers the flat list in arrival order with the newest on top", () => {
    expect(flatList(rows).map((e) => [e.number, e.event.name, e.batchIndex, e.eventIndex])).toEqual([
      [3, "_vs", 2, 0],
      [2, "other", 1, 0],
      [1, "tap", 0, 1],
      [0, "_vs", 0, 0],
    ]);
  });

  it("keeps the entries of earlier rows as they were when a hit arrives, and renumbers after a filter", () => {
    const hits = [hit([{ app_id: "a", events: [ev("first"), ev("second")] }])];
    const before = flatList(bundleRows(hits));
    hits.push(hit([{ app_id: "a", events: [ev("third")] }]));
    const after = flatList(bundleRows(hits));
    expect(after.map((e) => [e.number, e.event.name])).toEqual([[2, "third"], [1, "second"], [0, "first"]]);
    expect(after.slice(1)).toEqual(before);
    after.slice(1).forEach((entry, i) => expect(entry).toBe(before[i]));
    // The same row at another place or with other events before it gets fresh entries.
    const moved = flatList([bundleRows(hits)[1]]);
    expect(moved.map((e) => [e.number, e.batchIndex])).toEqual([[0, 0]]);
  });

  it("groups batches per captured request, newest first, with bundles inside", () => {
    const groups = batchGroups(rows);
    expect(groups.map((g) => [g.hitIndex, g.eventCount, g.bundleCount, g.bundles.map((b) => b.events.length)])).toEqual([
      [1, 1, 1, [1]],
      [0, 3, 2, [2, 1]],
    ]);
  });

  it("groups consecutive events by screen class, walking each bundle from its last event", () => {
    const groups = screenGroups(rows, "class");
    expect(groups.map((g) => [g.screen, g.entries.map((e) => [e.number, e.event.name]), g.appIds])).toEqual([
      ["Cart", [[0, "_vs"]], ["a"]],
      ["No Screen Class", [[0, "other"]], ["b"]],
      ["Main", [[1, "tap"], [0, "_vs"]], ["a"]],
    ]);
  });

  it("groups by screen name and shows the other parameter after the arrow", () => {
    expect(screenGroups(rows, "name").map((g) => g.screen)).toEqual(["Basket", "No Screen Name", "Home", "No Screen Name"]);
    const screenView = rows[0].events[0];
    expect(screenArrow(screenView, "_sc")).toBe("Main");
    expect(screenArrow(screenView, "_sn")).toBe("Home");
    expect(screenArrow(rows[0].events[1], "_sc")).toBeUndefined();
  });
});
