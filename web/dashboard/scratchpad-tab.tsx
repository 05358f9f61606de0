// The dashboard's page of note cards. It edits nothing itself: opening a card or a new note makes
// that note active in the note store and shows the scratchpad window, which follows the choice.
import { Info, Pencil, Pin, PinOff, Plus, RefreshCw, StickyNote, Trash2 } from "lucide-react";
import { useMemo, useState } from "react";
import { toast } from "sonner";
import { formatMessage, messagesForLanguage, type Messages } from "../core/messages";
import { NativeBridge } from "../core/native-bridge";
import type { Settings } from "../core/settings";
import { Button } from "../core/ui/button";
import { Switch } from "../core/ui/switch";
import { Tooltip, TooltipContent, TooltipTrigger } from "../core/ui/tooltip";
import { ConfirmDialog, SaveStatus } from "../core/collection-ui";
import { NoteMarkdownView } from "../scratchpad/note-markdown-view";
import { leadingMarkdown, useScratchpadNotes, type NotesBackend, type ScratchpadNote } from "../scratchpad/use-scratchpad-notes";
import { SearchToggle } from "./search-toggle";
import { TooltipButton } from "./tooltip-button";

export const scratchpadPreferencesToastId = "scratchpad-preferences";

export interface ScratchpadTabProps {
  settings: Settings;
  onSaveSettings: (settings: Settings) => Promise<void>;
  /** The backend of the note store; the hosted backend by default. */
  notesBackend?: NotesBackend;
}

/** Notes whose title or stored HTML holds the search text; pinned first, then newest change. */
export function visibleNotes(notes: readonly ScratchpadNote[], search: string): ScratchpadNote[] {
  const needle = search.toLowerCase();
  return notes
    .filter((note) => needle === "" || String(note.title ?? "").toLowerCase().includes(needle) || String(note.content ?? "").toLowerCase().includes(needle))
    .sort((a, b) => Number(b.pinned === true) - Number(a.pinned === true) || b.updatedAt - a.updatedAt);
}

/** The foot of a card: "Agu 5 · 9:07". */
export function noteStamp(updatedAt: number, texts: Messages): { date: string; time: string } {
  const date = new Date(updatedAt);
  const months = texts.scratchpad_monthAbbreviations as unknown as readonly string[];
  return { date: `${months[date.getMonth()]} ${date.getDate()}`, time: `${date.getHours()}:${String(date.getMinutes()).padStart(2, "0")}` };
}

