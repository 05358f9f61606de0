// Notes whose markup nests thousands deep, as a backend may hand them over: each opened in the
// real scratchpad window (read, sanitised, titled and shown to its painted frame), and the
// markdown that copies and the dashboard's cards make of it.
import { flushSync } from "react-dom";
import { htmlToMarkdown } from "../../../web/scratchpad/note-html";
import { ScratchpadWindow } from "../../../web/scratchpad/scratchpad-window";
import { normalizeNote, type ScratchpadNote } from "../../../web/scratchpad/use-scratchpad-notes";
import { scratchpadBench, painted, withLongestTask } from "./measure";

const nested = (open: string, close: string, depth: number) => open.repeat(depth) + "deep text" + close.repeat(depth);

export async function nestingCost(say: (text: string) => void, scale: number) {
  const user = { id: "bench-nesting" };
  const { backend, store, host, root } = scratchpadBench(user.id);
  const cases: [string, string][] = [
    ["nested tables", nested("<table><tr><td>", "</td></tr></table>", Math.max(1, Math.round(2_000 * scale)))],
    ["nested div", nested("<div>", "</div>", Math.max(1, Math.round(100_000 * scale)))],
    ["nested lists", nested("<ul><li>", "</li></ul>", Math.max(1, Math.round(50_000 * scale)))],
  ];
  for (const [name, content] of cases) {
    const id = `nesting-${name.replace(/ /g, "-")}`;
    const note: ScratchpadNote = { id, title: "", content, contentFormat: "html", pinned: false, createdAt: 1, updatedAt: 1 };
    let start = performance.now();
    normalizeNote(note, true);
    const normalised = performance.now() - start;
    start = performance.now();
    htmlToMarkdown(content);
    const markdown = performance.now() - start;
    store.put(note);
    window.localStorage.setItem(`zelvon:v2:user:${user.id}:scratchpad:active`, id);
    const surface = () => document.querySelector<HTMLElement>(".scratchpad-editor");
    const open = await withLongestTask(async () => {
      flushSync(() => root.render(<ScratchpadWindow key={id} settings={{ appLanguage: "en", privateCloudSync: false } as never} isEmbedded backend={backend} />));
      while (!surface()?.textContent?.includes("deep text")) await new Promise((resolve) => setTimeout(resolve, 5));
      await painted();
    });
    say(
      `a ${(content.length / 1000).toFixed(0)} KB note of ${name}: opened in the window in ${open.ms.toFixed(0)} ms to the painted frame (longest task ${open.longest.toFixed(0)} ms); ` +
        `read (sanitised and titled) ${normalised.toFixed(0)} ms; to markdown ${markdown.toFixed(0)} ms`,
    );
    flushSync(() => root.render(<></>));
  }
  root.unmount();
  host.remove();
  style.remove();
  window.localStorage.clear();
}
