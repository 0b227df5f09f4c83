// Installation settings, fixed when the front end is built (VITE_TESSAVO_* variables).
const env = import.meta.env ?? {};

export const appConfig = {
  // Base of the service API; the feed is "<base>/feed". The default is the feed bundled with
  // the program, so a first start works offline.
  apiBaseUrl: env.VITE_TESSAVO_API_BASE_URL || "/v1",
  // Error-report service address; empty turns reporting off.
  errorReportDsn: env.VITE_TESSAVO_ERROR_REPORT_DSN || "",
  websiteUrl: env.VITE_TESSAVO_WEBSITE_URL || "https://tessavo.example",
  communityUrl: env.VITE_TESSAVO_COMMUNITY_URL || "https://community.tessavo.example",
  authorUrls: {
    site: env.VITE_TESSAVO_AUTHOR_SITE_URL || "https://tessavo.example/author",
    social: env.VITE_TESSAVO_AUTHOR_SOCIAL_URL || "https://social.tessavo.example/author",
    professional: env.VITE_TESSAVO_AUTHOR_PRO_URL || "https://pro.tessavo.example/author",
  },
};
