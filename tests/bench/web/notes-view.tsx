// The dashboard's notes view while a 1 MB note (times the scale) is edited in the scratchpad
// window: a change of the note written by that window reaches this page as a storage event,
// and the view renders the note's card again. From the event to the painted frame, with the
// longest task meanwhile, the one a dictation or a keystroke in any window would wait behind.
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { CollectionStore } from "../../../web/core/collections";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { TooltipProvider } from "../../../web/core/ui/tooltip";
import { ScratchpadTab } from "../../../web/dashboard/scratchpad-tab";
import type { ScratchpadNote } from "../../../web/scratchpad/use-scratchpad-notes";
import styles from "../../../web/assets/styles.css?inline";
import { localNotesBackend, median, painted, withLongestTask } from "./measure";

export async function notesViewCost(say: (text: string) => void, scale: number) {
  const user = { id: "bench-notes-view" };
  const backend = localNotesBackend(user);
  window.localStorage.clear();
  const lines = Math.round(15_000 * scale);
  const content = Array.from({ length: lines }, (_, n) => `<div>line ${n} of a long note, a paragraph as a mail or a document gives it</div>`).join("");
  const note: ScratchpadNote = { id: "long", title: "", content, contentFormat: "html", pinned: false, createdAt: 1, updatedAt: 1 };
  // The scratchpad window's own store: a store of another page writes the same storage.
  const elsewhere = new CollectionStore<ScratchpadNote>(user.id, "scratchpad");
  elsewhere.put(note);
  const style = document.createElement("style");
  style.textContent = styles;
  document.head.append(style);
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const settings = { ...defaultSettings, appLanguage: "en", privateCloudSync: false } as Settings;
  const opened = await withLongestTask(async () => {
    flushSync(() =>
      root.render(
        <TooltipProvider>
          <ScratchpadTab settings={settings} onSaveSettings={async () => {}} notesBackend={backend} />
        </TooltipProvider>,
      ),
    );
    await painted();
  });
  const changes: number[] = [];
  const longest: number[] = [];
  for (let n = 0; n < 5; n += 1) {
    const changed = { ...note, content: note.content.slice(0, -6) + `${"x".repeat(n + 1)}</div>`, updatedAt: 2 + n };
    elsewhere.put(changed);
    const key = Object.keys(window.localStorage).find((k) => k.includes(":scratchpad:item:")) ?? null;
    const run = await withLongestTask(async () => {
      window.dispatchEvent(new StorageEvent("storage", { key, storageArea: window.localStorage }));
      await painted();
    });
    changes.push(run.ms);
    longest.push(run.longest);
  }
  root.unmount();
  host.remove();
  style.remove();
  window.localStorage.clear();
  say(
    `dashboard notes view with a ${(content.length / 1e6).toFixed(1)} MB note: shown in ${opened.ms.toFixed(0)} ms (longest task ${opened.longest.toFixed(0)} ms); ` +
      `a change of the note in another window: ${median(changes).toFixed(0)} ms to the painted frame, longest task ${Math.max(...longest).toFixed(0)} ms (each: ${changes.map((t) => t.toFixed(0)).join(" ")})`,
  );
}
