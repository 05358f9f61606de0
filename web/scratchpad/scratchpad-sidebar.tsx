// The scratchpad's sidebar: the note list with search, and the switches of the window's panels.
import { ChevronLeft, ChevronRight, Loader2, Palette, Plus, Search, Sparkles, Trash2 } from "lucide-react";
import { forwardRef, type ReactNode, type RefObject } from "react";
import { messagesForFlag } from "../core/messages";
import { Tooltip, TooltipContent, TooltipTrigger } from "../core/ui/tooltip";
import { relativeTime, type ScratchpadNote } from "./use-scratchpad-notes";

export type ScratchpadPanel = "transforms" | "formatting" | "theme";

export interface ScratchpadSidebarProps {
  english: boolean;
  collapsed: boolean;
  onToggleCollapsed: () => void;
  onExpandToSearch: () => void;
  onNewNote: () => void;
  search: string;
  onSearchChange: (search: string) => void;
  searchRef: RefObject<HTMLInputElement | null>;
  notes: ScratchpadNote[];
  activeNoteId: string | undefined;
  onSelectNote: (id: string) => void;
  onDeleteNote: (id: string) => void;
  openPanel: ScratchpadPanel | null;
  onTogglePanel: (panel: ScratchpadPanel) => void;
  transforming: boolean;
  themeButtonRef: RefObject<HTMLButtonElement | null>;
}

interface RailItemProps {
  label: string;
  tooltip?: string;
  collapsed: boolean;
  active?: boolean;
  icon: ReactNode;
  onClick: () => void;
}

const RailItem = forwardRef<HTMLButtonElement, RailItemProps>(function RailItem({ label, tooltip, collapsed, active = false, icon, onClick }, ref) {
  const button = (
    <button
      ref={ref}
      type="button"
      aria-label={collapsed ? label : undefined}
      aria-pressed={active || undefined}
      onClick={onClick}
      className={`flex h-8 w-full items-center gap-2 rounded-lg px-2 text-xs transition-colors ${
        active
          ? "bg-[var(--sp-rail-active-bg)] font-semibold text-[var(--sp-rail-active-text)]"
          : "text-[var(--sp-rail-text)] hover:bg-[var(--sp-rail-hover-bg)] hover:text-[var(--sp-rail-hover-text)]"
      } ${collapsed ? "justify-center px-0" : ""}`}
    >
      <span aria-hidden className="grid h-4 w-4 shrink-0 place-items-center">
        {icon}
      </span>
      {!collapsed && <span className="truncate">{label}</span>}
    </button>
  );
  if (!collapsed && !tooltip) return button;
  return (
    <Tooltip>
      <TooltipTrigger asChild>{button}</TooltipTrigger>
      <TooltipContent side={collapsed ? "right" : "top"}>{collapsed ? (tooltip ?? label) : tooltip}</TooltipContent>
    </Tooltip>
  );
});

