// Captured hits, grouped by report page and vendor; kept in memory only.
import { defineStore } from "pinia";
import { vendorRegistry } from "@/features/vendors/registry.js";

export const useReportStore = defineStore("report", {
  state: () => ({
    pages: [],
    vendors: vendorRegistry.map((v) => ({ ...v })),
  }),
  actions: {
    addPage(page) {
      this.pages.push(page);
    },
    updatePage(pageId, patch) {
      const page = this.pages.find((p) => p.id === pageId);
      if (page) Object.assign(page, patch);
    },
    addPageState(pageId, state) {
      this.pages.find((p) => p.id === pageId)?.events.push(state);
    },
    addHit(pageId, tool, hit) {
      const page = this.pages.find((p) => p.id === pageId);
      if (!page) return;
      if (!page.vendors[tool]) page.vendors[tool] = { enabled: true };
      const entry = page.vendors[tool];
      if (!entry.data) entry.data = { hits: [hit] };
      else entry.data.hits.push(hit);
    },
    clearTool(pageId, tool) {
      const entry = this.pages.find((p) => p.id === pageId)?.vendors[tool];
      if (entry?.data) entry.data.hits = [];
    },
    clearReport() {
      this.pages = [];
    },
  },
});

// The report bus: the only way the program changes the report store.
export function reportBus(message, payload) {
  const report = useReportStore();
  switch (message) {
    case "page:add":
      return report.addPage(payload);
    case "page:update":
      return report.updatePage(payload.pageId, payload.patch);
    case "page:state": {
      const { pageId, ...state } = payload;
      return report.addPageState(pageId, state);
    }
    case "hit:add":
      return report.addHit(payload.pageId, payload.tool, payload.hit);
    case "tool:clear":
      return report.clearTool(payload.pageId, payload.tool);
    case "report:clear":
      return report.clearReport();
    default:
      throw new Error(`unknown report message ${message}`);
  }
}
