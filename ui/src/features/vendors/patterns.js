// Pattern shorthands for rule templates: {op, value}.
export const equals = (value) => ({ op: "equals", value });
export const startsWith = (value) => ({ op: "startsWith", value });
export const endsWith = (value) => ({ op: "endsWith", value });
export const contains = (value) => ({ op: "contains", value });
export const regexCi = (value) => ({ op: "regexCi", value });
