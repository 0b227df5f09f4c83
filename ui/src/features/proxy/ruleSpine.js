// A rule's match as labelled condition groups, for display.
export const OP_LABELS = {
  equals: "equals",
  doesNotEqual: "not equals",
  contains: "contains",
  doesNotContain: "not contains",
  startsWith: "starts with",
  doesNotStartWith: "not starts with",
  endsWith: "ends with",
  doesNotEndWith: "not ends with",
  regex: "regex",
  doesNotMatchRegex: "not regex",
  regexCi: "regex (i)",
  doesNotMatchRegexCi: "not regex (i)",
};

export const opLabel = (op) => (Object.hasOwn(OP_LABELS, op) ? OP_LABELS[op] : String(op ?? ""));

const GROUPS = [
  { key: "hosts", title: "Host", join: "OR", accent: "info", kind: "pattern" },
  { key: "path", title: "Path", join: "OR", accent: "primary", kind: "pattern" },
  { key: "methods", title: "Method", join: "OR", accent: "success", kind: "method" },
  { key: "query", title: "Query", join: "AND", accent: "warning", kind: "named" },
  { key: "requestHeaders", title: "Req header", join: "AND", accent: "neutral", kind: "named" },
  { key: "responseHeaders", title: "Resp header", join: "AND", accent: "neutral", kind: "named" },
  { key: "requestBody", title: "Req body", join: "OR", accent: "neutral", kind: "pattern" },
  { key: "responseBody", title: "Resp body", join: "OR", accent: "neutral", kind: "pattern" },
];

function chip(kind, item) {
  if (kind === "method") return { label: "", text: String(item) };
  if (kind === "named") {
    const pattern = item?.value;
    if (pattern && typeof pattern === "object") return { label: opLabel(pattern.op), text: `${item.name}: ${pattern.value}` };
    return { label: item?.present === false ? "absent" : "present", text: String(item?.name ?? "") };
  }
  return { label: opLabel(item?.op), text: String(item?.value ?? "") };
}

export function spineGroups(match) {
  return GROUPS.filter((group) => Array.isArray(match?.[group.key]) && match[group.key].length).map((group) => ({
    key: group.key,
    title: group.title,
    join: group.join,
    accent: group.accent,
    chips: match[group.key].map((item) => chip(group.kind, item)),
  }));
}
