// Applies colour themes to the document root and remembers the last one in local storage.
import { ref } from "vue";
import { MANAGED_PROPERTIES, themeById, themes } from "./themes.js";

const STORAGE_KEY = "vqz-theme";
export const currentThemeId = ref("vqz-light");

export function applyTheme(id) {
  const theme = themeById(id);
  const root = document.documentElement;
  for (const property of MANAGED_PROPERTIES) root.style.removeProperty(property);
  for (const [property, value] of Object.entries(theme.vars)) root.style.setProperty(property, value);
  root.classList.toggle("dark", theme.mode === "dark");
  return theme;
}

export function setTheme(id) {
  currentThemeId.value = id;
  applyTheme(id);
  try {
    localStorage.setItem(STORAGE_KEY, id);
  } catch {
    // A theme that cannot be remembered still shows.
  }
}

export function initTheme() {
  let id;
  try {
    id = localStorage.getItem(STORAGE_KEY);
  } catch {
    id = null;
  }
  setTheme(id || "vqz-light");
}

export function useTheme() {
  return { currentThemeId, setTheme, initTheme, applyTheme, themes };
}
