// What a device card shows and allows.

const lower = (text) => String(text ?? "").toLowerCase();

export const isReadyDevice = (device) => lower(device?.state) === "device" && Boolean(device?.transportId);

const WIRELESS_SERIAL = /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d+$/;
export const isWirelessDevice = (device) => isReadyDevice(device) && WIRELESS_SERIAL.test(String(device?.serial ?? ""));

const STATE_ACCENTS = { device: "success", offline: "danger", unauthorized: "warning", connecting: "info" };
export const stateAccent = (state) => STATE_ACCENTS[lower(state)] ?? "neutral";

export const deviceKey = (device, index) => device?.transportId || device?.serial || String(index);
export const deviceTitle = (device) => device?.model || device?.serial || "";

export function deviceChips(device) {
  const chips = [];
  if (device?.model && device.model !== device.serial) chips.push(device.model);
  if (device?.androidVersion) chips.push(`Android ${device.androidVersion}`);
  if (device?.sdkVersion) chips.push(`API ${device.sdkVersion}`);
  if (device?.totalMemory) chips.push(device.totalMemory);
  return chips;
}

// A feed advertisement of the type "modal" for this page, not yet shown.
export function pageAd(ads, shownAdIds, path) {
  return (
    (ads ?? []).find((ad) => {
      if (ad?.type !== "modal" || ad.enabled === false || shownAdIds?.[ad.id]) return false;
      const pages = ad.targeting?.pages;
      return !Array.isArray(pages) || pages.length === 0 || pages.includes("*") || pages.includes(path);
    }) ?? null
  );
}
