// The feed of news, ads and versions, read through the web view's own fetch.
export const FEED_TIMEOUT_MS = 5000;
export const FEED_FAILURE = "Unable to reach our servers. Please try again later.";
export const UPDATE_BANNER_ID = "ad-slot-home-top";

export async function fetchFeedBody(url, { fetchImpl = globalThis.fetch, timeoutMs = FEED_TIMEOUT_MS } = {}) {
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
    body = await response.json();
  } catch (cause) {
    throw new Error(FEED_FAILURE, { cause });
  } finally {
    clearTimeout(timer);
  }
  if (body === null || body === undefined || body === "") throw new Error(FEED_FAILURE);
  return body;
}

export function applyFeedBody(feed, body) {
  if (Array.isArray(body.news)) feed.news = body.news;
  if (Array.isArray(body.ads)) feed.ads = body.ads;
  if (body.versions && typeof body.versions === "object") {
    for (const [product, record] of Object.entries(body.versions)) feed.versions[product] = record;
  }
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
