import { describe, expect, it } from "vitest";
import {
  chartUrl, countLabel, eventSections, flatEvents, groupedList, nextAmplitudeSelection, parseAmplitudeHit,
  projectButtonLabel, readableAmplitudeName, shortKey, visibleHits,
} from "./amplitudeHit.js";

const post = (body) => ({ request: { method: "POST", url: "https://api2.amplitude.com/2/httpapi", postData: { text: body }, queryString: [] } });
const upload = (apiKey, events) => parseAmplitudeHit(post(JSON.stringify({ api_key: apiKey, events })));

describe("amplitude payload", () => {
  it("reads the key and events from a JSON body", () => {
    const hit = upload("key1", [{ event_type: "open" }]);
    expect(hit).toMatchObject({ host: "api2.amplitude.com", apiKey: "key1", events: [{ event_type: "open" }] });
  });

  it.each([
    ["a body that is not JSON", "api_key=1&x", {}],
    ["a JSON list", "[1]", [1]],
  ])("gives no events and no key for %s", (_, body, payload) => {
    const hit = parseAmplitudeHit(post(body));
    expect(hit).toMatchObject({ payload, apiKey: "", events: [] });
  });

  it("takes a GET hit's fields from the query string, decoded, as texts", () => {
    const hit = parseAmplitudeHit({
      request: {
        method: "GET",
        url: "https://api.amplitude.com/httpapi?api_key=k%201&events=%5B%5D&bad=%E0",
        queryString: [{ name: "api_key", value: "k%201" }, { name: "events", value: "%5B%5D" }, { name: "bad", value: "%E0" }],
      },
    });
    expect(hit.payload).toEqual({ api_key: "k 1", events: "[]", bad: "%E0" });
    expect(hit.apiKey).toBe("k 1");
    expect(hit.events).toEqual([]);
  });
});

describe("amplitude list", () => {
  const hits = [
    upload("key-one-very-long-key", [{ event_type: "open", event_id: 7 }, { event_type: "tap" }]),
    upload("two", [{ event_type: "Purchase" }, {}]),
  ];

  it.each([
    ["no key chosen shows all", { chosenKeys: [] }, [[0, [0, 1]], [1, [0, 1]]]],
    ["one key chosen", { chosenKeys: ["two"] }, [[1, [0, 1]]]],
    ["filter by event type, case-insensitive", { filter: "PUR" }, [[1, [0]]]],
    ["a filter matching nothing drops all hits", { filter: "zzz" }, []],
  ])("%s", (_, options, expected) => {
    expect(visibleHits(hits, options).map((g) => [g.hitIndex, g.events.map((e) => e.eventIndex)])).toEqual(expected);
  });

  it("orders grouped and flat lists newest first", () => {
    const visible = visibleHits(hits);
    expect(groupedList(visible).map((g) => [g.hitIndex, g.events.map((e) => e.eventIndex)])).toEqual([[1, [1, 0]], [0, [1, 0]]]);
    expect(flatEvents(visible).map((e) => [e.hitIndex, e.number])).toEqual([[1, 1], [1, 0], [0, 1], [0, 7]]);
  });

  it.each([
    [[], "All"],
    [["short"], "short"],
    [["0123456789abcdefXYZ"], "01234567…defXYZ"],
    [["a", "b"], "2 selected"],
  ])("labels the project button for %j as %j", (chosen, expected) => {
    expect(projectButtonLabel(chosen)).toBe(expected);
  });

  it("shortens keys over 15 characters and counts events", () => {
    expect(shortKey("a".repeat(15))).toBe("a".repeat(15));
    expect(countLabel(1)).toBe("1 event");
    expect(countLabel(2)).toBe("2 events");
    expect(chartUrl("a b&c")).toContain("a%20b%26c");
  });

  it.each([
    [null, 0, null],
    [{ hitIndex: 1, eventIndex: 0 }, 0, null],
    [null, 3, { hitIndex: 2, eventIndex: 0 }],
    [{ hitIndex: 0, eventIndex: 1 }, 3, { hitIndex: 0, eventIndex: 1 }],
  ])("selection %j with %i hits becomes %j", (selection, count, expected) => {
    expect(nextAmplitudeSelection(selection, count)).toEqual(expected);
  });
});

describe("amplitude detail", () => {
  it("splits an event into sections with readable names", () => {
    const sections = eventSections({ event_type: "x", time: 1, event_properties: { a: 1 }, plan: { branch: "main" }, api_properties: { b: 2 } });
    expect(sections.map((s) => [s.title, s.rows.map((r) => r.key)])).toEqual([
      ["Event Core Data", ["event_type", "time"]],
      ["Event Properties", ["a"]],
      ["User Properties", []],
      ["Groups", []],
      ["Group Properties", []],
      ["API Properties", ["b"]],
      ["Ingestion Metadata", []],
      ["Plan", ["branch"]],
    ]);
    expect(readableAmplitudeName("event_type")).toBe("Event Type");
    expect(readableAmplitudeName("custom")).toBe("custom");
  });
});
