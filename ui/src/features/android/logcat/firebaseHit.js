// A logged Firebase bundle as a capture entry, shaped like the proxy's, for the Firebase view.
import { vendorByKey } from "@/features/vendors/registry.js";

// The measurement collection domain the Firebase vendor rule names first.
export function measurementDomain(registry) {
  const rule = vendorByKey("firebase", registry)?.rules?.find((r) => r.action?.proto === "firebase_analytics_request");
  return rule?.match?.hosts?.[0]?.value ?? "app-measurement.com";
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
