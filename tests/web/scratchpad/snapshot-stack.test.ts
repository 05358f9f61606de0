import { describe, expect, it } from "vitest";
import { SnapshotStack } from "../../../web/scratchpad/use-scratchpad-editor";

describe("undo snapshots", () => {
  const long = "<div>line</div>".repeat(2000);
  // Versions as edits make them: a keystroke anywhere, a paste, a cut to nothing, the same twice.
  const versions = [
    long,
    long + "<div>x</div>",
    "<div>a</div>" + long + "<div>x</div>",
    "<div>a</div>" + long.replace("line", "lime") + "<div>x</div>",
    "",
    "<div><br></div>",
    "<div><br></div>",
    long.slice(0, 7000) + "<div>pasted</div>".repeat(500) + long.slice(7000),
    long,
    "<div>lin</div>",
    "<div>line</div>",
  ];

  it("gives back every version pushed, newest first", () => {
    const stack = new SnapshotStack();
    for (const html of versions) stack.push(html);
    expect(stack.length).toBe(versions.length);
    expect(stack.peek()).toBe(versions[versions.length - 1]);
    const popped: (string | undefined)[] = [];
    while (stack.length) popped.push(stack.pop());
    expect(popped).toEqual([...versions].reverse());
    expect(stack.pop()).toBeUndefined();
    expect(stack.peek()).toBeUndefined();
  });

  it("keeps the newest versions, and pushes after pops build on what is left", () => {
    const stack = new SnapshotStack();
    for (const html of versions) stack.push(html);
    stack.keep(4);
    expect(stack.length).toBe(4);
    stack.pop();
    stack.push("<div>new</div>");
    const popped: (string | undefined)[] = [];
    while (stack.length) popped.push(stack.pop());
    expect(popped).toEqual(["<div>new</div>", versions[9], versions[8], versions[7]]);
    stack.push("<div>one</div>");
    stack.keep(0);
    expect(stack.length).toBe(0);
  });
});
