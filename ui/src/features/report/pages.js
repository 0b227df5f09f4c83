// One current report page to add hits to.
import { useReportStore, reportBus } from "./store.js";
import { useSettingsStore } from "@/app/stores/settings.js";

let currentPageId = null;

function freshPage(url = "") {
  const settings = useSettingsStore();
  const vendors = {};
  for (const [key, record] of Object.entries(settings.vendors)) {
    vendors[key] = { enabled: record.enabled, position: record.position };
  }
  return {
    id: crypto.randomUUID(),
    tabId: 0,
    url,
    startedAt: Date.now(),
    events: [],
    vendors,
  };
}

export function newReportPage(options = {}) {
  reportBus("report:clear");
  const page = freshPage(options.url ?? "");
  reportBus("page:add", page);
  currentPageId = page.id;
  return page.id;
}

export function ensureReportPage() {
  const { pages } = useReportStore();
  if (currentPageId !== null && pages.some((p) => p.id === currentPageId)) return currentPageId;
  if (pages.length > 0) {
    currentPageId = pages[pages.length - 1].id;
    return currentPageId;
  }
  const page = freshPage();
  reportBus("page:add", page);
  currentPageId = page.id;
  return page.id;
}

export function addHit(vendorKey, entry) {
  reportBus("hit:add", { pageId: ensureReportPage(), tool: vendorKey, hit: entry });
}
