// The scratchpad window's own title bar: product mark, the open notes as tabs, and window controls.
import { Copy, Minus, NotebookPen, Plus, Square, X } from "lucide-react";
import type { MouseEvent } from "react";
import { formatMessage, messagesForFlag } from "../core/messages";
import { useTitleBarPress } from "../core/use-title-bar-press";
import { ScratchpadToolButton } from "./scratchpad-tool-button";
import type { ScratchpadNote } from "./use-scratchpad-notes";

export interface ScratchpadHeaderProps {
  english: boolean;
  notes: ScratchpadNote[];
  openTabIds: string[];
  activeNoteId: string | undefined;
  isMaximized: boolean;
  onSelectNote: (id: string) => void;
  onCloseTab: (id: string, event: MouseEvent) => void;
  onNewNote: () => void;
  onMinimize: () => void;
  onToggleMaximize: () => void;
  onClose: () => void;
  onDragStart?: () => void;
}

const controlClasses = "grid h-[42px] w-10 place-items-center text-[var(--sp-header-text)] opacity-80 hover:bg-[var(--sp-tab-hover-bg)] hover:opacity-100";

export function ScratchpadHeader(props: ScratchpadHeaderProps) {
  const { english, notes, openTabIds, activeNoteId, isMaximized, onSelectNote, onCloseTab, onNewNote, onMinimize, onToggleMaximize, onClose, onDragStart } = props;
  const t = messagesForFlag(english);
  const byId = new Map(notes.map((n) => [n.id, n]));
  const tabs = openTabIds.map((id) => byId.get(id)).filter((n): n is ScratchpadNote => !!n);

  // The free area of the bar drags the window; a quick second press maximises instead.
  const titleBar = useTitleBarPress(onToggleMaximize, onDragStart);

  return (
    <header
      data-scratchpad-header
      onMouseDown={titleBar.onMouseDown}
      onDoubleClick={titleBar.onDoubleClick}
      className="flex h-[42px] shrink-0 select-none items-center bg-[var(--sp-header-bg)] pl-3 text-[var(--sp-header-text)]"
    >
      <NotebookPen role="img" aria-label="Zelvon" className="mr-2 h-4 w-4 shrink-0" />
      <div role="tablist" className="flex min-w-0 items-center gap-1 overflow-x-auto [scrollbar-width:none]">
        {tabs.map((note) => {
          const active = note.id === activeNoteId;
          return (
            <div
              key={note.id}
              role="tab"
              aria-selected={active}
              tabIndex={0}
              title={note.title}
              onClick={() => onSelectNote(note.id)}
              onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && onSelectNote(note.id)}
              className={`group flex h-7 max-w-[145px] shrink-0 cursor-default items-center gap-1 rounded-md pl-2.5 pr-1 text-xs ${
                active ? "bg-[var(--sp-tab-active-bg)] font-semibold text-[var(--sp-tab-active-text)]" : "text-[var(--sp-tab-inactive-text)] hover:bg-[var(--sp-tab-hover-bg)]"
              }`}
            >
              <span className="truncate">{note.title}</span>
              <button
                type="button"
                aria-label={formatMessage(t.closeNote as string, { title: note.title })}
                onClick={(e) => {
                  e.stopPropagation();
                  onCloseTab(note.id, e);
                }}
                className="grid h-4 w-4 shrink-0 place-items-center rounded opacity-60 hover:bg-black/10 hover:opacity-100"
              >
                <X aria-hidden className="h-3 w-3" />
              </button>
            </div>
          );
        })}
      </div>
      <ScratchpadToolButton label={t.ui_scratchpadheader_new_note as string} side="bottom" keepFocus={false} onClick={onNewNote} className="ml-1 h-7 min-w-7 text-[var(--sp-header-text)]">
        <Plus aria-hidden className="h-4 w-4" />
      </ScratchpadToolButton>
      <div className="h-full min-w-6 flex-1" />
      <ScratchpadToolButton label={t.ui_scratchpadheader_minimize_window as string} side="bottom" keepFocus={false} onClick={onMinimize} className={controlClasses}>
        <Minus aria-hidden className="h-4 w-4" />
      </ScratchpadToolButton>
      <ScratchpadToolButton
        label={(isMaximized ? t.ui_scratchpadheader_restore_window : t.ui_scratchpadheader_maximize_window) as string}
        side="bottom"
        keepFocus={false}
        onClick={onToggleMaximize}
        className={controlClasses}
      >
        {isMaximized ? <Copy aria-hidden className="h-3.5 w-3.5" /> : <Square aria-hidden className="h-3.5 w-3.5" />}
      </ScratchpadToolButton>
      <ScratchpadToolButton label={t.ui_scratchpadheader_close_scratchpad as string} side="bottom" keepFocus={false} onClick={onClose} className={`${controlClasses} hover:bg-red-600 hover:text-white`}>
        <X aria-hidden className="h-4 w-4" />
      </ScratchpadToolButton>
    </header>
  );
}
