// Start of the page, the same in every window.
import { createApp } from "vue";
import { createPinia } from "pinia";
import FloatingVue from "floating-vue";
import "floating-vue/dist/style.css";
import "@/app/styles/fonts.css";
import "@/app/styles/tokens.css";
import "@/app/styles/base.css";
import App from "./App.vue";
import { installModalRegistry } from "@/app/kit/modal.js";
import { initTheme } from "@/app/kit/theme.js";
import { initErrorReport } from "@/app/platform/errorReport.js";
import { createAppRouter } from "@/app/router/index.js";
import { useReportStore } from "@/features/report/store.js";

installModalRegistry(import.meta.glob("./components/modals/*.vue"));
initTheme();

const app = createApp(App);
const pinia = createPinia();
const router = createAppRouter();
initErrorReport(app, router);

app.use(pinia);
app.use(FloatingVue, { distance: 10, overflowPadding: 12 });
useReportStore(pinia);
app.use(router);
app.mount("#app");
