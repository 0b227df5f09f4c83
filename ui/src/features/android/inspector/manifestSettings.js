// The Firebase and Google Analytics switches an app sets through <meta-data> in its manifest.
export const MANIFEST_SETTINGS = {
  google_analytics_automatic_screen_reporting_enabled: "Automatic Screen Reporting",
  firebase_analytics_collection_enabled: "Analytics Collection Enabled",
  firebase_analytics_collection_deactivated: "Analytics Collection Deactivated",
  google_analytics_adid_collection_enabled: "ADID Collection Enabled",
  google_analytics_ssaid_collection_enabled: "SSAID Collection Enabled",
  google_analytics_default_allow_ad_personalization_signals: "Allow Ad Personalization Signals",
  google_analytics_default_allow_analytics_storage: "Allow Analytics Storage",
  google_analytics_default_allow_ad_storage: "Allow Ad Storage",
  google_analytics_default_allow_ad_user_data: "Allow Ad User Data",
  google_analytics_deferred_deep_link_enabled: "Deferred Deep Link Enabled",
  google_analytics_sgtm_upload_enabled: "Sgtm Upload Enabled",
  google_app_id: "Firebase App ID",
  google_api_key: "Firebase API Key",
  gcm_defaultSenderId: "GCM Sender ID",
  google_storage_bucket: "Storage Bucket",
  project_id: "Project ID",
  firebase_database_url: "Database URL",
  default_web_client_id: "Web Client ID",
  ga_trackingId: "GA Tracking ID",
};

const XML_ENTITIES = { "&lt;": "<", "&gt;": ">", "&quot;": '"', "&apos;": "'", "&amp;": "&" };
const unescapeXml = (text) => text.replace(/&(?:lt|gt|quot|apos|amp);/g, (entity) => XML_ENTITIES[entity]);
const attribute = (tag, name) => new RegExp(`\\s${name}="([^"]*)"`).exec(tag)?.[1];

// {name, value, description} of every <meta-data> with a literal android:value whose name is known,
// in manifest order; a value given through android:resource is not shown.
export function manifestSettings(manifest) {
  const rows = [];
  for (const [tag] of String(manifest ?? "").matchAll(/<meta-data\b[^>]*>/gi)) {
    const name = attribute(tag, "android:name");
    const value = attribute(tag, "android:value");
    if (name === undefined || value === undefined) continue;
    const key = unescapeXml(name);
    if (Object.hasOwn(MANIFEST_SETTINGS, key)) rows.push({ name: key, value: unescapeXml(value), description: MANIFEST_SETTINGS[key] });
  }
  return rows;
}