export function ScratchpadTab({ settings, onSaveSettings, notesBackend }: ScratchpadTabProps) {
  const english = settings.appLanguage === "en";
  const texts = messagesForLanguage(settings.appLanguage);
  const store = useScratchpadNotes(settings, false, notesBackend);
  const [search, setSearch] = useState("");
  const [pendingSwitch, setPendingSwitch] = useState<boolean | null>(null);
  const cards = useMemo(() => visibleNotes(store.notes, search), [store.notes, search]);
  const pillButtonOn = pendingSwitch ?? settings.skivBarScratchpadEnabled !== false;
  const failedSave = store.saveState === "error" || store.saveState === "storage-error";

  const openNote = (id: string) => {
    store.selectNote(id);
    void NativeBridge.openScratchpad();
  };

  const create = () => {
    if (!store.createNote()) {
      toast.error(texts.actionToast.noteSaveFailed);
      return;
    }
    void NativeBridge.openScratchpad();
  };

  const pin = (id: string) => {
    if (!store.togglePin(id)) toast.error(texts.actionToast.saveFailed);
  };

  const setPillButton = async (enabled: boolean) => {
    if (pendingSwitch !== null) return;
    setPendingSwitch(enabled);
    try {
      await onSaveSettings({ ...settings, skivBarScratchpadEnabled: enabled });
      toast.success(texts.actionToast.preferenceSaved, { id: scratchpadPreferencesToastId });
    } catch {
      toast.error(texts.ui_scratchpadview_could_not_save_this_preference_please_try, { id: scratchpadPreferencesToastId });
    } finally {
      setPendingSwitch(null);
    }
  };

  const confirmDelete = () => {
    if (!store.confirmDelete()) {
      toast.error(texts.actionToast.noteDeleteFailed);
      throw new Error(texts.actionToast.noteDeleteFailed);
    }
    toast.success(texts.actionToast.noteDeleted);
  };

  return (
    <div data-view="scratchpad" className="mx-auto flex w-full max-w-6xl flex-col gap-5 px-6 py-6">
      {failedSave && <SaveStatus state={store.saveState} english={english} onRetry={() => void store.refresh()} />}

      <header className="flex flex-wrap items-center justify-between gap-3">
        <h1 className="text-2xl font-bold tracking-tight">{texts.nav_scratchpad}</h1>
        <div className="flex items-center gap-2 text-xs font-medium text-neutral-600">
          <span id="scratchpad-pill-switch-label">{texts.ui_scratchpadview_add_to_zelvon_panel}</span>
          <Tooltip>
            <TooltipTrigger asChild>
              <span tabIndex={0} aria-label={texts.ui_scratchpadview_show_a_scratchpad_shortcut_in_the_floating} className="text-neutral-400">
                <Info aria-hidden className="h-3.5 w-3.5" />
              </span>
            </TooltipTrigger>
            <TooltipContent>{texts.ui_scratchpadview_show_a_scratchpad_shortcut_in_the_floating}</TooltipContent>
          </Tooltip>
          <Switch
            checked={pillButtonOn}
            disabled={pendingSwitch !== null}
            aria-label={texts.ui_scratchpadview_add_to_zelvon_panel}
            onCheckedChange={(next) => void setPillButton(next)}
          />
        </div>
      </header>

      {store.notes.length === 0 && (
        <section data-testid="scratchpad-intro" className="grid items-center gap-6 rounded-2xl border border-neutral-200 bg-neutral-50 p-6 min-[768px]:grid-cols-2">
          <div className="flex flex-col items-start gap-3">
            <h2 className="text-lg font-bold">{texts.ui_scratchpadview_for_quick_ideas_you_want_to_revisit}</h2>
            <p className="text-sm text-neutral-600">{texts.ui_scratchpadview_make_a_to_do_list_polish_a}</p>
            <Button onClick={create}>
              <Plus aria-hidden className="h-4 w-4" />
              {texts.ui_scratchpadview_start_a_new_note}
            </Button>
          </div>
          <Tooltip>
            <TooltipTrigger asChild>
              <button
                type="button"
                onClick={create}
                aria-label={texts.ui_scratchpadview_click_to_open_scratchpad_in_a_new}
                className="rotate-1 rounded-2xl border border-neutral-200 bg-white p-5 text-left shadow-sm transition hover:rotate-0 hover:shadow-md"
              >
                <div className="mb-2 text-sm font-bold">{texts.ui_constants_untitled}</div>
                <p className="text-xs leading-relaxed text-neutral-500">{texts.ui_scratchpadview_the_core_principle_is_control_and_urgency}</p>
              </button>
            </TooltipTrigger>
            <TooltipContent>{texts.ui_scratchpadview_click_to_open_scratchpad_in_a_new}</TooltipContent>
          </Tooltip>
        </section>
      )}

      <section aria-label={texts.ui_scratchpadview_recent} className="flex flex-col gap-3">
        <div className="flex h-9 items-center justify-between gap-3">
          <h2 className="text-sm font-semibold uppercase tracking-wide text-neutral-500">{texts.ui_scratchpadview_recent}</h2>
          <div className="flex items-center gap-1">
            <SearchToggle
              value={search}
              onChange={setSearch}
              openLabel={texts.ui_scratchpadsidebar_search_notes}
              placeholder={texts.ui_scratchpadsidebar_search_notes_2}
              closeLabel={texts.ui_dictationfeedview_close_search}
              className="w-64"
            />
            <TooltipButton label={texts.ui_scratchpadview_create_a_new_note} onClick={create}>
              <Plus aria-hidden className="h-4 w-4" />
            </TooltipButton>
            {settings.privateCloudSync !== false && (
              <Tooltip>
                <TooltipTrigger asChild>
                  <button
                    type="button"
                    aria-label={texts.ui_scratchpadview_refresh_notes}
                    onClick={() => void store.refresh()}
                    className="inline-flex h-7 w-7 items-center justify-center rounded-lg text-neutral-500 hover:bg-neutral-100 hover:text-neutral-900"
                  >
                    <RefreshCw aria-hidden className={store.saveState === "syncing" ? "h-4 w-4 animate-spin" : "h-4 w-4"} />
                  </button>
                </TooltipTrigger>
                <TooltipContent>{texts.ui_scratchpadview_refresh_notes_2}</TooltipContent>
              </Tooltip>
            )}
          </div>
        </div>

        {cards.length === 0 ? (
          <div role="status" className="flex flex-col items-center gap-2 rounded-2xl border border-dashed border-neutral-300 px-4 py-10 text-center">
            <StickyNote aria-hidden className="h-5 w-5 text-neutral-400" />
            {search !== "" ? (
              <>
                <p className="text-sm font-semibold">{texts.ui_scratchpadview_no_matching_notes}</p>
                <p className="text-xs text-neutral-500">{formatMessage(texts.noSearchResults, { query: search })}</p>
              </>
            ) : (
              <>
                <p className="text-sm font-semibold">{texts.ui_scratchpadview_no_notes_in_scratchpad_yet}</p>
                <p className="text-xs text-neutral-500">{texts.ui_scratchpadview_use_scratchpad_to_capture_quick_ideas_or}</p>
                <Button variant="outline" size="sm" onClick={create}>
                  <Plus aria-hidden className="h-4 w-4" />
                  {texts.ui_scratchpadview_create_new_note}
                </Button>
              </>
            )}
          </div>
        ) : (
          <ul className="grid grid-cols-1 gap-3 min-[768px]:grid-cols-2">
            {cards.map((note) => (
              <NoteCard key={note.id} note={note} texts={texts} onOpen={() => openNote(note.id)} onPin={() => pin(note.id)} onDelete={() => store.setDeleteId(note.id)} />
            ))}
          </ul>
        )}
      </section>

      <ConfirmDialog
        isOpen={store.deleteId !== null}
        title={texts.ui_scratchpadview_delete_note}
        description={texts.ui_scratchpadview_the_note_will_be_removed_from_this}
        confirmLabel={texts.delete}
        cancelLabel={texts.dict_modal_cancel}
        closeLabel={texts.ui_authmodal_close}
        onClose={() => store.setDeleteId(null)}
        onConfirm={confirmDelete}
      />
    </div>
  );
}

