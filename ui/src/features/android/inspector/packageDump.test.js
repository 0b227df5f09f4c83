import { describe, expect, it } from "vitest";
import { parsePackageDump } from "./packageDump.js";
import SHOP_DUMP from "./fixtures/dumpsys-shop-android14.txt?raw";
import NOTES_DUMP from "./fixtures/dumpsys-notes-android10.txt?raw";

describe("parsePackageDump on a Play Store app (Android 14)", () => {
  const info = parsePackageDump(SHOP_DUMP, "com.example.shop");

  it("reads versions, SDK levels, times, paths and the installer", () => {
    expect(info).toMatchObject({
      packageName: "com.example.shop",
      versionName: "2.4.1",
      versionCode: "120",
      minSdk: "24",
      targetSdk: "34",
      compileSdk: null,
      firstInstallTime: "2024-05-17 10:11:13",
      lastUpdateTime: "2024-05-17 10:11:13",
      timeStamp: "2024-05-17 10:11:12",
      apkPath: "/data/app/~~Xy1dN0Y8Qv2t2YkK4y5kqA==/com.example.shop-3hJqv6t4cL9b8Y7wz0K4Wg==",
      resourcePath: "/data/app/~~Xy1dN0Y8Qv2t2YkK4y5kqA==/com.example.shop-3hJqv6t4cL9b8Y7wz0K4Wg==",
      legacyNativeLibraryDir: "/data/app/~~Xy1dN0Y8Qv2t2YkK4y5kqA==/com.example.shop-3hJqv6t4cL9b8Y7wz0K4Wg==/lib",
      dataDir: "/data/user/0/com.example.shop",
      primaryCpuAbi: "arm64-v8a",
      secondaryCpuAbi: null,
      installer: "com.android.vending",
      installSource: {
        initiatingPackageName: "com.android.vending",
        originatingPackageName: "null",
        installerPackageName: "com.android.vending",
        installerPackageUid: "10123",
        updateOwnerPackageName: null,
        installerAttributionTag: null,
        isInitiatingPackageUninstalled: false,
        isOrphaned: false,
      },
      detectedSdks: [],
    });
  });

  it("takes the first uid, which the declared permission prints, and none of installerPackageUid", () => {
    expect(info.uid).toBe("10245");
    expect(info.userId).toBeNull();
  });

  it("reads the bracket lists, the first gids being the declared permission's empty one", () => {
    expect(info.flags).toEqual(["HAS_CODE", "ALLOW_CLEAR_USER_DATA", "ALLOW_BACKUP"]);
    expect(info.privateFlags).toEqual([
      "PRIVATE_FLAG_ACTIVITIES_RESIZE_MODE_RESIZEABLE_VIA_SDK_VERSION", "ALLOW_AUDIO_PLAYBACK_CAPTURE", "HAS_DOMAIN_URLS", "PRIVATE_FLAG_ALLOW_NATIVE_HEAP_POINTER_TAGGING",
    ]);
    expect(info.supportsScreens).toEqual(["small", "medium", "large", "xlarge", "resizeable", "anyDensity"]);
    expect(info.queriesPackages).toEqual([]);
    expect(info.gids).toEqual([]);
    expect(info.splitNames).toEqual([]);
  });

  it("reads requested permissions in order and the granted runtime ones", () => {
    expect(info.permissions).toEqual([
      "android.permission.INTERNET",
      "android.permission.ACCESS_NETWORK_STATE",
      "android.permission.POST_NOTIFICATIONS",
      "android.permission.ACCESS_FINE_LOCATION",
      "android.permission.CAMERA",
      "android.permission.WAKE_LOCK",
      "com.google.android.c2dm.permission.RECEIVE",
      "com.google.android.gms.permission.AD_ID",
      "com.google.android.finsky.permission.BIND_GET_INSTALL_REFERRER_SERVICE",
      "android.permission.RECEIVE_BOOT_COMPLETED",
    ]);
    expect(info.grantedPermissions).toEqual(["android.permission.POST_NOTIFICATIONS", "android.permission.CAMERA"]);
  });

  it("reads components per resolver table, each ending at the next section of the dump", () => {
    expect(info.activities).toEqual([".deeplink.DeepLinkActivity", ".MainActivity"]);
    expect(info.receivers).toEqual(["com.google.firebase.iid.FirebaseInstanceIdReceiver", "androidx.work.impl.background.systemalarm.RescheduleReceiver"]);
    // "Registered ContentProviders:" follows the service table: its entries are no services.
    expect(info.services).toEqual(["com.google.firebase.messaging.FirebaseMessagingService"]);
    expect(info.providers).toEqual([]);
  });

  it("reads the flags that the dump's words decide", () => {
    expect(info).toMatchObject({
      isSystemApp: false,
      isDebuggable: false,
      isProfileable: false,
      hasCode: true,
      allowBackup: true,
      forceQueryable: false,
      // adb prints "enabled=0" (the default state) in every user line: the app is enabled.
      isEnabled: true,
    });
  });

  it("reads the package's own signature, not the domain verification's colon digest printed first", () => {
    expect(info.signatures).toEqual(["4f3e2d1c"]);
  });
});

