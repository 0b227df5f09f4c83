import { describe, expect, it } from "vitest";
import { createLineQueue } from "./lineQueue.js";

// A clock that moves 5 ms per handled line; "later" and "end of turn" keep their callbacks for the test.
function harness(sliceMs = 12) {
  let time = 0;
  const handled = [];
  const deferred = [];
  const turnEnds = [];
  const queue = createLineQueue(
    (line) => {
      handled.push(line);
      time += 5;
    },
    { now: () => time, later: (fn) => deferred.push(fn), endOfTurn: (fn) => turnEnds.push(fn), sliceMs },
  );
  const endTurn = () => turnEnds.splice(0).forEach((fn) => fn());
  const runLater = () => deferred.splice(0).forEach((fn) => fn());
  return { queue, handled, deferred, endTurn, runLater };
}

describe("line queue", () => {
  it("handles a quiet stream at once, turn after turn", () => {
    const { queue, handled, deferred, endTurn } = harness();
    for (const line of ["a", "b", "c", "d"]) {
      queue.push(line);
      endTurn();
    }
    expect(handled).toEqual(["a", "b", "c", "d"]);
    expect(deferred).toHaveLength(0);
  });

  it("finishes a burst of one turn in later turns, in order", () => {
    const { queue, handled, deferred, endTurn, runLater } = harness();
    const burst = Array.from({ length: 10 }, (_, i) => `l${i}`);
    burst.forEach((line) => queue.push(line));
    endTurn();
    // 5 ms a line against 12 ms a turn: three lines now, the rest later.
    expect(handled).toEqual(["l0", "l1", "l2"]);
    expect(queue.pending()).toBe(7);
    // A line of the next turn waits behind the backlog.
    queue.push("next");
    endTurn();
    for (let i = 0; i < 10 && deferred.length; i += 1) runLater();
    expect(handled).toEqual([...burst, "next"]);
    expect(queue.pending()).toBe(0);
  });

  it("drops what is queued when closed", () => {
    const { queue, handled, endTurn, runLater } = harness();
    ["a", "b", "c", "d", "e"].forEach((line) => queue.push(line));
    endTurn();
    queue.close();
    runLater();
    queue.push("f");
    expect(handled).toEqual(["a", "b", "c"]);
  });
});
