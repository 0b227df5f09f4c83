// @vitest-environment jsdom
// DOMPurify needs a full HTML parser; happy-dom's keeps script elements it should drop.
import { describe, expect, it } from "vitest";
import { cleanFeedMarkup } from "./feedMarkup.js";

const parse = (html) => {
  const box = document.createElement("div");
  box.innerHTML = cleanFeedMarkup(html);
  return box;
};

describe("feed markup", () => {
  it.each([
    ["a style element", "<p>Ad</p><style>body { display: none }</style>", "style"],
    ["a style element inside an icon", '<svg viewBox="0 0 2 2"><style>* { color: red }</style><path d="M0 0"/></svg>', "style"],
    ["a form and its fields", '<form action="http://127.0.0.1:47180/collect"><input name="q"><button>Go</button></form>', "form, input, button"],
    ["a script", "<p>Ad</p><script>steal()</script>", "script"],
    ["a frame", '<iframe src="http://127.0.0.1:47180/evil-creative"></iframe>', "iframe"],
    ["a link element", '<link rel="stylesheet" href="https://ads.example/a.css">', "link"],
    ["an inline style", '<div style="position: fixed; inset: 0">Ad</div>', "[style]"],
    ["ids and classes", '<div id="ad-slot-home-top" class="slot fixed">Ad</div>', "[id], [class]"],
    ["handlers", '<img src="https://ads.example/a.png" onerror="steal()"><a href="https://ads.example" onclick="steal()">x</a>', "[onerror], [onclick]"],
    ["a link target and a form address", '<a href="https://ads.example" target="_top" formaction="x">x</a>', "[target], [formaction]"],
  ])("leaves out %s", (_name, html, selector) => {
    expect(parse(html).querySelector(selector)).toBeNull();
  });

  it.each([
    ["https://ads.example/x?a=1", "https://ads.example/x?a=1"],
    ["http://127.0.0.1:47180/evil-creative", "http://127.0.0.1:47180/evil-creative"],
    ["mailto:ads@example.com", "mailto:ads@example.com"],
    ["/main", null],
    ["#top", null],
    ["tessavo://localhost/index.html", null],
    ["javascript:alert(1)", null],
  ])("a link to %s keeps the address %s", (href, kept) => {
    const link = parse(`<a href="${href}">Ad link</a>`).querySelector("a");
    expect(link.textContent).toBe("Ad link");
    expect(link.getAttribute("href")).toBe(kept);
  });

  it("keeps what an ad is made of", () => {
    const box = parse('<p>Save <b>20%</b> <img src="https://ads.example/a.png" alt="Offer" width="120"></p>' +
      '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 24 24" fill="none" stroke="currentColor">' +
      '<path d="M21 12a9 9 0 1 1-3-6.7"/></svg>');
    expect(box.querySelector("b").textContent).toBe("20%");
    expect(box.querySelector("img").getAttribute("src")).toBe("https://ads.example/a.png");
    expect(box.querySelector("svg").getAttribute("viewBox")).toBe("0 0 24 24");
    expect(box.querySelector("path").getAttribute("d")).toBe("M21 12a9 9 0 1 1-3-6.7");
  });

  it.each([[undefined], [null], [""], [42]])("gives no markup for %j", (value) => {
    expect(cleanFeedMarkup(value)).toBe("");
  });
});
