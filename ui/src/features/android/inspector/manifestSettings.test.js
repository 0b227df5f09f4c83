import { describe, expect, it } from "vitest";
import { manifestSettings } from "./manifestSettings.js";

const MANIFEST = `<?xml version="1.0" encoding="utf-8"?>
<manifest android:versionCode="120" android:versionName="2.4.1" package="com.example.shop">
  <application android:label="Shop">
    <meta-data android:name="firebase_analytics_collection_enabled" android:value="false"/>
    <meta-data android:name="com.google.android.gms.version" android:value="@0x7f0b0005"/>
    <meta-data android:name="google_app_id" android:resource="@0x7f120088"/>
    <META-DATA android:value="true" android:name="google_analytics_adid_collection_enabled"/>
    <meta-data android:name="google_analytics_default_allow_ad_storage" android:value="granted"/>
    <meta-data android:name="gcm_defaultSenderId" android:value="1234&amp;5678"/>
    <meta-data android:name="google_api_key"/>
    <service android:name="com.google.firebase.components.ComponentDiscoveryService">
      <meta-data android:name="project_id" android:value="shop-prod"/>
    </service>
  </application>
</manifest>
`;

describe("manifest settings", () => {
  it("finds the known keys with a literal value, in manifest order", () => {
    expect(manifestSettings(MANIFEST)).toEqual([
      { name: "firebase_analytics_collection_enabled", value: "false", description: "Analytics Collection Enabled" },
      { name: "google_analytics_adid_collection_enabled", value: "true", description: "ADID Collection Enabled" },
      { name: "google_analytics_default_allow_ad_storage", value: "granted", description: "Allow Ad Storage" },
      { name: "gcm_defaultSenderId", value: "1234&5678", description: "GCM Sender ID" },
      { name: "project_id", value: "shop-prod", description: "Project ID" },
    ]);
  });

  it("finds nothing in a manifest without such entries", () => {
    expect(manifestSettings('<?xml version="1.0" encoding="utf-8"?>\n<manifest package="a"/>\n')).toEqual([]);
    expect(manifestSettings(null)).toEqual([]);
  });
});
