// The whole content of the scratchpad window: title bar with tabs, sidebar, the note editor with its
// toolbars and popovers, transforms, copy and delete, and the save status.
import { Check, Copy, Loader2, Trash2 } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { toast } from "sonner";
import { tooltipDelayMs } from "../core/config";
import { messagesForFlag } from "../core/messages";
import { isInsideShell, NativeBridge } from "../core/native-bridge";
import type { RootRecordingState } from "../core/recording-state";
import { getStoredLanguage, type Settings } from "../core/settings";
import { SaveStatus } from "../core/collection-ui";
import { TooltipProvider } from "../core/ui/tooltip";
import { mergeClasses } from "../core/ui/merge-classes";
import { htmlToMarkdown } from "./note-html";
import { ScratchpadDeleteModal } from "./scratchpad-delete-modal";
import { ScratchpadFormattingToolbar } from "./scratchpad-formatting-toolbar";
import { ScratchpadHeader } from "./scratchpad-header";
import { ScratchpadLinkModal } from "./scratchpad-link-modal";
import { ScratchpadSidebar, type ScratchpadPanel } from "./scratchpad-sidebar";
import { ScratchpadTableModal } from "./scratchpad-table-modal";
import { ScratchpadTableToolbar } from "./scratchpad-table-toolbar";
import { ScratchpadThemePicker } from "./scratchpad-theme-picker";
import { allThemeContentCss, defaultScratchpadThemeId, isScratchpadThemeId, scratchpadTheme, themeVariables, type ScratchpadThemeId } from "./scratchpad-themes";
import { ScratchpadToolButton } from "./scratchpad-tool-button";
import { ScratchpadTransformReview } from "./scratchpad-transform-review";
import { ScratchpadTransformsOverlay } from "./scratchpad-transforms-overlay";
import { useScratchpadEditor } from "./use-scratchpad-editor";
import { scratchpadViewKeys, useScratchpadNotes, type NotesBackend } from "./use-scratchpad-notes";
import { useTextTransforms } from "./use-text-transforms";
import type { ServiceSession } from "../dictation/dictation-service-client";

export interface ScratchpadWindowProps extends Partial<Pick<RootRecordingState, "status" | "scratchpadTarget" | "scratchpadDictation">> {
  settings?: Settings | null;
  isMaximized?: boolean;
  onMinimize?: () => void;
  onToggleMaximize?: () => void;
  onClose?: () => void;
  onDragStart?: () => void;
  isEmbedded?: boolean;
  /** The account the notes and transforms belong to (the page's hosted backend unless given). */
  backend?: NotesBackend & ServiceSession;
}

export const copiedMs = 1600;
const unsignedThemeKey = scratchpadViewKeys("").theme;

function readTheme(key: string): ScratchpadThemeId {
  try {
    const stored = window.localStorage.getItem(key);
    return isScratchpadThemeId(stored) ? stored : defaultScratchpadThemeId;
  } catch {
    return defaultScratchpadThemeId;
  }
}

const printableOrEditing = (event: KeyboardEvent) =>
  !event.ctrlKey && !event.altKey && !event.metaKey && (event.key.length === 1 || ["Backspace", "Enter", "Tab", "Delete"].includes(event.key));

