import { fireEvent, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NoteMarkdownView, safeLinkAddress } from "../../../web/scratchpad/note-markdown-view";

const draw = (markdown: string, props: Partial<Parameters<typeof NoteMarkdownView>[0]> = {}) => render(<NoteMarkdownView markdown={markdown} {...props} />).container;

describe("read-only note view", () => {
  it("draws blocks by their first matching rule", () => {
    const view = draw("# Head\n| a | b |\n| --- | --- |\n| 1 | 2 |\ntext\n| only |\nnext\n> quoted\n3. kept\n---\n```\n  <b>code</b>\n```");
    expect(view.querySelector("h1")?.textContent).toBe("Head");
    expect([...view.querySelectorAll("th")].map((c) => c.textContent)).toEqual(["a", "b"]);
    expect([...view.querySelectorAll("td")].map((c) => c.textContent)).toEqual(["1", "2"]);
    expect([...view.querySelectorAll("p")].map((p) => p.textContent)).toEqual(["text", "| only |", "next"]);
    expect(view.querySelector("blockquote")?.textContent).toBe("quoted");
    expect(view.textContent).toContain("3.kept");
    expect(view.querySelector("hr")).not.toBeNull();
    expect(view.querySelector("pre")?.textContent).toBe("  <b>code</b>");
    expect(view.querySelector("pre b")).toBeNull();
  });

  it("draws a nested list item at its depth", () => {
    const rows = [...draw("- one\n  - one.a\n    1. deep\n- two").querySelectorAll<HTMLElement>(".flex")];
    expect(rows.map((row) => [row.textContent, row.style.marginLeft])).toEqual([
      ["•one", ""],
      ["•one.a", "1.25rem"],
      ["1.deep", "2.5rem"],
      ["•two", ""],
    ]);
  });

  it("never takes the text as HTML, and follows only web and mail links", () => {
    const card = vi.fn();
    const view = render(
      <div onClick={card}>
        <NoteMarkdownView markdown={'<img src=x onerror="alert(1)"> **bold _under_** [site](https://a.b) [bad](javascript:alert(1))'} />
      </div>,
    ).container;
    expect(view.querySelector("img")).toBeNull();
    expect(view.querySelector("strong u")?.textContent).toBe("under");
    const [good, bad] = [...view.querySelectorAll("a")];
    expect(good.getAttribute("href")).toBe("https://a.b");
    expect(good.getAttribute("target")).toBe("_blank");
    expect(bad.hasAttribute("href")).toBe(false);
    fireEvent.click(good);
    expect(card).not.toHaveBeenCalled();
  });

  it.each([
    ["https://a.invalid/x", true],
    ["mailto:ann@a.invalid", true],
    ["tel:+62123", true],
    ["notes/next", true],
    ["#top", true],
    ["javascript:alert(1)", false],
    ["JavaScript:alert(1)", false],
    ["java\tscript:alert(1)", false],
    ["java\nscript:alert(1)", false],
    ["\u0001javascript:alert(1)", false],
    ["data\t:text/html,<b>x</b>", false],
    ["vbscript:x", false],
    ["file:///etc/passwd", false],
  ])("link %j is followed: %s", (address, followed) => {
    expect(safeLinkAddress(address) !== null).toBe(followed);
  });

  it("keeps checkboxes disabled unless interactive with a tick callback", () => {
    const tick = vi.fn();
    expect((draw("- [x] done").querySelector("input") as HTMLInputElement).disabled).toBe(true);
    expect((draw("- [ ] open", { interactive: true }).querySelector("input") as HTMLInputElement).disabled).toBe(true);
    const live = draw("intro\n- [ ] open", { interactive: true, onToggleCheck: tick });
    fireEvent.click(live.querySelector("input") as HTMLInputElement);
    expect(tick).toHaveBeenCalledWith(1, true);
  });
});
