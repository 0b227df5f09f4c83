// A logged Firebase bundle as a capture entry, shaped like the proxy's, for the Firebase view.
import { vendorByKey } from "@/features/vendors/registry.js";

// The measurement collection domain the Firebase vendor rule names first.
export function measurementDomain(registry) {
  const rule = vendorByKey("firebase", registry)?.rules?.find((r) => r.action?.proto === "firebase_analytics_request");
  return rule?.match?.hosts?.[0]?.value ?? "app-measurement.com";
}

// The event a bundle that could not be read whole is listed by.
export const MALFORMED_EVENT = "Malformed bundle";

// A bundle that could not be read whole, in the shape the Firebase view lists: the bundle's own
// values read before the fault (its app_id among them), the reason, and one event that says so.
export function malformedBundle(partial, reason) {
  const bundle = {};
  for (const [key, value] of Object.entries(partial ?? {})) {
    if (value === null || typeof value !== "object") bundle[key] = value;
  }
  bundle.malformed = reason;
  bundle.events = [{ name: MALFORMED_EVENT, parameters: [{ name: "reason", string_value: reason }] }];
  return bundle;
}

export function collectionUrl({ serverSideUrl, subdomain }, domain) {
  if (serverSideUrl) return serverSideUrl;
  return `https://${subdomain || "region1"}.${domain}:443/a`;
}

export function buildFirebaseHit(bundle, upload, { domain, now, id }) {
  const bundleText = JSON.stringify(bundle);
  return {
    startedDateTime: now.toISOString(),
    _id: id,
    _detection: { vendor: "Firebase", serverSide: Boolean(upload.serverSideUrl) },
    request: {
      method: "POST",
      url: collectionUrl(upload, domain),
      headers: [],
      queryString: [],
      postData: { mimeType: "application/json", text: JSON.stringify({ bundles: [bundle] }) },
      bodySize: bundleText.length,
      headersSize: -1,
    },
    response: {
      status: 0,
      statusText: "",
      headers: [],
      content: { size: 0, mimeType: "" },
      bodySize: 0,
      headersSize: -1,
    },
  };
}