export function ScratchpadWindow(props: ScratchpadWindowProps) {
  const { status = "idle", settings, scratchpadTarget = false, scratchpadDictation = null, isMaximized = false, onMinimize, onToggleMaximize, onClose, onDragStart, isEmbedded = false, backend } = props;
  const english = (settings?.appLanguage ?? getStoredLanguage()) === "en";
  const t = messagesForFlag(english);

  const store = useScratchpadNotes(settings, true, backend);
  const { activeNote, keys } = store;
  const searchRef = useRef<HTMLInputElement | null>(null);
  const themeButtonRef = useRef<HTMLButtonElement | null>(null);
  const themePickerRef = useRef<HTMLDivElement | null>(null);
  const transformsRef = useRef<HTMLDivElement | null>(null);

  const [themeId, setThemeId] = useState<ScratchpadThemeId>(() => readTheme(keys.theme));
  const [collapsed, setCollapsed] = useState(true);
  const [openPanel, setOpenPanel] = useState<ScratchpadPanel | null>("formatting");
  const [maximized, setMaximized] = useState(isMaximized);
  const [copied, setCopied] = useState(false);
  const [inlineError, setInlineError] = useState("");

  const theme = scratchpadTheme(themeId);
  const themeStyle = useMemo(() => themeVariables(theme) as CSSProperties, [theme]);

  // The theme belongs to the user: re-read it for a new user, and store every choice.
  useEffect(() => setThemeId(readTheme(keys.theme)), [keys.theme]);
  useEffect(() => {
    if (keys.theme === unsignedThemeKey) return;
    try {
      window.localStorage.setItem(keys.theme, themeId);
    } catch {
      // The chosen theme stays in effect for this page.
    }
  }, [keys.theme, themeId]);

  useEffect(() => setMaximized(isMaximized), [isMaximized]);
  useEffect(() => {
    if (!isInsideShell()) return undefined;
    let live = true;
    const read = () =>
      void import("../core/shell-window")
        .then((shell) => shell.isMaximized())
        .then((value) => live && setMaximized(value))
        .catch(() => {});
    read();
    window.addEventListener("resize", read);
    return () => {
      live = false;
      window.removeEventListener("resize", read);
    };
  }, []);

  const editor = useScratchpadEditor({
    activeNote,
    editorKey: store.editorKey,
    updateContent: store.updateContent,
    status,
    scratchpadTarget,
    scratchpadDictation,
    searchRef,
  });
  const { editorRef } = editor;

  // The editor fills the visible area, so that a press below the text lands in the note. Its
  // least height is kept in pixels: a percentage one makes the engine lay out every line of a
  // long note again at each keystroke.
  const scrollerRef = useRef<HTMLDivElement | null>(null);
  const editorShown = activeNote ? `${activeNote.id}:${store.editorKey}` : "";
  useLayoutEffect(() => {
    const scroller = scrollerRef.current;
    if (!scroller || typeof ResizeObserver === "undefined") return undefined;
    const fill = () => {
      const surface = editorRef.current;
      if (surface) surface.style.minHeight = `${scroller.clientHeight}px`;
    };
    fill();
    const observer = new ResizeObserver(fill);
    observer.observe(scroller);
    return () => observer.disconnect();
  }, [editorRef, editorShown]);

  const report = useCallback(
    (text: string) => {
      if (isEmbedded) toast.error(text);
      else setInlineError(text);
    },
    [isEmbedded],
  );
  const clearError = useCallback(() => setInlineError(""), []);

  const transforms = useTextTransforms({
    settings: { apiUrl: settings?.apiUrl ?? "", appLanguage: english ? "en" : "id" },
    activeNoteId: activeNote?.id,
    editorRef,
    pushUndoSnapshot: editor.pushUndoSnapshot,
    saveSurface: editor.onEditorInput,
    report,
    clearError,
    onResult: () => setOpenPanel((panel) => (panel === "transforms" ? null : panel)),
    onApplied: () => {
      if (isEmbedded) toast.success(t.actionToast.noteTransformed);
    },
    session: backend,
  });

  const togglePanel = (panel: ScratchpadPanel) => setOpenPanel((open) => (open === panel ? null : panel));
  const closeThemePicker = useCallback(() => setOpenPanel((open) => (open === "theme" ? null : open)), []);

  const createNote = () => {
    const note = store.createNote(() => editorRef.current?.focus());
    if (!note && isEmbedded) toast.error(t.actionToast.noteSaveFailed);
  };

  const minimize = () => (onMinimize ? onMinimize() : void NativeBridge.minimizeScratchpad());
  const close = () => (onClose ? onClose() : void NativeBridge.closeScratchpad());
  const toggleMaximize = () => {
    if (onToggleMaximize) onToggleMaximize();
    else {
      void NativeBridge.toggleMaximizeScratchpad();
      setMaximized((m) => !m);
    }
  };

  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), copiedMs);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    const surface = editorRef.current;
    const markdown = surface ? htmlToMarkdown(surface.innerHTML) : "";
    if (!markdown.trim()) return;
    try {
      await NativeBridge.copyText(markdown);
      setInlineError("");
      setCopied(true);
      if (isEmbedded) toast.success(t.actionToast.textCopied);
    } catch {
      if (isEmbedded) toast.error(t.actionToast.copyFailed);
      else setInlineError(t.ui_scratchpadwindow_could_not_copy_select_the_text_and as string);
    }
  };

  const confirmDelete = () => {
    if (store.confirmDelete()) {
      if (isEmbedded) toast.success(t.actionToast.noteDeleted);
    } else if (isEmbedded) toast.error(t.actionToast.noteDeleteFailed);
  };

  // Open popovers close on Escape; the theme picker also on a press outside it or on typing.
  const anyPopover = openPanel === "theme" || openPanel === "transforms" || editor.tableModalOpen || editor.linkModalOpen;
  const { setTableModalOpen, setLinkModalOpen } = editor;
  useEffect(() => {
    if (!anyPopover) return undefined;
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (themePickerRef.current?.contains(target) || themeButtonRef.current?.contains(target)) return;
      closeThemePicker();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        setOpenPanel((open) => (open === "theme" || open === "transforms" ? null : open));
        setTableModalOpen(false);
        setLinkModalOpen(false);
        return;
      }
      if (!printableOrEditing(event)) return;
      const focused = document.activeElement;
      if (focused && (focused === searchRef.current || transformsRef.current?.contains(focused))) return;
      closeThemePicker();
    };
    window.addEventListener("pointerdown", onPointer);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onPointer);
      window.removeEventListener("keydown", onKey);
    };
  }, [anyPopover, closeThemePicker, setTableModalOpen, setLinkModalOpen]);

  const expandToSearch = () => {
    setCollapsed(false);
    setTimeout(() => searchRef.current?.focus(), 40);
  };

  const toolbarShown = openPanel === "formatting" && !!activeNote;
  const popover =
    openPanel === "theme" ? (
      <ScratchpadThemePicker ref={themePickerRef} english={english} themeId={themeId} onSelect={setThemeId} />
    ) : openPanel === "transforms" ? (
      <ScratchpadTransformsOverlay
        ref={transformsRef}
        theme={theme}
        open
        english={english}
        instruction={transforms.instruction}
        onInstructionChange={transforms.setInstruction}
        transforming={transforms.transforming}
        onTransform={(mode) => void transforms.runTransform(mode)}
      />
    ) : null;

  return (
    <TooltipProvider delayDuration={tooltipDelayMs}>
      <div
        data-scratchpad-theme={themeId}
        style={themeStyle}
        className={mergeClasses(
          "flex h-full w-full flex-col overflow-hidden bg-[var(--sp-window-bg)] text-[var(--sp-header-text)]",
          !isEmbedded && "rounded-[14px] border border-[var(--sp-border)] shadow-[0_8px_30px_rgba(0,0,0,0.12)]",
        )}
      >
        <style>{allThemeContentCss}</style>
        <ScratchpadHeader
          english={english}
          notes={store.notes}
          openTabIds={store.openTabIds}
          activeNoteId={activeNote?.id}
          isMaximized={maximized}
          onSelectNote={store.selectNote}
          onCloseTab={store.closeTab}
          onNewNote={createNote}
          onMinimize={minimize}
          onToggleMaximize={toggleMaximize}
          onClose={close}
          onDragStart={onDragStart}
        />
        <div className="flex min-h-0 flex-1">
          <ScratchpadSidebar
            english={english}
            collapsed={collapsed}
            onToggleCollapsed={() => setCollapsed((c) => !c)}
            onExpandToSearch={expandToSearch}
            onNewNote={createNote}
            search={store.search}
            onSearchChange={store.setSearch}
            searchRef={searchRef}
            notes={store.filteredNotes}
            activeNoteId={activeNote?.id}
            onSelectNote={store.selectNote}
            onDeleteNote={store.setDeleteId}
            openPanel={openPanel}
            onTogglePanel={togglePanel}
            transforming={transforms.transforming}
            themeButtonRef={themeButtonRef}
          />
          <main className="relative flex min-w-0 flex-1 flex-col overflow-hidden rounded-tl-xl bg-[var(--sp-editor-bg)] text-[var(--sp-editor-text)]">
            {status === "recording" && (
              <div role="status" className="absolute right-3 top-3 z-10 animate-pulse rounded-full bg-red-600 px-2.5 py-1 text-[11px] font-semibold text-white">
                ● {t.listening as string}
              </div>
            )}
            {status === "processing" && (
              <div role="status" className="absolute right-3 top-3 z-10 flex items-center gap-1.5 rounded-full bg-neutral-900 px-2.5 py-1 text-[11px] font-semibold text-white">
                <Loader2 aria-hidden className="h-3 w-3 animate-spin" />
                {t.ui_scratchpadwindow_polishing as string}
              </div>
            )}
            {activeNote ? (
              <div ref={scrollerRef} className="min-h-0 flex-1 overflow-y-auto">
                <div
                  key={editorShown}
                  ref={editorRef}
                  role="textbox"
                  aria-multiline="true"
                  aria-label={t.ui_scratchpadwindow_scratchpad_note as string}
                  data-placeholder={t.ui_scratchpadwindow_start_typing_or_use_the_dictation_key as string}
                  contentEditable
                  suppressContentEditableWarning
                  spellCheck
                  className={mergeClasses("scratchpad-editor relative px-8 pt-6 text-[15px] leading-relaxed outline-none", toolbarShown ? "pb-32" : "pb-16")}
                  onInput={() => {
                    editor.onEditorInput();
                    closeThemePicker();
                  }}
                  onClick={(event) => {
                    editor.onEditorClick(event);
                    closeThemePicker();
                  }}
                  onKeyDown={editor.onEditorKeyDown}
                  onKeyUp={editor.onEditorKeyUp}
                  onPaste={editor.onEditorPaste}
                  onDrop={editor.onEditorDrop}
                />
              </div>
            ) : (
              <div className="flex flex-1 flex-col items-center justify-center gap-3 p-6 text-center">
                <p className="text-sm opacity-70">{t.ui_scratchpadview_no_notes_in_scratchpad_yet as string}</p>
                <button type="button" onClick={createNote} className="rounded-xl bg-neutral-950 px-4 py-2 text-sm font-semibold text-white hover:bg-neutral-800">
                  {t.ui_scratchpadview_create_new_note as string}
                </button>
              </div>
            )}
            {/* The note's own buttons sit above whichever panel is open at the bottom left. */}
            <div className="pointer-events-none absolute bottom-3 left-3 right-3 z-20 flex flex-col gap-2">
              {activeNote && (
                <div className="pointer-events-auto flex items-center gap-2 self-end">
                  <ScratchpadTableToolbar
                    english={english}
                    tableContext={editor.tableContext}
                    onAddRow={editor.handleAddTableRow}
                    onAddColumn={editor.handleAddTableColumn}
                    onDeleteRow={editor.handleDeleteTableRow}
                    onDeleteColumn={editor.handleDeleteTableColumn}
                    onDeleteTable={editor.handleDeleteTable}
                  />
                  <ScratchpadToolButton
                    label={t.ui_scratchpadsidebar_delete_note as string}
                    keepFocus={false}
                    className="h-9 w-9 rounded-full border border-[var(--sp-toolbar-border)] bg-[var(--sp-toolbar-bg)] text-red-600 shadow-[var(--sp-toolbar-shadow)]"
                    onClick={() => {
                      closeThemePicker();
                      store.setDeleteId(activeNote.id);
                    }}
                  >
                    <Trash2 aria-hidden className="h-4 w-4" />
                  </ScratchpadToolButton>
                  <button
                    type="button"
                    onClick={() => void copy()}
                    className={`flex h-9 items-center gap-1.5 rounded-full border border-[var(--sp-toolbar-border)] bg-[var(--sp-toolbar-bg)] px-3.5 text-xs font-semibold shadow-[var(--sp-toolbar-shadow)] ${
                      copied ? "text-green-600" : "text-[var(--sp-toolbar-text)]"
                    }`}
                  >
                    {copied ? <Check aria-hidden className="h-3.5 w-3.5" /> : <Copy aria-hidden className="h-3.5 w-3.5" />}
                    {copied ? (t.ui_onboardingflow_copied as string) : (t.copy as string)}
                  </button>
                </div>
              )}
              <div className="flex flex-col items-start gap-2 [&>*]:pointer-events-auto">
                <ScratchpadTableModal english={english} open={editor.tableModalOpen} onClose={() => setTableModalOpen(false)} onInsert={editor.handleInsertCustomTable} />
                <ScratchpadLinkModal english={english} open={editor.linkModalOpen} initial={editor.linkModalInitial} onClose={() => setLinkModalOpen(false)} onInsert={editor.handleInsertLink} />
                {popover}
                {toolbarShown && (
                  <ScratchpadFormattingToolbar english={english} activeFormats={editor.activeFormats} onUndo={editor.handleUndo} onRedo={editor.handleRedo} onFormat={editor.format} />
                )}
              </div>
            </div>
          </main>
        </div>
        <footer className="flex shrink-0 flex-col gap-1 bg-[var(--sp-window-bg)] px-3 py-1.5">
          {inlineError && (
            <div role="alert" className="flex items-center gap-2 text-xs text-red-600">
              <span className="min-w-0 flex-1">{inlineError}</span>
              <button type="button" aria-label={t.ui_scratchpadwindow_dismiss_error as string} onClick={clearError} className="rounded px-1 hover:bg-red-500/10">
                ×
              </button>
            </div>
          )}
          <SaveStatus state={store.saveState} english={english} onRetry={() => void store.refresh()} />
        </footer>
        <ScratchpadDeleteModal english={english} open={store.deleteId !== null} onCancel={() => store.setDeleteId(null)} onConfirm={confirmDelete} themeStyle={themeStyle} />
        <ScratchpadTransformReview
          english={english}
          result={transforms.pendingResult?.result ?? null}
          onCancel={transforms.discardResult}
          onApply={transforms.applyResult}
          themeStyle={themeStyle}
        />
      </div>
    </TooltipProvider>
  );
}
