import { describe, expect, it } from "vitest";
import { FEED_LIMITS, cappedText, checkAd, checkFeed, checkNewsItem } from "./feedShape.js";

const GOOD_NEWS = { title: "Good news", link: "https://news.example/a" };
const GOOD_AD = { id: "ad-slot-home-mid", type: "alert", text: "Hello", cta: "Go", destination_url: "https://ads.example/x" };
const GOOD_VERSIONS = { stable: "2.0.4", beta: null, minimum_required: "2.0.0" };

describe("feed shape", () => {
  // Each bad entry sits between good ones: only it goes.
  it.each([
    ["null", null],
    ["a number", 42],
    ["a text", "news"],
    ["a list", [GOOD_NEWS]],
    ["no title", { link: "https://news.example/b" }],
    ["an empty title", { title: "", link: "https://news.example/b" }],
    ["a title that is not text", { title: { text: "x" }, link: "https://news.example/b" }],
  ])("drops a news item that is %s and keeps its neighbours", (_name, bad) => {
    expect(checkFeed({ news: [GOOD_NEWS, bad, GOOD_NEWS] }).news).toEqual([GOOD_NEWS, GOOD_NEWS]);
  });

  it.each([
    ["null", null],
    ["a list", [GOOD_AD]],
    ["no id", { type: "alert", text: "x" }],
    ["an empty id", { id: "", type: "alert" }],
    ["an id that is not text", { id: 7, type: "alert" }],
    ["an over-long id", { id: "a".repeat(FEED_LIMITS.id + 1) }],
    ["enabled as text", { id: "ad-slot-home-top", enabled: "false" }],
    ["a type that is not text", { id: "ad-slot-home-top", type: ["alert"] }],
    ["an end that is not text", { id: "ad-slot-home-top", ends_at: 1700000000 }],
    ["a campaign start that is not text", { id: "ad-slot-home-top", campaign: { starts_at: {} } }],
  ])("drops an ad with %s and keeps its neighbours", (_name, bad) => {
    expect(checkFeed({ ads: [GOOD_AD, bad, GOOD_AD] }).ads).toEqual([GOOD_AD, GOOD_AD]);
  });

  it.each([
    ["a link that is not text", { title: "T", link: 3 }, { title: "T" }],
    ["a link into the app", { title: "T", link: "/news/1" }, { title: "T" }],
    ["a script link", { title: "T", link: "javascript:alert(1)" }, { title: "T" }],
    ["an unknown member", { title: "T", link: "http://n.example/", html: "<b>" }, { title: "T", link: "http://n.example/" }],
  ])("keeps a news item with %s without that member", (_name, item, kept) => {
    expect(checkNewsItem(item)).toEqual(kept);
  });

  it.each([
    ["a destination that is not a web address", { destination_url: "tessavo://localhost/x" }, {}],
    ["a campaign that is not a record", { campaign: "spring" }, {}],
    ["utm values of other types", { campaign: { source: "app", term: 5, medium: { x: 1 }, content: null } },
      { campaign: { source: "app", term: "5" } }],
    ["markup that is not text", { icon: { svg: 1 }, details: ["<b>"], creative: { html: 42, title: "T" } },
      { creative: { title: "T" } }],
    ["over-long markup", { details: "x".repeat(FEED_LIMITS.markup + 1) }, {}],
    ["dismissable as text", { dismissable: "no" }, {}],
    ["pages that are not texts", { targeting: { pages: ["/android", 3, null, "*"] } }, { targeting: { pages: ["/android", "*"] } }],
    ["a targeting without a list", { targeting: { pages: "*" } }, {}],
    ["a click address into the app", { tracking: { click_url: "/x" } }, { tracking: {} }],
    ["nulls", { enabled: null, starts_at: null, text: null }, {}],
  ])("keeps an ad with %s without those members", (_name, members, kept) => {
    const id = "ad-slot-home-top";
    expect(checkAd({ id, ...members })).toEqual({ id, ...kept });
  });

  it("keeps the members the screens read as they are", () => {
    const ad = {
      id: "m1", type: "modal", enabled: true, starts_at: "2026-01-01T00:00:00Z", ends_at: "2027-01-01T00:00:00Z",
      campaign: { id: "c", name: "Spring", source: "app", medium: "modal", campaign: "s", term: "t", content: "m1",
        starts_at: "2026-01-01", ends_at: "2027-01-01" },
      destination_url: "https://ads.example/x", image: "https://ads.example/x.png", icon: "<svg></svg>", text: "T",
      cta: "Go", details: "<p>D</p>", meta: "M", action: "Open", dismissable: false,
      creative: { html: "<p>H</p>", image: "data:image/png;base64,AA==", badge: "New", title: "Title", subtitle: "Sub",
        body: "Body", cta: "Try" },
      tracking: { click_url: "http://t.example/c" }, targeting: { pages: ["/android"] },
    };
    expect(checkAd(ad)).toEqual(ad);
  });

  it.each([
    ["an empty record", {}, { stable: null, beta: null, minimum_required: null }],
    ["a record for a version", { stable: {} }, { stable: null, beta: null, minimum_required: null }],
    ["a number for a version", { stable: 2, minimum_required: "2.0.0" }, { stable: null, beta: null, minimum_required: "2.0.0" }],
    ["a text that is no version", { stable: "banana", beta: "2.1.0-beta.1" }, { stable: null, beta: "2.1.0-beta.1", minimum_required: null }],
    ["an over-long version", { stable: "1." + "0".repeat(FEED_LIMITS.version) }, { stable: null, beta: null, minimum_required: null }],
  ])("reads versions with %s as no version", (_name, record, expected) => {
    expect(checkFeed({ versions: { zorv: record } }).versions).toEqual({ zorv: expected });
  });

  it("drops products that are not records or whose names are not names", () => {
    const versions = JSON.parse(`{"zorv": ${JSON.stringify(GOOD_VERSIONS)}, "qimt": null, "__proto__": {"stable": "9.0.0"},
      "a b": {}, "list": ["2.0.0"]}`);
    const checked = checkFeed({ versions }).versions;
    expect(checked).toEqual({ zorv: GOOD_VERSIONS });
    expect(Object.getPrototypeOf(checked)).toBe(Object.prototype);
  });

  it.each([
    ["null", null],
    ["a list", [GOOD_NEWS]],
    ["a text", "feed"],
    ["lists and records of the wrong kind", { news: { 0: GOOD_NEWS }, ads: "none", versions: ["2.0.0"] }],
  ])("takes nothing from a body that is %s", (_name, body) => {
    expect(checkFeed(body)).toEqual({});
  });

  it("keeps at most the capped number of entries", () => {
    const news = Array.from({ length: FEED_LIMITS.news + 5 }, (_, i) => ({ title: `n${i}` }));
    const ads = Array.from({ length: FEED_LIMITS.ads + 5 }, (_, i) => ({ id: `a${i}` }));
    const checked = checkFeed({ news, ads });
    expect(checked.news).toHaveLength(FEED_LIMITS.news);
    expect(checked.ads).toHaveLength(FEED_LIMITS.ads);
  });

  it("cuts long texts with a mark and never splits a character", () => {
    const title = checkNewsItem({ title: "W".repeat(256 * 1024) }).title;
    expect(title).toHaveLength(FEED_LIMITS.title);
    expect(title.endsWith("…")).toBe(true);
    expect(cappedText("ab😀cd", 4)).toBe("ab…");
    expect(cappedText("abc", 3)).toBe("abc");
    expect(checkAd({ id: "x", text: "t".repeat(FEED_LIMITS.text + 1) }).text).toHaveLength(FEED_LIMITS.text);
  });
});
