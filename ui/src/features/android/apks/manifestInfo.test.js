import { describe, expect, it } from "vitest";
import { manifestInfo } from "./manifestInfo.js";

// As the back end writes a decoded manifest.
const MANIFEST = `<?xml version="1.0" encoding="utf-8"?>
<manifest android:versionCode="120" android:versionName="2.4.1" android:compileSdkVersion="34" android:compileSdkVersionCodename="14" package="com.example.shop" platformBuildVersionCode="34" platformBuildVersionName="14">
  <uses-sdk android:minSdkVersion="24" android:targetSdkVersion="34"/>
  <queries>
    <package android:name="com.android.vending"/>
  </queries>
  <application android:label="Shop" android:versionName="ignored"/>
</manifest>
`;

describe("manifest info", () => {
  it("reads package, version name and version code", () => {
    expect(manifestInfo(MANIFEST)).toEqual({ packageName: "com.example.shop", versionName: "2.4.1", versionCode: "120" });
  });

  it("takes the package only from the manifest's own start tag", () => {
    const text = '<manifest android:versionCode="1">\n  <queries><package package="com.elsewhere"/></queries>\n</manifest>';
    expect(manifestInfo(text)).toEqual({ packageName: null, versionName: null, versionCode: "1" });
  });

  it("answers nulls for text that is no manifest", () => {
    expect(manifestInfo("")).toEqual({ packageName: null, versionName: null, versionCode: null });
    expect(manifestInfo(undefined)).toEqual({ packageName: null, versionName: null, versionCode: null });
  });
});
