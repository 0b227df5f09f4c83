import { describe, expect, it } from "vitest";
import { displayName, entryState, filterEntries, formatSize, isListedApk, libraryEntry, sortEntries, versionText } from "./libraryList.js";

describe("library list", () => {
  const device = [{ name: "com.example.shop", versionCode: "120" }, { name: "com.example.notes", versionCode: "" }];

  it.each([
    [{ name: "com.example.shop", versionCode: "120" }, { state: "installed", installedVersionCode: "120" }],
    [{ name: "com.example.shop", versionCode: "119" }, { state: "other", installedVersionCode: "120" }],
    [{ name: "com.example.shop", versionCode: null }, { state: "other", installedVersionCode: "120" }],
    [{ name: "com.example.notes", versionCode: "" }, { state: "installed", installedVersionCode: "" }],
    [{ name: "com.example.other", versionCode: "1" }, { state: "none", installedVersionCode: null }],
  ])("%j against the device is %j", (entry, state) => {
    expect(entryState(entry, device)).toEqual(state);
  });

  it("knows no state without a device list", () => {
    expect(entryState({ name: "com.example.shop", versionCode: "120" }, undefined).state).toBe("none");
  });

  it.each([
    [null, "—"], [0, "0 B"], [1023, "1023 B"], [1024, "1 KB"], [1024 * 1024 - 1, "1023 KB"],
    [1024 * 1024, "1.0 MB"], [52_428_800, "50.0 MB"], [1_610_612_736, "1536.0 MB"],
  ])("size %j reads %s", (size, text) => {
    expect(formatSize(size)).toBe(text);
  });

  it("lists .apk files in any case but no hidden ones", () => {
    expect(["a.apk", "B.APK", ".partial.apk", "notes.txt", "apk"].filter(isListedApk)).toEqual(["a.apk", "B.APK"]);
  });

  it("sorts newest first, entries without a time last", () => {
    const entries = [{ when: null, n: 1 }, { when: "2024-01-02 03:04", n: 2 }, { when: "2024-11-30 00:00", n: 3 }, { when: null, n: 4 }];
    expect(sortEntries(entries).map((e) => e.n)).toEqual([3, 2, 1, 4]);
  });

  it("searches name, display name and version without regard to case", () => {
    const entries = [
      libraryEntry("/lib", "com.example.shop__2.4.1-BETA__120__ab__1.apk", 10),
      libraryEntry("/lib", "com.android.chrome__120.0__1__cd__2.apk", 10),
      libraryEntry("/lib", "sideload.apk", 10),
    ];
    const names = (search) => filterEntries(entries, search).map((e) => e.name);
    expect(names("  SHOP ")).toEqual(["com.example.shop"]);
    expect(names("beta")).toEqual(["com.example.shop"]);
    expect(names("browser")).toEqual(["com.android.chrome"]);
    expect(names("")).toHaveLength(3);
    expect(names("nothing")).toEqual([]);
  });

  it("shows aliases only for the few listed apps, and the version with its code", () => {
    expect(displayName("com.whatsapp")).toBe("Messenger");
    expect(displayName("com.example.shop")).toBe("com.example.shop");
    expect(versionText({ version: "2.4.1", versionCode: "120" })).toBe("2.4.1 (120)");
    expect(versionText({ version: null, versionCode: null })).toBe("—");
  });
});