describe("parsePackageDump on a debug build with splits (Android 10)", () => {
  const info = parsePackageDump(NOTES_DUMP, "com.example.notes");

  it("reads the record", () => {
    expect(info).toMatchObject({
      versionName: "0.3.0-debug",
      versionCode: "3",
      minSdk: "21",
      targetSdk: "29",
      userId: "10187",
      uid: null,
      firstInstallTime: "2020-03-02 14:05:45",
      lastUpdateTime: "2020-03-09 09:30:01",
      installer: null,
      primaryCpuAbi: "armeabi-v7a",
      isDebuggable: true,
      isSystemApp: false,
      signatures: ["9a0b1c2d"],
      gids: ["3003"],
      usesLibraries: ["android.test.base"],
      usesOptionalLibraries: ["org.apache.http.legacy"],
      flags: ["DEBUGGABLE", "HAS_CODE", "ALLOW_CLEAR_USER_DATA", "TEST_ONLY"],
    });
  });

  it("reads the activities and the provider table, and the runtime grants up to the next section", () => {
    expect(info.activities).toEqual([".ui.NotesActivity", ".share.ShareActivity"]);
    expect(info.providers).toEqual([".export.NotesDocumentsProvider"]);
    expect(info.services).toEqual([]);
    expect(info.receivers).toEqual([]);
    expect(info.permissions).toEqual([
      "android.permission.READ_EXTERNAL_STORAGE", "android.permission.WRITE_EXTERNAL_STORAGE", "android.permission.RECORD_AUDIO",
      "android.permission.VIBRATE", "android.permission.USE_BIOMETRIC",
    ]);
    expect(info.grantedPermissions).toEqual(["android.permission.READ_EXTERNAL_STORAGE", "android.permission.WRITE_EXTERNAL_STORAGE"]);
  });
});

describe("parsePackageDump rules", () => {
  const parse = (dump) => parsePackageDump(dump, "com.example.app");

  it.each([
    ["SYSTEM in the flags", "flags=[ SYSTEM HAS_CODE ]", true],
    ["SYSTEM only inside other words", "pkgFlags=[ HAS_CODE ]\n  android.permission.SYSTEM_ALERT_WINDOW: granted=true", false],
    ["a code path under /system/", "codePath=/system/priv-app/App", true],
    ["a code path holding /system/ further in", "codePath=/product/system/app/App", true],
    ["neither", "codePath=/data/app/App-1\nflags=[ HAS_CODE ]", false],
  ])("%s makes a system app: %s", (_case, dump, system) => {
    expect(parse(dump).isSystemApp).toBe(system);
  });

  it.each([
    ["no marks", "", { isEnabled: true, isDebuggable: false, hasCode: true, allowBackup: true, supportsRtl: false }],
    ["enabled=0, the default state", "enabled=0", { isEnabled: true }],
    ["enabled=3, disabled by the user", "enabled=3", { isEnabled: false }],
    ["DISABLED", "enabledSetting=DISABLED_USER", { isEnabled: false, enabledSetting: "DISABLED_USER" }],
    ["debuggable=true", "debuggable=true", { isDebuggable: true }],
    ["HAS_CODE=false and allowBackup=false", "HAS_CODE=false allowBackup=false supportsRtl=true", { hasCode: false, allowBackup: false, supportsRtl: true }],
  ])("%s", (_case, dump, expected) => {
    expect(parse(dump)).toMatchObject(expected);
  });

  it("reads an ABI printed as null as no ABI", () => {
    expect(parse("primaryCpuAbi=null\n  secondaryCpuAbi=armeabi-v7a")).toMatchObject({ primaryCpuAbi: null, secondaryCpuAbi: "armeabi-v7a" });
  });

  it("finds a key at the end of a longer one, case-sensitively, first occurrence winning", () => {
    const info = parse("installerPackageUid=10123\n  minSdk=21 targetSdk=30\n  targetSdk=31\n  XuserId=55 userId=66");
    expect(info).toMatchObject({ uid: null, targetSdk: "30", minSdk: "21", userId: "55" });
  });

  it("reads a version code of more than 53 bits exactly", () => {
    expect(parse("versionCode=9223372036854775807 minSdk=1").versionCode).toBe("9223372036854775807");
  });

  it("reads labels, libraries, features and lists up to their limits", () => {
    const names = Array.from({ length: 25 }, (_, i) => `lib${i}`).join("\n  ");
    const features = Array.from({ length: 35 }, (_, i) => `uses-feature: name=android.hardware.f${i}`).join("\n");
    const components = Array.from({ length: 60 }, (_, i) => `  1 com.example.app/.A${i} filter 2`).join("\n");
    const info = parse(`Activity Resolver Table:\n${components}\nApplication Label (en): Example App \nusesLibraries:\n  ${names}\n${features}\nsplitNames=[config.en, config.xxhdpi]\ndensities=[120 160]`);
    expect(info.appLabel).toBe("Example App");
    expect(info.usesLibraries).toHaveLength(20);
    expect(info.usesFeatures).toHaveLength(30);
    expect(info.usesFeatures[0]).toBe("name=android.hardware.f0");
    expect(info.activities).toHaveLength(50);
    expect(info.splitNames).toEqual(["config.en", "config.xxhdpi"]);
    expect(info.densities).toEqual(["120", "160"]);
  });

  it("reads at most ten signatures of eight hex digits", () => {
    const digests = Array.from({ length: 12 }, (_, i) => `${i}`.padStart(8, "a")).join(", ");
    expect(parse(`Signatures: [${digests}]`).signatures).toHaveLength(10);
    expect(parse("signatures:[DEADBEEF, 1234]").signatures).toEqual(["DEADBEEF"]);
  });
});
