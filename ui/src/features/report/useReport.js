// What every vendor view reads: its hits on the page and the report configuration.
import { computed, inject } from "vue";
import { useReportStore } from "./store.js";

export const REPORT_CONFIG_KEY = "vqz-report-config";

export function useVendorHits(props, vendorKey) {
  const report = useReportStore();
  return computed(() => report.pages[props.pageIndex]?.vendors?.[vendorKey]?.data?.hits ?? []);
}

export function usePageId(props) {
  const report = useReportStore();
  return computed(() => report.pages[props.pageIndex]?.id ?? null);
}

export function useReportConfig() {
  return inject(REPORT_CONFIG_KEY, computed(() => ({ layout: "single", rounded: false, vendors: {}, platform: undefined })));
}
