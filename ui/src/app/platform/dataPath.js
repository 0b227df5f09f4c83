// Paths inside the program's data folder, joined by the shell's path service.
import * as bridge from "./bridge.js";

export const DATA_FOLDER = "TessavoForApps";

export async function dataPath(...parts) {
  return bridge.joinPath(await bridge.dataDir(), DATA_FOLDER, ...parts);
}
