import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { brokenStorage } from "@/test/brokenStorage.js";
import { applyTheme, currentThemeId, initTheme, setTheme } from "./theme.js";
import { themesCurrentFirst } from "./themes.js";

const rootVar = (name) => document.documentElement.style.getPropertyValue(name);

describe("themes", () => {
  beforeEach(() => {
    localStorage.clear();
    document.documentElement.removeAttribute("style");
    document.documentElement.className = "";
  });

  afterEach(() => vi.unstubAllGlobals());

  it("falls back to vqz-light for an unknown id", () => {
    expect(applyTheme("nope").id).toBe("vqz-light");
    expect(rootVar("--color-surface")).toBe("#F9FAFB");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });

  it("drops the accents of the previous theme when switching", () => {
    applyTheme("vqz-github-dark");
    expect(rootVar("--color-primary")).toBe("#238636");
    applyTheme("vqz-dark");
    expect(rootVar("--color-primary")).toBe("");
    expect(rootVar("--color-on-danger")).toBe("");
    expect(rootVar("--color-surface")).toBe("#0E0E0E");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("remembers the theme and restores it at start, ignoring storage failures", () => {
    setTheme("catppuccin-macchiato");
    expect(localStorage.getItem("vqz-theme")).toBe("catppuccin-macchiato");
    currentThemeId.value = "vqz-light";
    initTheme();
    expect(currentThemeId.value).toBe("catppuccin-macchiato");

    vi.stubGlobal("localStorage", brokenStorage);
    initTheme();
    expect(currentThemeId.value).toBe("vqz-light");
  });

  it("lists the current theme first", () => {
    expect(themesCurrentFirst("vqz-github-dark").map((t) => t.id)).toEqual([
      "vqz-github-dark", "vqz-light", "vqz-dark", "vqz-github-light", "catppuccin-macchiato",
    ]);
  });
});