interface NoteCardProps {
  note: ScratchpadNote;
  texts: Messages;
  onOpen: () => void;
  onPin: () => void;
  onDelete: () => void;
}

/** More lines than a card's preview has room for, whatever they hold. */
const cardLines = 40;

function NoteCard({ note, texts, onOpen, onPin, onDelete }: NoteCardProps) {
  // The card shows a note's first lines only: a long note's whole markdown would be rendered for nothing.
  const markdown = useMemo(() => leadingMarkdown(note.content ?? "", cardLines), [note.content]);
  const stamp = noteStamp(note.updatedAt, texts);
  const stop = (action: () => void) => (event: { stopPropagation(): void }) => {
    event.stopPropagation();
    action();
  };
  return (
    <li
      data-note-id={note.id}
      onClick={onOpen}
      className="group flex cursor-pointer flex-col gap-2 rounded-2xl border border-neutral-200 bg-white p-4 transition hover:border-neutral-400 hover:shadow-sm"
    >
      <div className="flex items-start gap-2">
        {note.pinned && <Pin aria-hidden data-pinned="true" className="mt-0.5 h-3.5 w-3.5 shrink-0 text-amber-500" />}
        {/* The card's own action for the keyboard and screen readers: its title opens the note. */}
        <h3 className="min-w-0 flex-1 truncate text-sm font-semibold">
          <button type="button" onClick={stop(onOpen)} className="max-w-full truncate rounded text-left outline-none focus-visible:ring-2 focus-visible:ring-neutral-900 focus-visible:ring-offset-2">
            {note.title || texts.ui_constants_untitled}
          </button>
        </h3>
        <div className="flex shrink-0 items-center gap-0.5">
          <Tooltip>
            <TooltipTrigger asChild>
              <button type="button" aria-label={texts.ui_scratchpadview_edit_note} onClick={stop(onOpen)} className="inline-flex h-7 w-7 items-center justify-center rounded-lg text-neutral-500 hover:bg-neutral-100">
                <Pencil aria-hidden className="h-3.5 w-3.5" />
              </button>
            </TooltipTrigger>
            <TooltipContent>{texts.ui_scratchpadview_open_and_edit_in_the_scratchpad_window}</TooltipContent>
          </Tooltip>
          <Tooltip>
            <TooltipTrigger asChild>
              <button
                type="button"
                aria-label={note.pinned ? texts.ui_scratchpadview_unpin_note : texts.ui_scratchpadview_pin_note}
                aria-pressed={note.pinned === true}
                onClick={stop(onPin)}
                className="inline-flex h-7 w-7 items-center justify-center rounded-lg text-neutral-500 hover:bg-neutral-100"
              >
                {note.pinned ? <PinOff aria-hidden className="h-3.5 w-3.5" /> : <Pin aria-hidden className="h-3.5 w-3.5" />}
              </button>
            </TooltipTrigger>
            <TooltipContent>{note.pinned ? texts.ui_scratchpadview_unpin : texts.ui_scratchpadview_pin_to_top}</TooltipContent>
          </Tooltip>
          <Tooltip>
            <TooltipTrigger asChild>
              <button
                type="button"
                aria-label={texts.ui_scratchpadsidebar_delete_note}
                onClick={stop(onDelete)}
                className="inline-flex h-7 w-7 items-center justify-center rounded-lg text-neutral-500 hover:bg-red-50 hover:text-red-600"
              >
                <Trash2 aria-hidden className="h-3.5 w-3.5" />
              </button>
            </TooltipTrigger>
            <TooltipContent>{texts.ui_scratchpadview_delete_note_2}</TooltipContent>
          </Tooltip>
        </div>
      </div>
      {markdown.trim() === "" ? (
        <div className="text-xs text-neutral-400">
          <p className="font-medium">{texts.ui_scratchpadview_empty_note}</p>
          <p>{texts.ui_scratchpadview_empty_note_hint}</p>
        </div>
      ) : (
        <div className="relative max-h-36 overflow-hidden text-xs text-neutral-700">
          <NoteMarkdownView markdown={markdown} />
          <div aria-hidden className="pointer-events-none absolute inset-x-0 bottom-0 h-8 bg-gradient-to-t from-white" />
        </div>
      )}
      <div className="mt-auto flex items-center gap-1.5 text-[11px] tabular-nums text-neutral-400" data-testid="note-stamp">
        <span>{stamp.date}</span>
        <span aria-hidden>·</span>
        <span>{stamp.time}</span>
      </div>
    </li>
  );
}
