import { describe, expect, it, vi } from "vitest";
import { SurfaceHtml } from "../../../web/scratchpad/surface-html";

const lines = (count: number) => Array.from({ length: count }, (_, n) => `<div>line ${n} <b>bold</b> &amp; more</div>`).join("");

function surfaceWith(html: string) {
  const surface = document.createElement("div");
  surface.innerHTML = html;
  document.body.replaceChildren(surface);
  return { surface, html: new SurfaceHtml(surface) };
}

const microtask = () => new Promise<void>((done) => queueMicrotask(done));

describe("the surface's HTML kept line by line", () => {
  // Each case: what an edit does to the surface; every read must be what innerHTML writes out,
  // whether the mutations were delivered to the observer first or taken at the read.
  const edits: [string, (surface: HTMLElement) => void][] = [
    ["a character typed into a line", (s) => (s.children[3].firstChild as Text).appendData("x")],
    ["a character typed into bold text", (s) => (s.children[3].querySelector("b")!.firstChild as Text).insertData(1, "<&\u00a0>")],
    ["a line broken in two", (s) => s.children[4].after(Object.assign(document.createElement("div"), { textContent: "new" }))],
    ["a line removed", (s) => s.children[2].remove()],
    ["a line moved", (s) => s.append(s.children[0])],
    ["text moved from one line into another", (s) => s.children[6].append(s.children[1].firstChild!)],
    ["an attribute set inside a line", (s) => s.children[5].querySelector("b")!.setAttribute("class", "x")],
    ["the surface's own attribute set", (s) => s.setAttribute("data-empty", "false")],
    ["loose text at the top level", (s) => s.append("loose & text")],
    ["loose text edited", (s) => (s.lastChild as Text).appendData(" more")],
    ["a line's content replaced", (s) => (s.children[7].innerHTML = "<i>new</i> text")],
    ["a node edited after leaving the surface", (s) => {
      const b = s.children[8].querySelector("b")!;
      b.remove();
      b.append("gone");
    }],
    ["a line wrapped in bold", (s) => {
      const bold = document.createElement("b");
      s.children[1].before(bold);
      bold.append(s.children[2]);
    }],
    ["the wrapped line edited", (s) => s.children[1].querySelector("div")!.append(" susu")],
    ["the wrapped line back at the top level", (s) => s.children[1].replaceWith(...Array.from(s.children[1].childNodes))],
    ["the whole surface set", (s) => (s.innerHTML = lines(5))],
    ["everything removed", (s) => s.replaceChildren()],
    ["a line back in an empty surface", (s) => (s.innerHTML = "<div><br></div>")],
  ];

  for (const delivered of [false, true]) {
    it(`comes out as innerHTML after each edit (mutations ${delivered ? "delivered first" : "taken at the read"})`, async () => {
      const { surface, html } = surfaceWith(lines(12));
      expect(html.read()).toBe(surface.innerHTML);
      for (const [name, edit] of edits) {
        edit(surface);
        if (delivered) await microtask();
        expect([name, html.read()]).toEqual([name, surface.innerHTML]);
      }
      html.disconnect();
    });
  }

  it("comes out as innerHTML after random edits and reads", async () => {
    for (let seed = 1; seed <= 10; seed += 1) {
      let state = seed;
      const random = (n: number) => {
        state = (state * 1103515245 + 12345) % 2147483648;
        return state % n;
      };
      const { surface, html } = surfaceWith(lines(30));
      const anyNode = () => {
        const all = Array.from(surface.querySelectorAll("*")) as Node[];
        const texts = all.flatMap((el) => Array.from(el.childNodes).filter((n) => n.nodeType === 3));
        const pool = [...all, ...texts];
        return pool.length ? pool[random(pool.length)] : null;
      };
      for (let step = 0; step < 200; step += 1) {
        const node = anyNode();
        if (node) {
          switch (random(6)) {
            case 0:
              if (node.nodeType === 3) (node as Text).insertData(random((node as Text).length + 1), "ab<");
              break;
            case 1:
              if (node !== surface) (node as ChildNode).remove();
              break;
            case 2: {
              const to = anyNode();
              if (to && to.nodeType === 1 && !node.contains(to)) (to as Element).append(node);
              break;
            }
            case 3:
              if (node.nodeType === 1) (node as Element).setAttribute("class", `c${step}`);
              break;
            case 4:
              surface.insertBefore(Object.assign(document.createElement("div"), { innerHTML: `fresh ${step} <u>u</u>` }), surface.childNodes[random(surface.childNodes.length + 1)] ?? null);
              break;
            default:
              if (node.nodeType === 1) (node as Element).innerHTML = `set ${step}`;
          }
        }
        if (random(3) === 0) await microtask();
        if (random(2) === 0) expect([seed, step, html.read()]).toEqual([seed, step, surface.innerHTML]);
      }
      expect(html.read()).toBe(surface.innerHTML);
      html.disconnect();
    }
    // Thousands of full writes-out to compare with: long on a loaded machine.
  }, 120_000);

  it("writes out again only the lines an edit touched", () => {
    const { surface, html } = surfaceWith(lines(50));
    html.read();
    const outer = vi.spyOn(Element.prototype, "outerHTML", "get");
    try {
      (surface.children[20].firstChild as Text).appendData("x");
      expect(html.read()).toBe(surface.innerHTML);
      expect(outer.mock.contexts).toEqual([surface.children[20]]);
    } finally {
      outer.mockRestore();
      html.disconnect();
    }
  });
});
