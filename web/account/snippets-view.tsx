// The dashboard's snippets view: the signed-in user's spoken triggers and the texts they expand
// to, kept in the local-first "snippets" collection.
import { ArrowDownAZ, Check, Clock, Copy, Pencil, Plus, RefreshCw, Search, Trash2, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type FormEvent, type ReactElement } from "react";
import { toast } from "sonner";
import { snippetsAdapter, userStorageKey } from "../core/collections";
import type { Snippet } from "../core/hosted-backend";
import { messagesForFlag, type Messages } from "../core/messages";
import { NativeBridge } from "../core/native-bridge";
import type { Settings } from "../core/settings";
import { maxSnippetContent, maxTermLength, normalizeText, textKey } from "../core/shortcut";
import { Button } from "../core/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../core/ui/dialog";
import { Input, Textarea } from "../core/ui/input";
import { Tooltip, TooltipContent, TooltipTrigger } from "../core/ui/tooltip";
import { ConfirmDialog, SaveStatus } from "../core/collection-ui";
import { useCollection, type CollectionAccount } from "../core/use-collection";
import { expandSnippets } from "../dictation/snippet-expansion";

export interface SnippetsViewProps {
  settings: Settings;
  /** The sign-in the collection follows; the hosted backend's by default (tests give their own). */
  account?: CollectionAccount;
}

export type SnippetSort = "newest" | "alphabetical";

export const snippetCopiedMs = 2_000;
export const previewMaxLength = 1_000;
export const heroDismissedName = "snippets:hero-dismissed";

/** The snippets shown: the search applied to trigger and content, then the chosen order. */
export function shownSnippets(snippets: readonly Snippet[], search: string, sort: SnippetSort): Snippet[] {
  const needle = search.toLowerCase();
  const kept = search.trim() === "" ? [...snippets] : snippets.filter((s) => s.trigger.toLowerCase().includes(needle) || s.content.toLowerCase().includes(needle));
  if (sort === "alphabetical") return kept.sort((a, b) => a.trigger.localeCompare(b.trigger));
  return kept.sort((a, b) => b.createdAt - a.createdAt);
}

/** The ids of stored snippets whose trigger key another stored snippet shares. */
export function duplicateSnippetIds(snippets: readonly Snippet[]): Set<string> {
  const byKey = new Map<string, string[]>();
  for (const snippet of snippets) {
    const key = textKey(snippet.trigger);
    byKey.set(key, [...(byKey.get(key) ?? []), snippet.id]);
  }
  return new Set([...byKey.values()].filter((ids) => ids.length > 1).flat());
}

export type SnippetDraftResult = { ok: true; snippet: Snippet } | { ok: false; error: string | null };

/** Checks the editor's texts and builds the snippet to store; `error` null means "do nothing". */
export function buildSnippet(
  trigger: string,
  content: string,
  editing: Snippet | null,
  stored: readonly Snippet[],
  texts: Messages,
  now: number = Date.now(),
): SnippetDraftResult {
  if (trigger.trim() === "" || content.trim() === "") return { ok: false, error: null };
  const normalized = normalizeText(trigger);
  const body = content.trim();
  if (normalized.length > maxTermLength || body.length > maxSnippetContent) {
    return { ok: false, error: texts.ui_snippetsview_use_up_to_64_characters_for_the as string };
  }
  const key = textKey(normalized);
  if (stored.some((s) => s.id !== editing?.id && textKey(s.trigger) === key)) {
    return { ok: false, error: texts.ui_snippetsview_this_trigger_is_already_used_choose_a as string };
  }
  return {
    ok: true,
    snippet: {
      id: editing?.id ?? crypto.randomUUID(),
      trigger: normalized,
      content: body,
      category: "personal",
      createdAt: editing?.createdAt ?? now,
      updatedAt: now,
    },
  };
}

