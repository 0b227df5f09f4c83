import { describe, expect, it } from "vitest";
import { moveTab, reconcileOrder } from "./tabOrder.js";

describe("tab order", () => {
  it("dragging c onto a from the right puts it first", () => {
    expect(moveTab(["a", "b", "c"], "c", "a")).toEqual(["c", "a", "b"]);
  });
  it("dragging a onto c from the left puts it after c", () => {
    expect(moveTab(["a", "b", "c"], "a", "c")).toEqual(["b", "c", "a"]);
  });
  it("keeps known values in their order and appends new ones", () => {
    expect(reconcileOrder(["c", "a", "b"], ["a", "b", "d"])).toEqual(["a", "b", "d"]);
    expect(reconcileOrder(["b", "a"], ["a", "b", "c"])).toEqual(["b", "a", "c"]);
  });
});
