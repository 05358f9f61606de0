import { describe, expect, it } from "vitest";
import { replaceSurfaceHtml } from "../../../web/scratchpad/use-scratchpad-editor";

const lines = (count: number, from = 0) => Array.from({ length: count }, (_, n) => `<div>line ${from + n}</div>`).join("");
const long = lines(200);

describe("setting the surface's HTML for an undo", () => {
  // Each case: the surface before, the HTML set; the result must be what setting it whole gives.
  it.each([
    ["a keystroke taken back in the middle", long.replace("line 100", "line 100x"), long],
    ["a keystroke taken back at the end", long + "<div>x</div>", long],
    ["a line put back at the start", long, "<div>new</div>" + long],
    ["a paste taken back", "<div>a</div>" + long, "<div>a</div>"],
    ["a paste put back", "<div>a</div>", "<div>a</div>" + long],
    ["to an empty note", long, ""],
    ["from an empty note", "", long],
    ["text among the blocks", long + "loose &amp; text", long + "loose &amp; text, more"],
    ["a table edited", `${lines(20)}<table><tbody><tr><td>a</td></tr></tbody></table>${lines(20, 20)}`, `${lines(20)}<table><tbody><tr><td>ab</td></tr></tbody></table>${lines(20, 20)}`],
    ["markup that parses otherwise alone", `${lines(20)}<p>p</p>${lines(20, 20)}`, `${lines(20)}<p>p<div>in p</div></p>${lines(20, 20)}`],
    ["a line split at a character that is also around it", "<div>aaaa</div><div>aaaa</div>", "<div>aa</div><div>aa</div><div>aaaa</div>"],
  ])("%s", (_name, before, after) => {
    const surface = document.createElement("div");
    surface.innerHTML = before;
    document.body.replaceChildren(surface);
    replaceSurfaceHtml(surface, after);
    const whole = document.createElement("div");
    whole.innerHTML = after;
    expect(surface.innerHTML).toBe(whole.innerHTML);
  });

  it("builds anew only the blocks around the change", () => {
    const surface = document.createElement("div");
    surface.innerHTML = long.replace("line 100", "line 100x");
    const [firstLine, middle, lastLine] = [surface.children[0], surface.children[100], surface.children[199]];
    replaceSurfaceHtml(surface, long);
    expect(surface.innerHTML).toBe(long);
    expect(surface.children[0]).toBe(firstLine);
    expect(surface.children[199]).toBe(lastLine);
    expect(surface.children[100]).not.toBe(middle);
  });
});
