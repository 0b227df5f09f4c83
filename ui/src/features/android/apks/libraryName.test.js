import { describe, expect, it } from "vitest";
import { libraryFileName, parseLibraryName, uploadFileName } from "./libraryName.js";

const DIGEST = "ab12cd34ef56" + "0".repeat(52);
const TIME = 1700000000000;
const info = (packageName, versionName = "2.4.1", versionCode = "120") => ({ packageName, versionName, versionCode });
const build = (overrides) => libraryFileName({ info: info("com.example.shop"), pickedName: "shop.apk", digest: DIGEST, time: TIME, ...overrides });

describe("library file names", () => {
  it("joins package, version, code, the digest's first 12 characters and the time", () => {
    expect(build()).toBe("com.example.shop__2.4.1__120__ab12cd34ef56__1700000000000.apk");
  });

  it("names an APK whose manifest cannot be read after the picked file", () => {
    const noManifest = { packageName: null, versionName: null, versionCode: null };
    expect(build({ info: noManifest, pickedName: "My Shop (beta).APK" })).toBe("My_Shop_beta__unknown__0__ab12cd34ef56__1700000000000.apk");
    expect(build({ info: noManifest, digest: null })).toBe("shop__unknown__0__nohash__1700000000000.apk");
  });

  it.each([
    ["1.2 beta/3", "1.2_beta_3"],
    ["1.2__rc", "1.2_rc"],
    ["1.0 ", "1.0"],
    ["", "unknown"],
    ["\u00a0/", "unknown"],
  ])("keeps version name %j as %j", (versionName, part) => {
    expect(build({ info: info("com.example.shop", versionName) }).split("__")[1]).toBe(part);
  });

  // A crafted manifest must not steer the host path nor a device shell: every part stays inside
  // [A-Za-z0-9._-], the parts split back apart, and the file is not hidden.
  it.each([
    ["../x;reboot", "x_reboot"],
    ["../../../../etc/passwd", "etc_passwd"],
    ["com.evil$(reboot)", "com.evil_reboot"],
    ["a'; rm -rf /sdcard; '", "a_rm_-rf_sdcard"],
    ["com.a__b___c", "com.a_b_c"],
    ["..", "app"],
    [".hidden", "hidden"],
    ["com.example\nshop", "com.example_shop"],
    ["com.exämple.shop", "com.ex_mple.shop"],
    ["C:\\Windows\\x", "C_Windows_x"],
  ])("package %j becomes the name part %j", (packageName, part) => {
    const name = build({ info: info(packageName, "1.0;reboot", "7 && id") });
    expect(name.split("__")).toHaveLength(5);
    expect(name).toMatch(/^[A-Za-z0-9][A-Za-z0-9._-]*\.apk$/);
    expect(parseLibraryName(name)).toMatchObject({ name: part, version: "1.0_reboot", versionCode: "7_id" });
  });

  it("picks the first free upload name", () => {
    expect(uploadFileName(TIME, new Set())).toBe("upload__1700000000000.apk");
    expect(uploadFileName(TIME, new Set(["upload__1700000000000.apk", "upload__1700000000000-1.apk"]))).toBe("upload__1700000000000-2.apk");
  });
});

describe("reading library file names", () => {
  const local = (...fields) => new Date(...fields).getTime();

  it.each([
    ["com.example.shop__2.4.1__120__ab12cd34ef56__" + local(2024, 2, 5, 9, 7, 3) + ".apk", { name: "com.example.shop", version: "2.4.1", versionCode: "120", when: "2024-03-05 09:07" }],
    ["com.example.shop__2.4.1__120__ab12cd34ef56__20231231-235959.APK", { name: "com.example.shop", version: "2.4.1", versionCode: "120", when: "2023-12-31 23:59" }],
    ["upload__" + local(2024, 0, 2, 3, 4) + "-1.apk", { name: "upload", version: null, versionCode: null, when: null }],
    ["upload__" + local(2024, 0, 2, 3, 4) + ".apk", { name: "upload", version: null, versionCode: null, when: "2024-01-02 03:04" }],
    ["my app v2.apk", { name: "my app v2", version: null, versionCode: null, when: null }],
    ["a__b__c__d.apk", { name: "a", version: null, versionCode: null, when: null }],
    ["x__1__2__h__not-a-time.apk", { name: "x", version: "1", versionCode: "2", when: null }],
    ["x__1__2__h__20241399-000000.apk", { name: "x", version: "1", versionCode: "2", when: null }],
  ])("%s", (fileName, expected) => {
    expect(parseLibraryName(fileName)).toEqual(expected);
  });
});
