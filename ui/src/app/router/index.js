import { createMemoryHistory, createRouter } from "vue-router";
import { routes } from "./routes.js";

export function createAppRouter() {
  return createRouter({ history: createMemoryHistory(), routes });
}
