// The feed of news, ads and versions, read through the web view's own fetch.
import { checkFeed } from "./feedShape.js";

export const FEED_TIMEOUT_MS = 5000;
// A feed is a few kilobytes; past this it is not read at all.
export const FEED_MAX_BYTES = 4 * 1024 * 1024;
export const FEED_FAILURE = "Unable to reach our servers. Please try again later.";
export const UPDATE_BANNER_ID = "ad-slot-home-top";

// The body as text, refused as soon as it is known to pass `maxBytes`.
export async function readCappedText(response, maxBytes) {
  const declared = Number(response.headers.get("Content-Length") ?? NaN);
  if (declared > maxBytes) throw new Error(`the body of ${declared} bytes is over ${maxBytes}`);
  if (!response.body) return "";
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let text = "";
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > maxBytes) {
      reader.cancel().catch(() => {});
      throw new Error(`the body is over ${maxBytes} bytes`);
    }
    text += decoder.decode(value, { stream: true });
  }
  return text + decoder.decode();
}

export async function fetchFeedBody(url, { fetchImpl = globalThis.fetch, timeoutMs = FEED_TIMEOUT_MS, maxBytes = FEED_MAX_BYTES } = {}) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  let body;
  try {
    const response = await fetchImpl(url, {
      method: "GET",
      headers: { "Content-Type": "application/json" },
      signal: controller.signal,
    });
    if (!response.ok) throw new Error(`status ${response.status}`);
    body = JSON.parse(await readCappedText(response, maxBytes));
  } catch (cause) {
    throw new Error(FEED_FAILURE, { cause });
  } finally {
    clearTimeout(timer);
  }
  if (body === null || body === undefined || body === "") throw new Error(FEED_FAILURE);
  return body;
}

// Only what passes the feed's checks reaches the store; a bad entry is dropped on its own.
export function applyFeedBody(feed, body) {
  const { news, ads, versions } = checkFeed(body);
  if (news) feed.news = news;
  if (ads) feed.ads = ads;
  if (versions) Object.assign(feed.versions, versions);
}

const UPDATE_ICON =
  '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M21 12a9 9 0 1 1-3-6.7"/><path d="M21 3v6h-6"/></svg>';

export function updateBanner(version, stable, websiteUrl) {
  return {
    id: UPDATE_BANNER_ID,
    campaign: {
      id: "update",
      name: "Update available",
      source: "app",
      medium: "banner",
      campaign: "update-available",
      term: `${version} > ${stable}`,
      content: UPDATE_BANNER_ID,
    },
    type: "alert",
    dismissable: false,
    icon: UPDATE_ICON,
    text: `A new version is ready! Update to ${stable} to get the latest features and fixes — you're currently on ${version}.`,
    cta: "Update now",
    destination_url: new URL("/en", websiteUrl).toString(),
  };
}

export function needsUpdateBanner(updateStatus, ads) {
  return updateStatus === "available" && !ads.some((ad) => ad.id === UPDATE_BANNER_ID && ad.enabled !== false);
}
