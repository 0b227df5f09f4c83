import { devtoolsFrontendAddress } from "@/app/devtools/devtoolsFrontend.js";

// Web view debugging runs on the back end's ios_webviews and ios_start_webinspector_proxy commands;
// this flag gates the web-view card and its DevTools window.
export const WEB_INSPECTOR_AVAILABLE = true;

// The DevTools front end that takes the page's WebSocket address in its "ws" parameter: the bundled
// one unless the setting names another.
export const devtoolsFrontendUrl = devtoolsFrontendAddress();
