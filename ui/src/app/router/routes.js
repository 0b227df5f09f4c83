// The routes of the screens in this folder; feature folders add theirs as they come.
export const routes = [
  { path: "/", name: "/", component: () => import("@/app/screens/BlankPage.vue") },
  {
    path: "/android",
    component: () => import("@/features/android/AndroidPage.vue"),
    children: [
      { path: "", name: "/android", component: () => import("@/features/android/devices/AndroidDevicesPage.vue") },
      { path: "packages", name: "/android/packages", component: () => import("@/features/android/packages/AndroidPackagesPage.vue") },
    ],
  },
  { path: "/error", name: "/error", component: () => import("@/app/screens/ErrorScreen.vue") },
  { path: "/ios", name: "/ios", component: () => import("@/features/ios/IosProxyPage.vue") },
  { path: "/ios-connect", name: "/ios-connect", component: () => import("@/features/ios/IosConnectPage.vue") },
  { path: "/main", name: "/main", component: () => import("@/app/screens/MainPage.vue") },
  { path: "/onboarding", name: "/onboarding", component: () => import("@/app/screens/OnboardingScreen.vue") },
  { path: "/report", name: "/report", component: () => import("@/features/report/ReportScreen.vue") },
  { path: "/support", name: "/support", component: () => import("@/app/screens/SupportWizard.vue") },
  { path: "/test", name: "/test", component: () => import("@/app/screens/TestPage.vue") },
  { path: "/ui-gallery", name: "/ui-gallery", component: () => import("@/app/screens/GalleryPage.vue") },
  { path: "/welcome", name: "/welcome", component: () => import("@/app/screens/WelcomeStep.vue") },
  { path: "/webview-debugger", name: "/webview-debugger", component: () => import("@/features/android/webview-debugger/WebViewDebuggerPage.vue") },
];
