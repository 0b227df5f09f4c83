import { devtoolsFrontendAddress } from "@/app/devtools/devtoolsFrontend.js";

// Web view debugging needs the back end's ios_webviews and ios_start_webinspector_proxy commands;
// it stays off until they ship, and then only this flag changes.
export const WEB_INSPECTOR_AVAILABLE = false;

// The DevTools front end that takes the page's WebSocket address in its "ws" parameter: the bundled
// one unless the setting names another.
export const devtoolsFrontendUrl = devtoolsFrontendAddress();