function readHeroDismissed(userId: string | null): boolean {
  if (!userId) return false;
  try {
    return window.localStorage.getItem(userStorageKey(userId, heroDismissedName)) === "true";
  } catch {
    return false;
  }
}

function TipButton({ tip, label, onClick, children, className }: { tip: string; label?: string; onClick: () => void; children: ReactElement; className?: string }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button type="button" variant="ghost" size="iconSm" aria-label={label ?? tip} onClick={onClick} className={className}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent>{tip}</TooltipContent>
    </Tooltip>
  );
}

function SnippetsArt() {
  return (
    <svg viewBox="0 0 220 142" aria-hidden="true" focusable="false" className="h-[110px] w-[170px] shrink-0">
      <rect x="8" y="30" width="82" height="56" rx="18" fill="#0a0a0a" />
      <path d="M30 86 l-6 16 18-16z" fill="#0a0a0a" />
      {[0, 1, 2, 3, 4, 5].map((i) => (
        <rect key={i} x={26 + i * 8} y={58 - [6, 12, 18, 10, 14, 6][i]} width="4" height={[12, 24, 36, 20, 28, 12][i]} rx="2" fill="#38bdf8" />
      ))}
      <path d="M98 58 h24" stroke="#a3a3a3" strokeWidth="3" strokeLinecap="round" />
      <path d="M116 50 l8 8 -8 8" fill="none" stroke="#a3a3a3" strokeWidth="3" strokeLinecap="round" strokeLinejoin="round" />
      <rect x="132" y="14" width="80" height="110" rx="10" fill="#ffffff" stroke="#e5e5e5" strokeWidth="2" />
      {[30, 44, 58, 72, 86, 100].map((y, i) => (
        <rect key={y} x="144" y={y} width={[56, 48, 56, 40, 52, 30][i]} height="5" rx="2.5" fill="#d4d4d4" />
      ))}
      <path d="M120 18 l3 7 7 3 -7 3 -3 7 -3 -7 -7 -3 7 -3z" fill="#f59e0b" />
      <path d="M200 124 l2 5 5 2 -5 2 -2 5 -2 -5 -5 -2 5 -2z" fill="#38bdf8" />
    </svg>
  );
}

