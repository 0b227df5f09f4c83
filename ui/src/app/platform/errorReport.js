// The error-report client. Without a configured address nothing is sent, but trace ids still exist.
import * as Sentry from "@sentry/vue";
import { appConfig } from "@/app/config.js";
import { packageVersion } from "@/app/packageInfo.js";

export function initErrorReport(app, router) {
  if (!appConfig.errorReportDsn) return false;
  Sentry.init({
    app,
    dsn: appConfig.errorReportDsn,
    release: `zorv@${packageVersion}`,
    environment: "stable",
    integrations: [
      Sentry.browserTracingIntegration({ router, routeLabel: "name" }),
      Sentry.captureConsoleIntegration({ levels: ["error"] }),
    ],
    tracesSampleRate: 0.1,
    attachProps: true,
  });
  return true;
}

export function currentTraceId() {
  const span = Sentry.getActiveSpan();
  if (span) return span.spanContext().traceId;
  return Sentry.getCurrentScope().getPropagationContext().traceId;
}

export function reportError(error) {
  Sentry.captureException(error);
}

export function setReportUser(user) {
  Sentry.setUser(user);
}
