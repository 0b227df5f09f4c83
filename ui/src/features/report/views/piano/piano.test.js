import { describe, expect, it } from "vitest";
import { eventDataRows, hitDetailRows, nextPianoSelection, parsePianoHit, pianoBody, shortSite, siteTooltip } from "./pianoHit.js";

const entry = ({ q = [], text, payload, status = 0 } = {}) => ({
  request: { method: "POST", url: "https://abc.pa-cd.com/event", queryString: q, postData: text === undefined ? undefined : { text } },
  response: { status, statusText: status ? "OK" : "" },
  ...(payload === undefined ? {} : { _payload: payload }),
});

describe("piano hit parsing", () => {
  it("reads events, site and account from query and body", () => {
    const hit = parsePianoHit(
      entry({ q: [{ name: "s", value: "123+45" }, { name: "idclient", value: "abc%2Fdef" }], text: '{"events":[{"name":"page.display","data":{"a":1}},{"name":"click"}]}' }),
      1,
    );
    expect(hit).toMatchObject({ index: 1, host: "abc.pa-cd.com", site: "123 45", accountId: "abc/def", description: "page.display, click", tooltip: "page.display\nclick" });
    expect(eventDataRows(hit.events[0])).toEqual([{ key: "a", value: 1 }]);
    expect(eventDataRows(hit.events[1])).toEqual([]);
  });

  it.each([
    ["the form payload object", entry({ text: "events=x", payload: { events: "x", site: 9 } }), { events: "x", site: 9 }],
    ["JSON body text", entry({ text: '{"events":[]}' }), { events: [] }],
    ["a text that is not JSON", entry({ text: "nope" }), null],
    ["no body", entry(), null],
  ])("takes the body from %s", (_, e, expected) => {
    expect(pianoBody(e)).toEqual(expected);
  });

  it("uses a body's events only when it is a list, and the body site when the query has none", () => {
    const hit = parsePianoHit(entry({ text: "events=x", payload: { events: "x", site: 9 } }), 2);
    expect(hit.events).toEqual([]);
    expect(hit.site).toBe("9");
    expect(hit.description).toBe("");
  });

  it.each([
    ["1234567890", "1234567890"],
    ["1234567890123456", "1234567890123456"],
    ["abcdefghijklmnopqrst", "abcdef[...]opqrst"],
  ])("shows the site %j as %j", (site, expected) => {
    expect(shortSite(site)).toBe(expected);
  });

  it("lists detail rows without empty ones and names missing ids in the tooltip", () => {
    const hit = parsePianoHit(entry({ q: [{ name: "s", value: "1" }], status: 200 }), 1);
    expect(hitDetailRows(hit).map((r) => [r.key, r.value])).toEqual([
      ["Method", "POST"],
      ["URL", "https://abc.pa-cd.com/event"],
      ["Status", "200 OK"],
      ["Site id", "1"],
    ]);
    expect(siteTooltip(hit)).toBe("Site Id: 1\nClient Id: —");
  });
});

describe("piano selection", () => {
  it.each([
    ["follows the newest while not pinned", { selected: 1, pinned: false }, 3, { selected: 2, pinned: false }],
    ["a pinned selection stays", { selected: 0, pinned: true }, 3, { selected: 0, pinned: true }],
    ["a pinned selection beyond the list falls back to the newest", { selected: 4, pinned: true }, 2, { selected: 1, pinned: false }],
    ["an empty list clears", { selected: 1, pinned: true }, 0, { selected: null, pinned: false }],
  ])("%s", (_, state, count, expected) => {
    expect(nextPianoSelection(state, count)).toEqual(expected);
  });
});
