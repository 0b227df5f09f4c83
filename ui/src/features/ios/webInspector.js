import { devtoolsFrontendAddress } from "@/app/devtools/devtoolsFrontend.js";

// The DevTools front end that takes the page's WebSocket address in its "ws" parameter: the bundled
// one unless the setting names another.
export const devtoolsFrontendUrl = devtoolsFrontendAddress();
