import { describe, expect, it } from "vitest";
import { actionLabel, bodyOf, hitDetailRows, nextSelection, prepareHit } from "./defaultHit.js";

const entry = (url, body, extra = {}) => ({
  startedDateTime: "2024-05-01T10:00:00.000Z",
  request: { method: extra.method, url, postData: body === undefined ? undefined : { text: body } },
  response: { status: extra.status ?? 0, statusText: extra.statusText ?? "", content: { text: extra.response } },
});

describe("default view body reading", () => {
  it.each([
    ["plain text", "hello", "hello"],
    ["JSON object", ' {"a":1} ', { a: 1 }],
    ["nested JSON array inside a string member", '{"list":"[1,2]"}', { list: [1, 2] }],
    ["broken JSON stays text", "{oops}", "{oops}"],
    ["string holding an object inside an array", '["{\\"x\\":true}"]', [{ x: true }]],
    ["bracket mismatch is text", "{a]", "{a]"],
  ])("%s", (_, text, expected) => {
    expect(bodyOf(text)).toEqual(expected);
  });

  it.each([[""], ["   "], [undefined], [null]])("gives no body for %j", (text) => {
    expect(bodyOf(text)).toBeUndefined();
  });
});

describe("default view action label", () => {
  it.each([
    ["version prefix removed", { path: "/v1/open", host: "h", url: "u" }, "open"],
    ["path without version", { path: "/open", host: "h", url: "u" }, "/open"],
    ["root path", { path: "/", host: "h", url: "u" }, "/"],
    ["no path uses host", { path: "", host: "api.example.com", url: "u" }, "api.example.com"],
    ["nothing but URL", { path: "", host: "", url: "not a url" }, "not a url"],
    ["event with a named body", { path: "/v2/event/standard", host: "h", url: "u", requestBody: { name: "purchase" } }, "purchase"],
    ["event with an empty name", { path: "/v2/event/standard", host: "h", url: "u", requestBody: { name: "" } }, "event/standard"],
    ["event with a numeric name", { path: "/v2/event/custom", host: "h", url: "u", requestBody: { name: 5 } }, "event/custom"],
    ["events is not event", { path: "/v1/events/x", host: "h", url: "u", requestBody: { name: "n" } }, "events/x"],
  ])("%s", (_, hit, expected) => {
    expect(actionLabel(hit)).toBe(expected);
  });
});

describe("default view hit preparation", () => {
  it("reads a Branch event hit with bundle id, status and parsed bodies", () => {
    const hit = prepareHit(
      entry("https://api2.branch.io/v2/event/standard", '{"name":"purchase","ios_bundle_id":"com.shop","branch_key":"key_live"}', {
        method: "post",
        status: 200,
        statusText: "OK",
        response: '{"ok":true}',
      }),
    );
    expect(hit).toMatchObject({
      method: "POST",
      host: "api2.branch.io",
      path: "/v2/event/standard",
      label: "purchase",
      bundleId: "com.shop",
      branchKey: "key_live",
      responseBody: { ok: true },
    });
    expect(hitDetailRows(hit).map((r) => r.key)).toEqual(["Method", "URL", "Status", "Host", "Path", "Time"]);
    expect(hitDetailRows(hit)[2].value).toBe("200 OK");
  });

  it("defaults the method, leaves host and path empty for a bad URL and drops empty detail rows", () => {
    const hit = prepareHit({ request: { url: "::bad" }, response: {} });
    expect(hit).toMatchObject({ method: "GET", host: "", path: "", label: "::bad", bundleId: "", branchKey: "—" });
    expect(hit.requestBody).toBeUndefined();
    expect(hitDetailRows(hit).map((r) => r.key)).toEqual(["Method", "URL"]);
  });

  it("parses one entry once", () => {
    const e = entry("https://api.branch.io/v1/open", "{}");
    expect(prepareHit(e)).toBe(prepareHit(e));
  });
});

describe("default view selection", () => {
  it.each([
    ["empty list selects nothing", 3, 2, 0, null],
    ["first hit selects it", null, 0, 1, 0],
    ["newest selected follows the new newest", 1, 2, 3, 2],
    ["older selection stays on its hit", 0, 2, 3, 0],
    ["selection beyond a shrunk list goes to the newest", 5, 6, 2, 1],
  ])("%s", (_, selected, before, after, expected) => {
    expect(nextSelection(selected, before, after)).toBe(expected);
  });
});
