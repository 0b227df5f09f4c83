// State and actions of the iOS device tools screen; one instance per mounted screen.
import { computed, reactive } from "vue";
import * as bridge from "@/app/platform/bridge.js";
import { selectionAfterScan } from "./deviceText.js";
import { TOOLS, findTool, toolCommand } from "./iosTools.js";

// Rejections are usually the back end's error string; anything else is turned into text.
export function errorText(error) {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error) ?? String(error);
}

const emptyResult = () => ({ items: [], loading: false, error: null });
const emptyResults = () => Object.fromEntries(TOOLS.filter((tool) => tool.available).map((tool) => [tool.id, emptyResult()]));

export function useIosConnect() {
  const state = reactive({
    status: null,
    devices: [],
    scanning: false,
    scanError: null,
    selectedUdid: null,
    openTool: null,
    results: emptyResults(),
  });
  const selectedDevice = computed(() => state.devices.find((device) => device.udid === state.selectedUdid) ?? null);

  function select(udid) {
    if (udid === state.selectedUdid) return;
    state.selectedUdid = udid;
    state.openTool = null;
    // Fresh records rather than cleared ones: a late answer for the previous device then lands in
    // the record it was asked for, which nothing shows any more.
    state.results = emptyResults();
  }

  async function loadStatus() {
    try {
      state.status = await bridge.invoke("ios_status");
    } catch (error) {
      console.error("[ios-connect] ios_status failed:", error);
    }
  }

  async function scan() {
    state.scanning = true;
    state.scanError = null;
    try {
      const devices = await bridge.invoke("ios_list_devices");
      if (!Array.isArray(devices)) throw new Error(`unexpected device list: ${errorText(devices)}`);
      state.devices = devices;
      select(selectionAfterScan(devices, state.selectedUdid));
    } catch (error) {
      state.scanError = errorText(error);
      state.devices = [];
      select(null);
    } finally {
      state.scanning = false;
    }
  }

  // Status and device list at the same time; a second press while scanning is ignored.
  function refresh() {
    if (state.scanning) return Promise.resolve();
    return Promise.all([loadStatus(), scan()]);
  }

  async function loadTool(id) {
    const result = state.results[id];
    if (!result) return;
    const command = toolCommand(id);
    if (!state.selectedUdid || !command) {
      result.items = [];
      return;
    }
    if (result.loading) return;
    result.error = null;
    result.loading = true;
    try {
      const items = await bridge.invoke(command, { udid: state.selectedUdid });
      if (!Array.isArray(items)) throw new Error(`unexpected answer: ${errorText(items)}`);
      result.items = items;
    } catch (error) {
      result.error = errorText(error);
      result.items = [];
    } finally {
      result.loading = false;
    }
  }

  function openTool(id) {
    if (!findTool(id)?.available) return;
    state.openTool = id;
    return loadTool(id);
  }

  const closeTool = () => {
    state.openTool = null;
  };

  return { state, selectedDevice, refresh, select, openTool, closeTool, loadTool };
}
