// The one door from the app to the native shell's JS bridge, so tests can fake it in one place.
import { emit as shellEmit, invoke as shellInvoke, listen as shellListen, windowLabel as shellWindowLabel } from "@/shell/core.js";
import { getCurrentWindow as shellCurrentWindow } from "@/shell/window.js";
import { createWebviewWindow as shellCreateWebviewWindow, getByLabel as shellGetByLabel } from "@/shell/webview.js";
import { load as shellLoadStore } from "@/shell/store.js";
import { dataDir as shellDataDir, join as shellJoin } from "@/shell/path.js";
import { openUrl as shellOpenUrl } from "@/shell/opener.js";
import * as shellOs from "@/shell/os.js";
import { Command } from "@/shell/shell.js";

export const invoke = (command, args) => shellInvoke(command, args);
export const listen = (event, handler) => shellListen(event, handler);
export const emit = (event, payload) => shellEmit(event, payload);
export const windowLabel = () => shellWindowLabel;
export const getCurrentWindow = () => shellCurrentWindow();
export const getWebviewWindow = (label) => shellGetByLabel(label);
export const createWebviewWindow = (label, options) => shellCreateWebviewWindow(label, options);
export const loadStore = (path, options) => shellLoadStore(path, options);
export const dataDir = () => shellDataDir();
export const joinPath = (...parts) => shellJoin(...parts);
export const openUrl = (url) => shellOpenUrl(url);
export const sidecar = (program, args, options) => Command.sidecar(program, args, options);
export const osPlatform = () => shellOs.platform();

// The OS facts the start-up records.
export async function osInfo() {
  return {
    eol: await shellOs.eol(),
    arch: await shellOs.arch(),
    platform: await shellOs.platform(),
    osType: await shellOs.type(),
    osVersion: await shellOs.version(),
    family: await shellOs.family(),
    exeExtension: await shellOs.exeExtension(),
  };
}
