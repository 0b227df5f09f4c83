// Markup from the feed (an ad's creative, an alert's icon, an ad's details) cleaned to what an ad
// needs: text, pictures, links and small SVG icons. No styles, forms, frames or scripts, and no
// ids or classes, so the ad cannot restyle, cover or clobber anything outside its own box. Links
// keep only web and mail addresses; the window opens them in the user's browser.
import DOMPurify from "dompurify";

const HTML_TAGS = [
  "a", "abbr", "b", "blockquote", "br", "code", "del", "div", "em", "figcaption", "figure", "h1", "h2", "h3",
  "h4", "h5", "h6", "hr", "i", "img", "ins", "li", "mark", "ol", "p", "pre", "s", "small", "span", "strong",
  "sub", "sup", "table", "tbody", "td", "th", "thead", "tr", "u", "ul",
];
const SVG_TAGS = ["svg", "g", "path", "circle", "ellipse", "line", "polyline", "polygon", "rect", "title"];
const HTML_ATTRIBUTES = ["href", "src", "alt", "title", "width", "height", "colspan", "rowspan", "dir", "lang",
  "aria-hidden", "aria-label"];
const SVG_ATTRIBUTES = [
  "viewbox", "xmlns", "fill", "fill-rule", "fill-opacity", "clip-rule", "stroke", "stroke-width",
  "stroke-linecap", "stroke-linejoin", "stroke-opacity", "stroke-dasharray", "opacity", "d", "cx", "cy", "r",
  "rx", "ry", "x", "y", "x1", "y1", "x2", "y2", "points", "transform",
];

export const FEED_MARKUP_CONFIG = Object.freeze({
  ALLOWED_TAGS: [...HTML_TAGS, ...SVG_TAGS],
  ALLOWED_ATTR: [...HTML_ATTRIBUTES, ...SVG_ATTRIBUTES],
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
});

const LINK_SCHEMES = new Set(["http:", "https:", "mailto:"]);

function keepsLink(href) {
  try {
    return LINK_SCHEMES.has(new URL(href).protocol);
  } catch {
    return false; // relative: it would lead into the app's own pages
  }
}

// An instance of its own, so that its hook touches no other use of DOMPurify.
const purifier = DOMPurify(window);
purifier.addHook("afterSanitizeAttributes", (node) => {
  if (node.nodeName === "A" && node.hasAttribute("href") && !keepsLink(node.getAttribute("href"))) {
    node.removeAttribute("href");
  }
});

export function cleanFeedMarkup(html) {
  return typeof html === "string" && html !== "" ? purifier.sanitize(html, FEED_MARKUP_CONFIG) : "";
}
