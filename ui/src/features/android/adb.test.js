import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { fake, resetFake } from "@/test/fakeBridge.js";
import { restartAdbServer } from "./adb.js";

describe("restartAdbServer", () => {
  beforeEach(resetFake);

  it("stops and starts the server, whatever the exit codes", async () => {
    fake.sidecarResults = [{ code: 1 }, { code: 0 }];
    expect(await restartAdbServer()).toBe(true);
    expect(fake.sidecarRuns.map((r) => [r.program, r.args, r.options.env.ADB_MDNS])).toEqual([
      ["binaries/sidecar/adb", ["kill-server"], "0"],
      ["binaries/sidecar/adb", ["start-server"], "0"],
    ]);
  });

  it("answers false when a run cannot start", async () => {
    fake.sidecarResults = [{ code: 0 }, new Error("spawn failed")];
    expect(await restartAdbServer()).toBe(false);
  });
});
