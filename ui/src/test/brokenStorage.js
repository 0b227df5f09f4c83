// A local storage whose every call throws, as when the web view denies it.
export const brokenStorage = {
  getItem() { throw new Error("storage denied"); },
  setItem() { throw new Error("storage denied"); },
  removeItem() { throw new Error("storage denied"); },
  clear() { throw new Error("storage denied"); },
};
