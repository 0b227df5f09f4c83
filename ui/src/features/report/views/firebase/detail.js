// The sections of the Firebase detail pane, built from an event record.
import { isPlainObject } from "../shared/decode.js";

const isBlank = (value) => value === null || value === undefined || value === "";

export function overviewRows(record) {
  const shared = record.shared ?? {};
  const engagement = record.event_parameters._et;
  const rows = [
    ["tracking_endpoint", typeof record.hitUrl === "string" ? record.hitUrl.replace(":443", "") : record.hitUrl],
    ["app_id", shared.app_id],
    ["app_instance_id", shared.app_instance_id],
    ["firebase_instance_id", shared.firebase_instance_id],
    ["gmp_app_id", shared.gmp_app_id],
    ["resettable_device_id", shared.resettable_device_id],
    ["engagement_time", isBlank(engagement) ? undefined : `${engagement} ms`],
    ["session_id", record.user_properties._sid],
    ["session_num", record.user_properties._sno],
  ];
  return rows.filter(([, value]) => !isBlank(value)).map(([key, value]) => ({ key, value }));
}

export function mapRows(map, { hideSystem = false, skip = [] } = {}) {
  return Object.entries(map ?? {})
    .filter(([key]) => !skip.includes(key) && !(hideSystem && key.startsWith("_")))
    .map(([key, value]) => ({ key, value }));
}

const ECOMMERCE_KEYS = ["coupon", "shipping", "tax", "value", "currency", "transaction_id", "affiliation", "shipping_tier", "payment_type"];
const ITEM_ORDER = ["item_id", "item_name", "item_brand", "item_category", "item_category2", "item_category3", "item_category4", "item_category5", "item_variant", "price", "quantity"];

export function ecommerceRows(record) {
  return ECOMMERCE_KEYS.filter((key) => Object.hasOwn(record.event_parameters, key)).map((key) => ({ key, value: record.event_parameters[key] }));
}

export function itemRows(item) {
  if (!isPlainObject(item)) return [];
  const known = ITEM_ORDER.filter((key) => Object.hasOwn(item, key));
  const rest = Object.keys(item).filter((key) => !ITEM_ORDER.includes(key));
  const itemNamed = rest.filter((key) => key.startsWith("item_")).sort();
  const others = rest.filter((key) => !key.startsWith("item_")).sort();
  return [...known, ...itemNamed, ...others].map((key) => ({ key, value: item[key] }));
}

export function itemHeading(item, index, currency) {
  const parts = [`#${index + 1}`];
  if (!isPlainObject(item)) return parts;
  if (!isBlank(item.item_id)) parts.push(String(item.item_id));
  if (!isBlank(item.item_name)) parts.push(String(item.item_name));
  if (!isBlank(item.price)) parts.push(isBlank(currency) ? String(item.price) : `${item.price} ${currency}`);
  if (!isBlank(item.quantity)) parts.push(`× ${item.quantity}`);
  return parts;
}

export function consentRows(record) {
  return Object.entries(record.consent ?? {})
    .filter(([, value]) => !isBlank(value) && value !== 0 && !(Array.isArray(value) && !value.length) && !(isPlainObject(value) && !Object.keys(value).length))
    .map(([key, value]) => ({ key, value }));
}

export function audienceRows(record) {
  const list = Array.isArray(record.audiences) ? record.audiences : [];
  return list.map((membership, index) => {
    const name = !isBlank(membership?.audience_id) ? membership.audience_id : !isBlank(membership?.name) ? membership.name : `Audience ${index}`;
    return { key: String(name), value: membership?.current_data };
  });
}

const NOT_SHARED = ["events", "user_properties", "audience_memberships", "consent_signals", "consent_diagnostics", "is_dma_region", "core_platform_services"];

export function sharedRows(record) {
  return Object.entries(record.shared ?? {})
    .filter(([key, value]) => !NOT_SHARED.includes(key) && value !== null && value !== undefined && typeof value !== "object")
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([key, value]) => ({ key, value }));
}
