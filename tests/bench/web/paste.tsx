// The real scratchpad window given a paste of 200 KB and of 1 MB of plain text (times the
// scale): the paste to its painted frame, the keystrokes after it (through the engine's own
// typing), the note's write once typing pauses, and the undo that takes the paste back; then
// the engine's own floor for the same text without the window.
import { flushSync } from "react-dom";
import { ScratchpadWindow } from "../../../web/scratchpad/scratchpad-window";
import type { ScratchpadNote } from "../../../web/scratchpad/use-scratchpad-notes";
import { scratchpadBench, median, painted, withLongestTask } from "./measure";

/** Plain text as a mail or a document gives it: lines of about 70 characters, a blank line between paragraphs. */
function plainText(chars: number): string {
  const words = "the quick note about a meeting with Ann on Tuesday at ten and what to bring along".split(" ");
  const lines: string[] = [];
  let size = 0;
  for (let n = 0; size < chars; n += 1) {
    let line = "";
    while (line.length < 70) line += `${words[(n * 7 + line.length) % words.length]} `;
    line = n % 6 === 5 ? "" : `${line.trim()} ${n}`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join("\n");
}

/**
 * The engine's own floor for the same text: a bare editable block holding it as one line
 * element per line, with no script of ours and no style sheet: its build to the painted frame,
 * a keystroke through the engine's typing at its end and at its start, and what that keystroke's
 * cost follows (the caret's move, the text's change, the editable's size).
 */
async function bareFloor(say: (text: string) => void, text: string) {
  const scroller = document.createElement("div");
  scroller.style.cssText = "position: fixed; inset: 0; overflow-y: auto";
  const el = document.createElement("div");
  el.contentEditable = "true";
  scroller.append(el);
  document.body.append(scroller);
  const lines = text.split("\n");
  const start = performance.now();
  const fragment = document.createDocumentFragment();
  for (const line of lines) {
    const div = document.createElement("div");
    div.append(line || document.createElement("br"));
    fragment.append(div);
  }
  el.append(fragment);
  await painted();
  const built = performance.now() - start;
  el.focus();
  const keystrokes = async (node: Node, atEnd: boolean) => {
    const caret = document.createRange();
    caret.selectNodeContents(node);
    caret.collapse(!atEnd);
    getSelection()?.removeAllRanges();
    getSelection()?.addRange(caret);
    await painted();
    const frames: number[] = [];
    for (let key = 0; key < 10; key += 1) {
      const at = performance.now();
      document.execCommand("insertText", false, "x");
      await painted();
      frames.push(performance.now() - at);
    }
    return median(frames);
  };
  const end = await keystrokes(el.lastChild!, true);
  const top = await keystrokes(el.firstChild!, false);
  // What a keystroke's cost follows: the caret moved alone (at every move the engine writes out
  // the whole editable's text for the input method), the text changed where the caret is not
  // (the layout and paint of a change alone), and a keystroke into a small editable after the
  // same lines not editable (the same layout, a small editable's text).
  const textOf = (line: ChildNode | null) => (line?.firstChild?.nodeType === 3 ? (line.firstChild as Text) : null);
  const last = textOf(el.lastChild) ?? textOf(el.lastChild?.previousSibling ?? null);
  const first = textOf(el.firstChild);
  const apart = async (step: (n: number) => void) => {
    const frames: number[] = [];
    for (let n = 0; n < 10; n += 1) {
      const at = performance.now();
      step(n);
      await painted();
      frames.push(performance.now() - at);
    }
    return median(frames);
  };
  let parts = "";
  if (last && first && last.length > 1) {
    getSelection()?.collapse(last, last.length);
    await painted();
    const moved = await apart((n) => getSelection()?.collapse(last, n % 2 ? last.length : last.length - 1));
    const changed = await apart(() => first.insertData(0, "x"));
    parts = `; the caret moved alone ${moved.toFixed(0)} ms, the text changed away from the caret ${changed.toFixed(0)} ms`;
  }
  el.contentEditable = "false";
  const small = document.createElement("div");
  small.contentEditable = "true";
  for (let n = 0; n < 3 && el.lastChild; n += 1) small.prepend(el.lastChild);
  scroller.append(small);
  small.focus();
  parts += `; a keystroke into a small editable after the same lines not editable ${(await keystrokes(small.lastChild ?? small, true)).toFixed(0)} ms`;
  say(
    `the engine alone, a bare editable block of the same ${lines.length} lines (one line element each): built and painted in ${built.toFixed(0)} ms; ` +
      `keystroke ${end.toFixed(0)} ms to the painted frame at its end, ${top.toFixed(0)} ms at its start${parts}`,
  );
  scroller.remove();
}

export async function pasting(say: (text: string) => void, scale: number) {
  const user = { id: "bench-paste" };
  const { backend, store, host, root } = scratchpadBench(user.id);
  const surface = () => document.querySelector<HTMLElement>(".scratchpad-editor");
  for (const chars of [200_000, 1_000_000].map((c) => Math.round(c * scale))) {
    const id = `paste-${chars}`;
    store.put({ id, title: "", content: "<div>Pasted below:</div><div><br></div>", contentFormat: "html", pinned: false, createdAt: 1, updatedAt: 1 });
    window.localStorage.setItem(`zelvon:v2:user:${user.id}:scratchpad:active`, id);
    flushSync(() => root.render(<ScratchpadWindow key={id} settings={{ appLanguage: "en", privateCloudSync: false } as never} isEmbedded backend={backend} />));
    while (!surface()?.textContent?.includes("Pasted below")) await new Promise((resolve) => setTimeout(resolve, 10));
    const el = surface()!;
    el.focus();
    const caret = document.createRange();
    caret.selectNodeContents(el.lastElementChild ?? el);
    caret.collapse(false);
    getSelection()?.removeAllRanges();
    getSelection()?.addRange(caret);
    await painted();

    const text = plainText(chars);
    const data = new DataTransfer();
    data.setData("text/plain", text);
    const before = el.innerHTML;
    let handled = 0;
    const paste = await withLongestTask(async () => {
      const start = performance.now();
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      handled = performance.now() - start;
      await painted();
    });
    if (!el.textContent?.includes(text.slice(-40))) throw new Error(`the ${chars}-character paste did not land`);
    const pasted = el.innerHTML;

    // Keystrokes through the engine's own typing, at the end of what was pasted.
    const keys: string[] = [];
    const keyFrames: number[] = [];
    for (let key = 0; key < 10; key += 1) {
      const start = performance.now();
      document.execCommand("insertText", false, "x");
      const script = performance.now() - start;
      await painted();
      keyFrames.push(performance.now() - start);
      keys.push(`${script.toFixed(0)}/${(performance.now() - start).toFixed(0)}`);
    }
    const write = await withLongestTask(async () => {
      while (store.read(id)?.item.content.length !== el.innerHTML.length) await new Promise((resolve) => setTimeout(resolve, 5));
    });

    // Undo: the keystrokes one at a time, then the whole paste in one step.
    const undo = (count: number) => {
      for (let n = 0; n < count; n += 1) window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true }));
    };
    const keyUndone = await withLongestTask(async () => {
      undo(1);
      await painted();
    });
    // Back to the paste: each keystroke is a step of its own (the engine may send more than one input for a key).
    for (let n = 0; n < 30 && el.innerHTML !== pasted; n += 1) undo(1);
    const undone = await withLongestTask(async () => {
      undo(1);
      await painted();
    });
    if (surface() !== el) throw new Error(`the editor reloaded while typing into the ${chars}-character note`);
    if (el.innerHTML !== before) throw new Error(`one undo did not take back the ${chars}-character paste`);
    say(
      `paste of ${(text.length / 1000).toFixed(0)} KB of plain text (${text.split("\n").length} lines) into a note: ${paste.ms.toFixed(0)} ms to the painted frame ` +
        `(handler ${handled.toFixed(0)} ms, longest task ${paste.longest.toFixed(0)} ms); keystroke after it: ${median(keyFrames).toFixed(0)} ms to the painted frame, ` +
        `longest ${Math.max(...keyFrames).toFixed(0)} ms (script/frame: ${keys.join(" ")}); its write once typing paused: longest task ${write.longest.toFixed(0)} ms; ` +
        `undo of a keystroke after it: ${keyUndone.ms.toFixed(0)} ms to the painted frame; undo of the paste: ${undone.ms.toFixed(0)} ms`,
    );
  }
  root.unmount();
  host.remove();
  style.remove();
  window.localStorage.clear();
  await bareFloor(say, plainText(Math.round(1_000_000 * scale)));
}
