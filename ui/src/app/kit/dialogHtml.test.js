import { describe, expect, it } from "vitest";
import { filterDialogHtml } from "./dialogHtml.js";

describe("filterDialogHtml", () => {
  it.each([
    ["keeps line breaks and small text", "a<br>b <small>c</small>", "a<br>b <small>c</small>"],
    ["accepts tags in any case and self-closing", "<BR/><Strong>x</STRONG>", "<br /><strong>x</strong>"],
    ["shows an img tag as text", '<img src=x onerror="alert(1)">', "&lt;img src=x onerror=&quot;alert(1)&quot;&gt;"],
    ["shows a script tag as text", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"],
    ["drops event handlers from allowed tags", '<span onclick="alert(1)" class="x">y</span>', '<span class="x">y</span>'],
    ["drops style and unquoted handlers", "<div style=x onmouseover=alert(1) title='t'>z</div>", '<div title="t">z</div>'],
    ["leaves text outside tags alone", "5 > 3 & fine", "5 > 3 & fine"],
  ])("%s", (_name, html, expected) => {
    expect(filterDialogHtml(html)).toBe(expected);
  });

  it("leaves no handler when the filtered text is parsed", () => {
    const host = document.createElement("div");
    host.innerHTML = filterDialogHtml('<b onclick="x()">a</b><p onload=y>b</p><img src=x onerror=z>');
    expect(host.querySelectorAll("[onclick],[onload],[onerror],img")).toHaveLength(0);
    expect(host.querySelector("b").textContent).toBe("a");
  });
});
