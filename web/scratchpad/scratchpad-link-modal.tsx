// The link editor: the link's text and address, set afresh each time it opens.
import { useEffect, useState } from "react";
import { messagesForFlag } from "../core/messages";
import { ScratchpadPopover } from "./scratchpad-popover";
import type { LinkModalInitial } from "./use-scratchpad-editor";

export interface ScratchpadLinkModalProps {
  english: boolean;
  open: boolean;
  initial: LinkModalInitial;
  onClose: () => void;
  onInsert: (text: string, url: string) => void;
}

const field =
  "w-full rounded-lg border border-[var(--sp-modal-border)] bg-transparent px-2.5 py-1.5 text-sm outline-none focus:border-sky-500";

export function ScratchpadLinkModal({ english, open, initial, onClose, onInsert }: ScratchpadLinkModalProps) {
  const t = messagesForFlag(english);
  const [text, setText] = useState(initial.text);
  const [url, setUrl] = useState(initial.url || "https://");
  useEffect(() => {
    if (!open) return;
    setText(initial.text);
    setUrl(initial.url || "https://");
  }, [open, initial]);
  if (!open) return null;

  return (
    <ScratchpadPopover kind="link" title={t.ui_scratchpadlinkmodal_insert_link as string} closeLabel={t.ui_authmodal_close as string} onClose={onClose} className="w-72">
      <form
        className="space-y-2"
        onSubmit={(event) => {
          event.preventDefault();
          onInsert(text, url);
        }}
      >
        <label className="block text-xs">
          {t.ui_scratchpadlinkmodal_link_text as string}
          <input className={`${field} mt-1`} value={text} placeholder={t.ui_scratchpadlinkmodal_e_g_visit_website as string} onChange={(e) => setText(e.target.value)} />
        </label>
        <label className="block text-xs">
          {t.ui_scratchpadlinkmodal_url_web_link as string}
          <input className={`${field} mt-1`} value={url} placeholder="https://example.com" onChange={(e) => setUrl(e.target.value)} />
        </label>
        <button type="submit" className="w-full rounded-lg bg-neutral-950 px-3 py-2 text-xs font-semibold text-white hover:bg-neutral-800">
          {t.ui_scratchpadlinkmodal_insert_link as string}
        </button>
      </form>
    </ScratchpadPopover>
  );
}
