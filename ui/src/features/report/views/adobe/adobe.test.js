import { describe, expect, it } from "vitest";
import { categorize, eventChips, formVariables, hitTitle, nextListSelection, parseAdobeHit, pathIds, resolveValue } from "./adobeHit.js";
import { categoryOf, readableVariableName } from "./names.js";

const query = (text) => text.split("&").map((piece) => {
  const at = piece.indexOf("=");
  return at === -1 ? { name: piece, value: "" } : { name: piece.slice(0, at), value: piece.slice(at + 1) };
});
const entry = ({ url = "https://sc.omtrdc.net/b/ss/suite1/1/JAVA-4.14.0-AN/s123", q = "", body, payload } = {}) => ({
  startedDateTime: "2024-05-01T10:00:00.000Z",
  request: { url: q ? `${url}?${q}` : url, queryString: q ? query(q) : [], postData: body === undefined ? undefined : { text: body } },
  ...(payload === undefined ? {} : { _payload: payload }),
});

describe("adobe hit parsing", () => {
  it.each([
    ["the full path", "https://h/b/ss/suite1/1/JAVA-4.14.0-AN/s123", { rsid: "suite1", sdk: "JAVA-4.14.0-AN", hitId: "s123" }],
    ["a short path", "https://h/b/ss/suite2/1", { rsid: "suite2", sdk: "", hitId: "" }],
    ["no ss piece", "https://h/collect", { rsid: "", sdk: "", hitId: "" }],
    ["an unparsable URL", "nope", { rsid: "", sdk: "", hitId: "" }],
  ])("reads ids from %s", (_, url, expected) => {
    expect(pathIds(url)).toEqual(expected);
  });

  it("overlays body variables on query variables and decodes both", () => {
    const hit = parseAdobeHit(entry({ q: "pageName=Query+Page&v1=a%20b&bad=%E0%A4%A", body: "pageName=Body%20Page&c.=&.c=&c.a.AppID=Shop+1.0&&flag" }));
    expect(hit.params).toEqual({ pageName: "Body Page", v1: "a b", bad: "%E0%A4%A", "c.a.AppID": "Shop 1.0", flag: "" });
    expect(hit).toMatchObject({ rsid: "suite1", pageName: "Body Page", events: "", linkType: "" });
  });

  it("flattens a JSON payload body", () => {
    const hit = parseAdobeHit(entry({ body: "{}", payload: { a: { b: "x%20y", list: [1, { c: true }] }, n: null } }));
    expect(hit.params).toEqual({ "a.b": "x y", "a.list[0]": "1", "a.list[1].c": "true", n: "" });
  });

  it("reads a form body with names and values decoded", () => {
    expect(formVariables("a%2Eb=1+2&=v&x")).toEqual({ "a.b": "1 2", "": "v", x: "" });
  });

  it.each([
    [{ pe: "lnk_o", pev2: "Buy" }, "Custom Link — Buy"],
    [{ pe: "lnk_d", pev1: "file.pdf" }, "Download — file.pdf"],
    [{ pe: "lnk_e" }, "Exit"],
    [{ pe: "odd", pev2: "x" }, "odd — x"],
    [{ pageName: "Home" }, "Home"],
    [{ gn: "Fallback" }, "Fallback"],
    [{}, "Page View"],
  ])("titles %j as %j", (params, expected) => {
    const q = Object.entries(params).map(([k, v]) => `${k}=${v}`).join("&");
    expect(hitTitle(parseAdobeHit(entry({ q })))).toBe(expected);
  });
});

describe("adobe variable names and categories", () => {
  it.each([
    ["pageName", "Page Name", "Standard"],
    ["c.a.AppID", "App ID", "Lifecycle"],
    ["v12", "eVar 12", "eVars"],
    ["c3", "Prop 3", "Props"],
    ["h2", "Hierarchy 2", "Hierarchy"],
    ["list1", "List Var 1", "List Vars"],
    ["l3", "List Var 3", "List Vars"],
    ["events", "Events", "events"],
    ["pev2", "Link Name", "events"],
    ["c.a.activitymap.page", "Page", "Activity Map"],
    ["mid", "Experience Cloud ID (MID)", "Identity"],
    ["AMCV_ABC", "AMCV_ABC", "Marketing Cloud"],
    ["c.a.PlatformName", "Platform Name", "App State"],
    ["c.a.referrer", "c.a.referrer", "Acquisition"],
    ["c.a.acquisition.source", "c.a.acquisition.source", "Acquisition"],
    ["c.myapp.screen", "c.myapp.screen", "Context Data"],
    ["x.c.y", "x.c.y", "Context Data"],
    ["D", "Dynamic Variable", "Standard"],
    ["zzz", "zzz", "Other"],
    ["constructor", "constructor", "Other"],
  ])("%s reads %j in %s", (name, readable, category) => {
    expect(readableVariableName(name)).toBe(readable);
    expect(categoryOf(name)).toBe(category);
  });

  it("sorts custom variables by number and fills Raw", () => {
    const groups = categorize(parseAdobeHit(entry({ q: "v10=a&v2=b&c1=p&pageName=P", body: "v1=z" })));
    expect(groups.eVars.map((r) => r.key)).toEqual(["v1", "v2", "v10"]);
    expect(groups.Props.map((r) => r.key)).toEqual(["c1"]);
    expect(groups.Standard.map((r) => r.key)).toEqual(["pageName"]);
    expect(groups.Raw.map((r) => r.key)).toEqual(["URL", "Body", "Parsed Payload"]);
    expect(JSON.parse(groups.Raw[2].value)).toMatchObject({ v10: "a", v1: "z" });
  });
});

describe("adobe events and dynamic variables", () => {
  it("splits events into chips and adds other event variables", () => {
    expect(eventChips({ events: "purchase, event1=5, ,prodView", pe: "lnk_o", pev2: "Buy", v1: "x" })).toEqual([
      { name: "purchase" },
      { name: "event1", value: "5" },
      { name: "prodView" },
      { name: "pe", value: "lnk_o" },
      { name: "pev2", value: "Buy" },
    ]);
  });

  const params = { v1: "D=v2", v2: "foo", v3: "D=v1", v4: "D=v9", v5: "D=v6", v6: "D=v9" };
  it.each([
    ["plain value", "bar", { value: "bar" }],
    ["reference", "D=v2", { value: "foo", copiedFrom: "v2" }],
    ["reference to a reference", "D=v1", { value: "foo", copiedFrom: "v1" }],
    ["missing target", "D=v9", { value: "D=v9", copiedFrom: "v9" }],
    ["reference to a reference to a missing one", "D=v6", { value: "D=v9", copiedFrom: "v6" }],
  ])("%s", (_, value, expected) => {
    expect(resolveValue(params, value)).toEqual(expected);
  });
});

describe("adobe selection", () => {
  it.each([
    ["grows from empty selects the newest", null, 0, 2, 0],
    ["third from the top stays third", 2, 5, 6, 2],
    ["beyond the list falls back to the newest", 4, 5, 3, 0],
    ["empty list selects none", 1, 2, 0, null],
    ["nothing selected stays so", null, 3, 4, null],
  ])("%s", (_, selected, before, after, expected) => {
    expect(nextListSelection(selected, before, after)).toBe(expected);
  });
});
