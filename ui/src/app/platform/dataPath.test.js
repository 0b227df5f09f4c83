import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { fake, resetFake } from "@/test/fakeBridge.js";
import { dataPath } from "./dataPath.js";

describe("dataPath", () => {
  beforeEach(resetFake);

  it.each([
    [[], "/data/TessavoForApps"],
    [["screenshots", "a.png"], "/data/TessavoForApps/screenshots/a.png"],
  ])("joins %j under the data folder", async (parts, path) => {
    fake.dataDir = "/data";
    expect(await dataPath(...parts)).toBe(path);
  });
});