export function SnippetsView({ settings, account }: SnippetsViewProps) {
  const english = settings.appLanguage === "en";
  const texts = messagesForFlag(english);
  const syncOn = settings.snippetsCloudSync !== false;
  const collection = useCollection<Snippet>("snippets", snippetsAdapter, syncOn, account);
  const { items, saveState, refresh, userId, put, remove } = collection;

  const [search, setSearch] = useState("");
  const [searchOpen, setSearchOpen] = useState(false);
  const [sort, setSort] = useState<SnippetSort>("newest");
  const [heroShown, setHeroShown] = useState(() => !readHeroDismissed(userId));
  const [editorOpen, setEditorOpen] = useState(false);
  const [editing, setEditing] = useState<Snippet | null>(null);
  const [trigger, setTrigger] = useState("");
  const [content, setContent] = useState("");
  const [editorError, setEditorError] = useState("");
  const [pendingDelete, setPendingDelete] = useState<Snippet | null>(null);
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const [preview, setPreview] = useState("");
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const searchField = useRef<HTMLInputElement>(null);

  useEffect(() => () => {
    if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
  }, []);
  useEffect(() => {
    if (searchOpen) searchField.current?.focus();
  }, [searchOpen]);

  const shown = useMemo(() => shownSnippets(items, search, sort), [items, search, sort]);
  const duplicates = useMemo(() => duplicateSnippetIds(items), [items]);
  const expanded = useMemo(() => (preview === "" ? "" : expandSnippets(preview, items).text), [preview, items]);
  const dateFormat = useMemo(() => new Intl.DateTimeFormat(texts.numberLocale as string, { day: "numeric", month: "short", year: "numeric" }), [texts]);

  const openEditor = (snippet: Snippet | null) => {
    setEditing(snippet);
    setTrigger(snippet?.trigger ?? "");
    setContent(snippet?.content ?? "");
    setEditorError("");
    setEditorOpen(true);
  };
  const closeEditor = () => {
    setEditorOpen(false);
    setEditing(null);
    setTrigger("");
    setContent("");
  };

  const save = (event: FormEvent) => {
    event.preventDefault();
    const result = buildSnippet(trigger, content, editing, items, texts);
    if (!result.ok) {
      if (result.error !== null) setEditorError(result.error);
      return;
    }
    if (!put(result.snippet)) {
      toast.error(texts.actionToast.snippetSaveFailed);
      return;
    }
    toast.success(editing ? texts.actionToast.snippetUpdated : texts.actionToast.snippetAdded);
    closeEditor();
  };

  const confirmDelete = () => {
    if (!pendingDelete || !remove(pendingDelete.id)) {
      toast.error(texts.actionToast.snippetDeleteFailed);
      throw new Error(texts.actionToast.snippetDeleteFailed);
    }
    toast.success(texts.actionToast.snippetDeleted);
  };

  const copy = async (snippet: Snippet) => {
    try {
      await NativeBridge.copyText(snippet.content);
    } catch {
      toast.error(texts.ui_snippetsview_could_not_copy_select_and_copy_the as string);
      return;
    }
    setCopiedId(snippet.id);
    if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => {
      copiedTimer.current = null;
      setCopiedId(null);
    }, snippetCopiedMs);
    toast.success(texts.actionToast.textCopied);
  };

  const dismissHero = () => {
    setHeroShown(false);
    if (!userId) return;
    try {
      window.localStorage.setItem(userStorageKey(userId, heroDismissedName), "true");
    } catch (error) {
      console.warn("[Snippets] could not store the dismissed banner:", error);
    }
  };

  const submitDisabled = trigger.trim() === "" || content.trim() === "";

  return (
    <section data-view="snippets" className="mx-auto flex w-full max-w-5xl flex-col gap-4 p-6">
      {(saveState === "error" || saveState === "storage-error") && <SaveStatus state={saveState} english={english} onRetry={() => void refresh()} />}

      <header className="flex items-center justify-between gap-3">
        <h1 className="text-xl font-semibold text-neutral-950">{texts.nav_snippets}</h1>
        <Button type="button" onClick={() => openEditor(null)}>
          <Plus aria-hidden className="h-4 w-4" />
          {texts.ui_snippetsview_add_snippet as string}
        </Button>
      </header>

      <div className="flex items-center justify-end gap-1">
        {searchOpen ? (
          <div className="flex items-center gap-1">
            <Input
              ref={searchField}
              type="search"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
              placeholder={texts.ui_snippetsview_search_snippets as string}
              aria-label={texts.ui_snippetsview_search_snippets_2 as string}
              className="h-8 w-56 [&::-webkit-search-cancel-button]:appearance-none"
            />
            <TipButton
              tip={texts.ui_dictationfeedview_close_search}
              onClick={() => {
                setSearchOpen(false);
                setSearch("");
              }}
            >
              <X aria-hidden className="h-4 w-4" />
            </TipButton>
          </div>
        ) : (
          <TipButton tip={texts.ui_snippetsview_search_snippets_2 as string} onClick={() => setSearchOpen(true)}>
            <Search aria-hidden className="h-4 w-4" />
          </TipButton>
        )}
        <TipButton
          tip={(sort === "newest" ? texts.ui_snippetsview_sort_a_z : texts.ui_snippetsview_sort_by_newest) as string}
          onClick={() => setSort((current) => (current === "newest" ? "alphabetical" : "newest"))}
        >
          {sort === "newest" ? <ArrowDownAZ aria-hidden className="h-4 w-4" /> : <Clock aria-hidden className="h-4 w-4" />}
        </TipButton>
        {syncOn && (
          <TipButton tip={texts.ui_snippetsview_sync_with_cloud as string} onClick={() => void refresh()}>
            <RefreshCw aria-hidden data-spinning={saveState === "syncing"} className={`h-4 w-4 ${saveState === "syncing" ? "animate-spin" : ""}`} />
          </TipButton>
        )}
      </div>

      {heroShown && (
        <div data-testid="snippets-banner" className="relative flex items-center gap-5 rounded-2xl border border-neutral-200 bg-neutral-50 p-5">
          <div className="min-w-0 flex-1">
            <h2 className="text-base font-semibold text-neutral-950">{texts.ui_snippetsview_say_less_type_more as string}</h2>
            <p className="mt-1 text-sm text-neutral-600">
              {texts.snippetsIntroBeforeFirst as string}
              <em className="underline">{texts.snippetsIntroFirstExample as string}</em>
              {texts.snippetsIntroBetween as string}
              <em className="underline">{texts.snippetsIntroSecondExample as string}</em>
              {texts.snippetsIntroAfterSecond as string}
            </p>
          </div>
          <SnippetsArt />
          <TipButton tip={texts.ui_snippetsview_dismiss_banner as string} onClick={dismissHero} className="absolute right-2 top-2">
            <X aria-hidden className="h-4 w-4" />
          </TipButton>
        </div>
      )}

      {duplicates.size > 0 && (
        <p role="alert" className="rounded-xl border border-amber-300 bg-amber-50 px-3 py-2 text-xs text-amber-800">
          {texts.ui_snippetsview_duplicate_triggers_are_disabled_edit_or_delete as string}
        </p>
      )}

      <div className="rounded-2xl border border-neutral-200 bg-white p-4">
        <label htmlFor="snippet-preview" className="text-sm font-semibold text-neutral-900">
          {texts.ui_snippetsview_try_a_phrase as string}
        </label>
        <p className="mt-0.5 text-xs text-neutral-500">{texts.ui_snippetsview_whole_phrases_match_regardless_of_case_longer as string}</p>
        <Input
          id="snippet-preview"
          className="mt-2"
          maxLength={previewMaxLength}
          value={preview}
          onChange={(event) => setPreview(event.target.value)}
          placeholder={texts.ui_snippetsview_type_what_you_would_say as string}
        />
        {preview !== "" && (
          <output aria-label={texts.ui_snippetsview_expansion_preview as string} className="mt-2 block whitespace-pre-wrap rounded-xl bg-neutral-50 px-3 py-2 text-sm text-neutral-800">
            {expanded}
          </output>
        )}
      </div>

      {shown.length === 0 ? (
        <div className="flex flex-col items-center gap-3 rounded-2xl border border-dashed border-neutral-300 p-8 text-sm text-neutral-500">
          <p>{texts.ui_snippetsview_no_matching_snippets_yet as string}</p>
          <Button type="button" variant="outline" onClick={() => openEditor(null)}>
            {texts.ui_snippetsview_add_new_snippet as string}
          </Button>
        </div>
      ) : (
        <ul className="grid grid-cols-1 gap-3 lg:grid-cols-2">
          {shown.map((snippet) => {
            const copied = copiedId === snippet.id;
            return (
              <li key={snippet.id} data-snippet-id={snippet.id} className="flex flex-col gap-2 rounded-2xl border border-neutral-200 bg-white p-4">
                <span className="max-w-full truncate self-start rounded-md bg-neutral-100 px-2 py-0.5 font-mono text-xs text-neutral-900">"{snippet.trigger}"</span>
                <p className="line-clamp-3 select-text whitespace-pre-wrap text-sm text-neutral-700">{snippet.content}</p>
                <div className="mt-auto flex items-center justify-between gap-2">
                  <time dateTime={new Date(snippet.createdAt).toISOString()} className="text-[11px] text-neutral-400">
                    {dateFormat.format(snippet.createdAt)}
                  </time>
                  <div className="flex items-center gap-1">
                    <TipButton
                      tip={(copied ? texts.ui_floatingpill_copied : texts.ui_snippetsview_copy_content) as string}
                      label={`${texts.copy} ${snippet.trigger}`}
                      onClick={() => void copy(snippet)}
                    >
                      {copied ? <Check aria-hidden data-copied="true" className="h-4 w-4 text-green-600" /> : <Copy aria-hidden className="h-4 w-4" />}
                    </TipButton>
                    <TipButton tip={texts.ui_snippetsview_edit_snippet as string} label={`${texts.ui_generaltab_edit as string} ${snippet.trigger}`} onClick={() => openEditor(snippet)}>
                      <Pencil aria-hidden className="h-4 w-4" />
                    </TipButton>
                    <TipButton tip={texts.ui_snippetsview_delete_snippet as string} label={`${texts.delete} ${snippet.trigger}`} onClick={() => setPendingDelete(snippet)}>
                      <Trash2 aria-hidden className="h-4 w-4" />
                    </TipButton>
                  </div>
                </div>
              </li>
            );
          })}
        </ul>
      )}

      <ConfirmDialog
        isOpen={pendingDelete !== null}
        title={texts.ui_snippetsview_delete_snippet_2 as string}
        description={texts.ui_snippetsview_this_trigger_will_stop_expanding_the_deletion as string}
        confirmLabel={texts.delete}
        cancelLabel={texts.dict_modal_cancel}
        closeLabel={texts.ui_authmodal_close}
        onClose={() => setPendingDelete(null)}
        onConfirm={confirmDelete}
      />

      <Dialog open={editorOpen} onOpenChange={(open) => !open && closeEditor()}>
        <DialogContent
          className="w-[min(92vw,520px)] rounded-2xl bg-white p-5 shadow-xl"
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            document.getElementById("snippet-trigger")?.focus();
          }}
        >
          <form onSubmit={save} className="flex flex-col gap-3">
            <div className="flex items-start justify-between gap-3">
              <DialogTitle>{(editing ? texts.ui_snippetsview_edit_snippet_2 : texts.ui_snippetsview_add_new_snippet) as string}</DialogTitle>
              <TipButton tip={texts.ui_authmodal_close} onClick={closeEditor}>
                <X aria-hidden className="h-4 w-4" />
              </TipButton>
            </div>
            <DialogDescription className="sr-only">{texts.ui_snippetsview_whole_phrases_match_regardless_of_case_longer as string}</DialogDescription>
            {editorError !== "" && (
              <p role="alert" className="rounded-xl bg-red-50 px-3 py-2 text-xs text-red-700">
                {editorError}
              </p>
            )}
            <label htmlFor="snippet-trigger" className="text-xs font-semibold text-neutral-700">
              {texts.ui_snippetsview_voice_trigger_short_phrase as string}
            </label>
            <Input
              id="snippet-trigger"
              maxLength={maxTermLength}
              value={trigger}
              onChange={(event) => setTrigger(event.target.value)}
              placeholder={texts.ui_snippetsview_example_my_email_address_proposal_introduction as string}
            />
            <label htmlFor="snippet-content" className="text-xs font-semibold text-neutral-700">
              {texts.ui_snippetsview_expanded_text_full_output as string}
            </label>
            <Textarea
              id="snippet-content"
              rows={4}
              maxLength={maxSnippetContent}
              value={content}
              onChange={(event) => setContent(event.target.value)}
              placeholder={texts.ui_snippetsview_enter_the_full_text_to_paste_when as string}
            />
            <div className="mt-2 flex justify-end gap-2">
              <Button type="button" variant="outline" onClick={closeEditor}>
                {texts.dict_modal_cancel}
              </Button>
              <Button type="submit" disabled={submitDisabled}>
                {(editing ? texts.dict_modal_save : texts.ui_snippetsview_add_snippet) as string}
              </Button>
            </div>
          </form>
        </DialogContent>
      </Dialog>
    </section>
  );
}