export function ScratchpadSidebar(props: ScratchpadSidebarProps) {
  const { english, collapsed, onToggleCollapsed, onExpandToSearch, onNewNote, search, onSearchChange, searchRef, notes, activeNoteId, onSelectNote, onDeleteNote, openPanel, onTogglePanel, transforming, themeButtonRef } = props;
  const t = messagesForFlag(english);
  const icon = "h-4 w-4";
  return (
    <aside
      data-scratchpad-sidebar
      data-collapsed={collapsed}
      className={`flex shrink-0 flex-col gap-1 bg-[var(--sp-rail-bg)] px-1.5 pb-2 text-[var(--sp-rail-text)] transition-[width] duration-200 ${collapsed ? "w-[42px]" : "w-[clamp(150px,28%,218px)]"}`}
    >
      <RailItem label={t.ui_scratchpadsidebar_notes as string} collapsed={collapsed} icon={collapsed ? <ChevronRight className={icon} /> : <ChevronLeft className={icon} />} onClick={onToggleCollapsed} />
      <RailItem label={t.ui_scratchpadheader_new_note as string} collapsed={collapsed} icon={<Plus className={icon} />} onClick={onNewNote} />
      {collapsed ? (
        <RailItem label={t.ui_scratchpadsidebar_search as string} collapsed icon={<Search className={icon} />} onClick={onExpandToSearch} />
      ) : (
        <>
          <div
            className="flex h-8 cursor-text items-center gap-2 rounded-lg bg-[var(--sp-search-bg)] px-2 text-[var(--sp-search-text)] outline outline-1 outline-[var(--sp-search-outline)]"
            onClick={() => searchRef.current?.focus()}
          >
            <Search aria-hidden className="h-3.5 w-3.5 shrink-0 opacity-60" />
            <input
              ref={searchRef}
              type="search"
              value={search}
              aria-label={t.ui_scratchpadsidebar_search_notes as string}
              placeholder={t.ui_scratchpadsidebar_search_notes_2 as string}
              onChange={(e) => onSearchChange(e.target.value)}
              className="min-w-0 flex-1 bg-transparent text-xs outline-none placeholder:opacity-60"
            />
          </div>
          <ul className="min-h-0 space-y-0.5 overflow-y-auto" style={{ maxHeight: "calc(100vh - 270px)" }}>
            {notes.length === 0 && <li className="px-2 py-3 text-xs text-[var(--sp-tab-inactive-text)]">{t.ui_scratchpadsidebar_no_notes_found as string}</li>}
            {notes.map((note) => {
              const active = note.id === activeNoteId;
              return (
                <li key={note.id} className="group relative">
                  <button
                    type="button"
                    aria-current={active || undefined}
                    onClick={() => onSelectNote(note.id)}
                    className={`block w-full rounded-lg px-2 py-1.5 pr-7 text-left ${active ? "bg-[var(--sp-note-active)]" : "hover:bg-[var(--sp-note-hover)]"}`}
                  >
                    <span className="block truncate text-xs font-medium">{note.title}</span>
                    <span className="block truncate text-[10px] text-[var(--sp-tab-inactive-text)]">{relativeTime(note.updatedAt, english)}</span>
                  </button>
                  <button
                    type="button"
                    aria-label={t.ui_scratchpadsidebar_delete_note as string}
                    title={t.ui_scratchpadsidebar_delete_note as string}
                    onClick={() => onDeleteNote(note.id)}
                    className="absolute right-1 top-1/2 hidden -translate-y-1/2 rounded-md p-1 text-red-600 hover:bg-red-500/10 group-hover:block group-focus-within:block"
                  >
                    <Trash2 aria-hidden className="h-3.5 w-3.5" />
                  </button>
                </li>
              );
            })}
          </ul>
        </>
      )}
      <div className="mt-auto space-y-1 pt-2">
        <RailItem
          label={t.ui_scratchpadsidebar_transform_text as string}
          collapsed={collapsed}
          active={openPanel === "transforms"}
          icon={transforming ? <Loader2 className={`${icon} animate-spin`} /> : <Sparkles className={icon} />}
          onClick={() => onTogglePanel("transforms")}
        />
        <RailItem
          label={t.ui_scratchpadsidebar_formatting as string}
          tooltip={collapsed ? (t.ui_scratchpadsidebar_formatting_toolbar as string) : undefined}
          collapsed={collapsed}
          active={openPanel === "formatting"}
          icon={<span className="text-[10px] font-bold tracking-tight">AA</span>}
          onClick={() => onTogglePanel("formatting")}
        />
        <RailItem
          ref={themeButtonRef}
          label={t.ui_scratchpadsidebar_theme as string}
          tooltip={t.ui_scratchpadsidebar_scratchpad_theme_options as string}
          collapsed={collapsed}
          active={openPanel === "theme"}
          icon={<Palette className={icon} />}
          onClick={() => onTogglePanel("theme")}
        />
      </div>
    </aside>
  );
}
