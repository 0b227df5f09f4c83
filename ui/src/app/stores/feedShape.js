// The feed checked before use. Entries come from a server we do not control: each one is kept only
// in the shape the screens read, members of the wrong type are left out, an entry that cannot be
// shown safely is dropped on its own, and every text is capped so that one field cannot stall the
// window. Nothing here walks more of the feed than the members it copies.
import { compareVersions } from "compare-versions";

export const FEED_LIMITS = {
  news: 50,
  ads: 100,
  products: 16,
  pages: 50,
  id: 200,
  title: 300,
  label: 120,
  text: 2000,
  address: 2048,
  image: 256 * 1024,
  markup: 64 * 1024,
  version: 64,
  date: 64,
};

const ELLIPSIS = "…";
const PRODUCT_KEY = /^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$/;

const isRecord = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const absent = (value) => value === undefined || value === null;

// A text cut to at most `max` characters, an ellipsis marking the cut; undefined for a non-text.
export function cappedText(value, max) {
  if (typeof value !== "string") return undefined;
  if (value.length <= max) return value;
  let cut = value.slice(0, max - ELLIPSIS.length);
  const last = cut.charCodeAt(cut.length - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1); // half a surrogate pair
  return cut + ELLIPSIS;
}

// A text kept whole or not at all: identifiers, addresses and markup mean nothing once cut.
const wholeText = (value, max) => (typeof value === "string" && value.length <= max ? value : undefined);

// An absolute http(s) address, as written in the feed.
export function webAddress(value) {
  const text = wholeText(value, FEED_LIMITS.address);
  if (text === undefined) return undefined;
  try {
    const { protocol } = new URL(text);
    return protocol === "http:" || protocol === "https:" ? text : undefined;
  } catch {
    return undefined;
  }
}

// A version the comparison understands; anything else counts as no version.
export function versionText(value) {
  const text = wholeText(value, FEED_LIMITS.version);
  if (text === undefined) return null;
  try {
    compareVersions(text, "0");
    return text;
  } catch {
    return null;
  }
}

// Copies the members that `fields` names, each through its check, leaving out those that fail.
function pick(source, fields) {
  const out = {};
  for (const [name, check] of Object.entries(fields)) {
    const value = check(source[name]);
    if (value !== undefined) out[name] = value;
  }
  return out;
}

const cut = (max) => (value) => cappedText(value, max);
const whole = (max) => (value) => wholeText(value, max);
const utmValue = (value) => (typeof value === "number" && Number.isFinite(value) ? String(value) : cappedText(value, FEED_LIMITS.label));
const flag = (value) => (typeof value === "boolean" ? value : undefined);
const date = whole(FEED_LIMITS.date);

// Members that decide whether or when an ad shows: present with the wrong type, the ad is dropped,
// since it cannot be told whether it was meant to show.
const datesHold = (record) => ["starts_at", "ends_at"].every((name) => absent(record[name]) || date(record[name]) !== undefined);

function showingHolds(ad) {
  return (absent(ad.enabled) || typeof ad.enabled === "boolean") &&
    (absent(ad.type) || wholeText(ad.type, FEED_LIMITS.label) !== undefined) &&
    datesHold(ad) && (!isRecord(ad.campaign) || datesHold(ad.campaign));
}

function checkCampaign(value) {
  if (!isRecord(value)) return undefined;
  return pick(value, {
    id: whole(FEED_LIMITS.id),
    name: cut(FEED_LIMITS.title),
    source: utmValue,
    medium: utmValue,
    campaign: utmValue,
    term: utmValue,
    content: utmValue,
    starts_at: date,
    ends_at: date,
  });
}

function checkCreative(value) {
  if (!isRecord(value)) return undefined;
  return pick(value, {
    html: whole(FEED_LIMITS.markup),
    image: whole(FEED_LIMITS.image),
    badge: cut(FEED_LIMITS.label),
    title: cut(FEED_LIMITS.title),
    subtitle: cut(FEED_LIMITS.title),
    body: cut(FEED_LIMITS.text),
    cta: cut(FEED_LIMITS.label),
  });
}

function checkTargeting(value) {
  if (!isRecord(value) || !Array.isArray(value.pages)) return undefined;
  const pages = value.pages.slice(0, FEED_LIMITS.pages).filter((page) => wholeText(page, FEED_LIMITS.id) !== undefined);
  return { pages };
}

const checkTracking = (value) => (isRecord(value) ? pick(value, { click_url: webAddress }) : undefined);

export function checkAd(value) {
  if (!isRecord(value) || !wholeText(value.id, FEED_LIMITS.id) || !showingHolds(value)) return null;
  return pick(value, {
    id: whole(FEED_LIMITS.id),
    type: whole(FEED_LIMITS.label),
    enabled: flag,
    starts_at: date,
    ends_at: date,
    campaign: checkCampaign,
    destination_url: webAddress,
    image: whole(FEED_LIMITS.image),
    icon: whole(FEED_LIMITS.markup),
    text: cut(FEED_LIMITS.text),
    cta: cut(FEED_LIMITS.label),
    details: whole(FEED_LIMITS.markup),
    meta: cut(FEED_LIMITS.title),
    action: cut(FEED_LIMITS.label),
    dismissable: flag,
    creative: checkCreative,
    tracking: checkTracking,
    targeting: checkTargeting,
  });
}

export function checkNewsItem(value) {
  if (!isRecord(value)) return null;
  const title = cappedText(value.title, FEED_LIMITS.title);
  if (!title) return null;
  const item = { title };
  const link = webAddress(value.link);
  if (link !== undefined) item.link = link;
  return item;
}

function checkVersions(value) {
  const out = {};
  for (const product of Object.keys(value).slice(0, FEED_LIMITS.products)) {
    const record = value[product];
    if (!PRODUCT_KEY.test(product) || !isRecord(record)) continue;
    out[product] = {
      stable: versionText(record.stable),
      beta: versionText(record.beta),
      minimum_required: versionText(record.minimum_required),
    };
  }
  return out;
}

const checkedList = (list, max, check) => list.slice(0, max).map(check).filter((entry) => entry !== null);

// The members of a feed body that may replace the store's: `news` and `ads` when the body has
// lists there, `versions` when it has a record (only its well-formed products).
export function checkFeed(body) {
  const out = {};
  if (!isRecord(body)) return out;
  if (Array.isArray(body.news)) out.news = checkedList(body.news, FEED_LIMITS.news, checkNewsItem);
  if (Array.isArray(body.ads)) out.ads = checkedList(body.ads, FEED_LIMITS.ads, checkAd);
  if (isRecord(body.versions)) out.versions = checkVersions(body.versions);
  return out;
}
