// What the main window does after the splash: error screen, onboarding, update stop or welcome.
import { useMainStore } from "@/app/stores/main.js";
import { useSettingsStore } from "@/app/stores/settings.js";

export function routeAfterSplash(answer, router) {
  const main = useMainStore();
  const settings = useSettingsStore();
  if (!answer || answer.success !== true) {
    main.setError({
      message: answer?.error || "Unknown error",
      userMessage: answer?.userMessage || answer?.error,
      traceId: answer?.traceId,
      retryable: true,
    });
    return "/error";
  }
  if (!settings.hasSeenOnboarding) {
    router.replace("/onboarding");
    return "/onboarding";
  }
  if (main.updateStatus === "required") {
    const { stable, minimum_required: minimum } = main.feed.versions.zorv ?? {};
    main.setError({
      code: "UPDATE_REQUIRED",
      message: `Version ${main.version} is below the minimum required ${minimum}.`,
      userMessage: `You're running version ${main.version}, but version ${stable || minimum} is available. Please update to continue.`,
      retryable: false,
    });
    return "/error";
  }
  router.replace("/welcome");
  return "/welcome";
}
