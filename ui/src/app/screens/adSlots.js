// Keeps every ad slot of the page ("slot" elements with an "ad-slot-" id) filled from the feed.
import { onBeforeUnmount, onMounted, watch } from "vue";
import * as bridge from "@/app/platform/bridge.js";
import { useMainStore } from "@/app/stores/main.js";
import { openModal } from "@/app/kit/modal.js";
import { cleanFeedMarkup } from "./feedMarkup.js";

const UTM = [["utm_source", "source"], ["utm_medium", "medium"], ["utm_campaign", "campaign"], ["utm_term", "term"], ["utm_content", "content"]];

// Dismissed slot ads stay away until the page is reloaded.
export const dismissedAds = new Set();

export function adDestinationUrl(ad) {
  if (!ad?.destination_url) return null;
  let url;
  try {
    url = new URL(ad.destination_url);
  } catch {
    return null;
  }
  for (const [param, member] of UTM) {
    const value = ad.campaign?.[member];
    if (value !== undefined && value !== null) url.searchParams.set(param, String(value));
  }
  return url.toString();
}

function timeOf(text) {
  if (text === undefined || text === null || text === "") return null;
  const time = Date.parse(text);
  return Number.isNaN(time) ? null : time;
}

export function adWindowHolds(ad, now = Date.now()) {
  const start = timeOf(ad.starts_at ?? ad.campaign?.starts_at);
  const end = timeOf(ad.ends_at ?? ad.campaign?.ends_at);
  return !(start !== null && start > now) && !(end !== null && end < now);
}

export function pickSlotAd(ads, slotId, dismissed = dismissedAds, now = Date.now()) {
  return ads.find((ad) => ad.id === slotId && ad.enabled !== false && adWindowHolds(ad, now) && !dismissed.has(ad.id)) ?? null;
}

const openAddress = (ad) => {
  const url = adDestinationUrl(ad);
  if (url) bridge.openUrl(url);
};

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function renderAd(slot, ad, actions) {
  if (ad.type === "image" && ad.image) {
    const link = element("a", "ad-image-link");
    link.href = ad.destination_url || "#";
    const img = element("img", "ad-image");
    img.src = ad.image;
    img.alt = ad.campaign?.name ?? "";
    link.append(img);
    link.addEventListener("click", (event) => {
      event.preventDefault();
      actions.open(ad);
    });
    slot.append(link);
    return;
  }
  if (ad.type === "alert") {
    const box = element("div", "ad-alert");
    if (ad.icon) {
      const icon = element("span", "ad-alert-icon");
      icon.innerHTML = cleanFeedMarkup(ad.icon);
      box.append(icon);
    }
    box.append(element("span", "ad-alert-text", ad.text ?? ""));
    if (ad.cta) {
      const button = element("button", "ad-alert-cta", `${ad.cta} →`);
      button.type = "button";
      button.addEventListener("click", () => (ad.details ? actions.details(ad) : actions.open(ad)));
      box.append(button);
    }
    if (ad.dismissable !== false) {
      const dismiss = element("button", "ad-alert-dismiss", "×");
      dismiss.type = "button";
      dismiss.setAttribute("aria-label", "Dismiss");
      dismiss.addEventListener("click", () => actions.dismiss(ad, slot));
      box.append(dismiss);
    }
    slot.append(box);
    return;
  }
  if (ad.creative?.html) {
    const markup = element("div", "ad-markup");
    markup.innerHTML = cleanFeedMarkup(ad.creative.html);
    slot.append(markup);
  }
}

function emptySlot(slot) {
  slot.replaceChildren();
  delete slot.dataset.adFilled;
}

export function fillSlots(root, ads, actions, now = Date.now()) {
  for (const slot of root.querySelectorAll('.slot[id^="ad-slot-"]')) {
    const ad = pickSlotAd(ads, slot.id, actions.dismissed ?? dismissedAds, now);
    if (ad) {
      if (slot.dataset.adFilled === ad.id) continue;
      slot.replaceChildren();
      slot.dataset.adFilled = ad.id;
      renderAd(slot, ad, actions);
    } else if (slot.dataset.adFilled !== undefined) {
      emptySlot(slot);
    }
  }
}

export function useAdSlots() {
  const main = useMainStore();
  let frame = null;
  let observer = null;
  const actions = {
    open: openAddress,
    details: (ad) => openModal("AdDetailsModal", { ad }),
    dismiss: (ad, slot) => {
      dismissedAds.add(ad.id);
      emptySlot(slot);
    },
  };
  const fill = () => {
    frame = null;
    fillSlots(document.body, main.feed.ads, actions);
  };
  const schedule = () => {
    if (frame === null) frame = requestAnimationFrame(fill);
  };
  onMounted(() => {
    fill();
    observer = new MutationObserver(schedule);
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["id"] });
  });
  watch(() => main.feed.ads, schedule, { deep: true });
  onBeforeUnmount(() => {
    observer?.disconnect();
    if (frame !== null) cancelAnimationFrame(frame);
  });
}
