// The note store of the scratchpad screens: notes kept local-first in the "scratchpad" collection,
// the per-user view state (active note, open tabs, theme) and the small text functions of a note.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { advancingUpdates, textFingerprint, type RemoteAdapter } from "../core/collections";
import { hostedBackend, type HostedBackend, type ScratchpadNoteRecord } from "../core/hosted-backend";
import { formatMessage, messagesForFlag } from "../core/messages";
import { onSessionEnd } from "../core/session-end";
import type { Settings } from "../core/settings";
import { userStorageKey } from "../core/storage-keys";
import { useCollection, type CollectionAccount, type SaveState } from "../core/use-collection";
import { bulletPattern, emptyNoteHtml, escapeHtml, htmlToMarkdown, isHtml, markdownToHtml, NoteSanitizer, pipeCells, sanitizeNoteHtml } from "./note-html";

export type ScratchpadNote = ScratchpadNoteRecord;

export type NotesBackend = CollectionAccount &
  Pick<HostedBackend, "fetchScratchpadNotes" | "upsertScratchpadNote" | "deleteScratchpadNote"> &
  Partial<Pick<HostedBackend, "tableMark">>;

export function scratchpadAdapterFor(backend: NotesBackend, english = false): RemoteAdapter<ScratchpadNote> {
  const adapter: RemoteAdapter<ScratchpadNote> = {
    fetch: (userId) => backend.fetchScratchpadNotes(userId),
    put: (userId, note) => backend.upsertScratchpadNote(userId, note),
    remove: (userId, id) => backend.deleteScratchpadNote(userId, id),
    fingerprint: (note) => textFingerprint(`${note.contentFormat ?? ""}\n${note.content ?? ""}`),
    conflictCopy: (local, cloud) => conflictCopy(local, cloud, english),
  };
  // A note read whole is up to megabytes: while the table's mark stays, it is not read again.
  if (!backend.tableMark) return adapter;
  adapter.mark = (userId) => (backend.tableMark as HostedBackend["tableMark"]).call(backend, userId, "scratchpad_notes", "updated_at");
  adapter.fetchSince = (userId, since) => backend.fetchScratchpadNotes(userId, since);
  return advancingUpdates(adapter);
}

export const scratchpadAdapter: RemoteAdapter<ScratchpadNote> = scratchpadAdapterFor(hostedBackend);

/**
 * Another device's version of a note this device is about to overwrite, as a note of its own:
 * its first line is the note's title with the conflict marker, then the other device's text.
 * Nothing when the two read the same.
 */
export function conflictCopy(local: ScratchpadNote, cloud: ScratchpadNote, english: boolean): ScratchpadNote | null {
  const theirs = normalizeNote(cloud, english).content;
  if (theirs === normalizeNote(local, english).content) return null;
  const template = messagesForFlag(english).conflictCopyTitle as string;
  const room = 36 - formatMessage(template, { title: "" }).length;
  const title = formatMessage(template, { title: noteTitle(theirs, untitledText(english)).slice(0, Math.max(0, room)).trim() });
  return {
    ...cloud,
    id: crypto.randomUUID(),
    title,
    content: `<div>${escapeHtml(title)}</div>${theirs}`,
    contentFormat: "html",
    updatedAt: Date.now(),
  };
}

export const untitledTitles = ["Tanpa Judul", "Untitled"] as const;
const untitledText = (english: boolean) => messagesForFlag(english).ui_constants_untitled as string;

export function newNote(id?: string, english = false): ScratchpadNote {
  const now = Date.now();
  return { id: id || crypto.randomUUID(), title: untitledText(english), content: emptyNoteHtml, contentFormat: "html", pinned: false, createdAt: now, updatedAt: now };
}

const markdownOf = (content: string) => (isHtml(content) ? htmlToMarkdown(content) : content);

function unwrapInline(line: string): string {
  return line
    .replace(/\*\*(.+?)\*\*/g, "$1")
    .replace(/\*([^*]+)\*/g, "$1")
    .replace(/__(.+?)__/g, "$1")
    .replace(/_([^_]+)_/g, "$1")
    .replace(/~~(.+?)~~/g, "$1")
    .replace(/`([^`]+)`/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1");
}

const isPipeRow = (line: string) => line.startsWith("|") && line.endsWith("|");

/** The first line that reads as a title, and its index; pipe rows (tables) do not. */
function titleLine(lines: readonly string[]): { title: string; index: number } | null {
  for (let index = 0; index < lines.length; index += 1) {
    let line = lines[index].trim();
    if (!line) continue;
    line = line
      .replace(/^#{1,6}\s+/, "")
      .replace(/^[-*+]\s+\[[ xX]\]\s+/, "")
      .replace(/^[-*+]\s+/, "")
      .replace(/^\d+\.\s+/, "")
      .replace(/^>\s+/, "");
    if (isPipeRow(line)) continue;
    line = unwrapInline(line).trim();
    if (line) return { title: line.slice(0, 36), index };
  }
  return null;
}

/** The note's HTML converted a beginning at a time, from this many characters, growing fourfold. */
const leadingPrefixChars = 4096;

/**
 * The markdown lines of a beginning of the note's HTML, converted a beginning at a time until
 * `enough` holds of them or the whole note is converted: what its first lines need of a long
 * note is its first few kilobytes. A line followed by another is whole: the cut did not fall inside it.
 */
function leadingLines(html: string, enough: (lines: string[]) => boolean): string[] {
  for (let size = leadingPrefixChars; ; size *= 4) {
    const whole = size >= html.length;
    const lines = htmlToMarkdown(whole ? html : html.slice(0, size)).split("\n");
    if (whole || enough(lines)) return lines;
  }
}

export function noteTitle(content: string, fallback = "Untitled"): string {
  if (!content) return fallback;
  if (!isHtml(content)) return titleLine(content.split("\n"))?.title ?? fallback;
  const lines = leadingLines(content, (lines) => {
    const found = titleLine(lines);
    return !!found && lines.slice(found.index + 1).some((line) => line.trim() !== "");
  });
  return titleLine(lines)?.title ?? fallback;
}

/** The first `count` lines of the note's markdown (all of them in a shorter note). */
export function leadingMarkdown(content: string, count: number): string {
  if (!content) return "";
  if (!isHtml(content)) return content.trim().split("\n", count).join("\n");
  return leadingLines(content, (lines) => lines.length > count).slice(0, count).join("\n");
}

export function notePreview(content: string): string {
  if (!content) return "";
  const lines = markdownOf(content)
    .split("\n")
    .map((raw) => {
      const line = raw.trim();
      if (isPipeRow(line)) {
        return line.includes("---") ? "" : pipeCells(line).filter(Boolean).join(" • ");
      }
      const checked = /^[-*+]\s+\[[xX]\]\s+(.*)$/.exec(line);
      if (checked) return `✓ ${checked[1]}`;
      const unchecked = /^[-*+]\s+\[ \]\s+(.*)$/.exec(line);
      if (unchecked) return `☐ ${unchecked[1]}`;
      const bullet = bulletPattern.exec(line);
      if (bullet) return `• ${bullet[1]}`;
      return unwrapInline(line.replace(/^#+\s*/, "").replace(/^>\s*/, ""));
    });
  return lines.filter((line) => line !== "").join("\n");
}

export function relativeTime(timestamp: number, english: boolean, now: number = Date.now()): string {
  const texts = messagesForFlag(english);
  const s = Math.max(0, Math.floor((now - timestamp) / 1000));
  if (s < 60) return texts.ui_constants_just_now as string;
  const m = Math.floor(s / 60);
  if (m < 60) return formatMessage(texts.minutesAgo as string, { count: m });
  const h = Math.floor(m / 60);
  if (h < 24) return formatMessage(texts.hoursAgo as string, { count: h });
  const d = Math.floor(h / 24);
  if (d === 1) return texts.ui_constants_yesterday as string;
  return formatMessage(texts.daysAgo as string, { count: d });
}

/** What a note was normalised from, and into. */
interface NormalizedFrom {
  content: string;
  contentFormat: ScratchpadNote["contentFormat"];
  title: string;
  english: boolean;
  normalized: { content: string; title: string };
}

const normalizedFrom = (note: ScratchpadNote, english: boolean, normalized: { content: string; title: string }): NormalizedFrom => ({
  content: note.content,
  contentFormat: note.contentFormat,
  title: note.title,
  english,
  normalized,
});

/**
 * Every note normalised, each one again only when it changed: a note read back from the store
 * is a new object each time, so what it was normalised from is kept by its id. A changed note
 * passes the sanitiser again only where it changed.
 */
function useNormalizedNotes(items: ScratchpadNote[], english: boolean) {
  const cache = useRef(new Map<string, NormalizedFrom>());
  const sanitizers = useRef(new Map<string, NoteSanitizer>());
  const sanitizerOf = useCallback((id: string) => {
    let sanitizer = sanitizers.current.get(id);
    if (!sanitizer) {
      sanitizer = new NoteSanitizer();
      sanitizers.current.set(id, sanitizer);
    }
    return sanitizer;
  }, []);
  const notes = useMemo(() => {
    const next = new Map<string, NormalizedFrom>();
    const list = items.map((note) => {
      const was = cache.current.get(note.id);
      const same =
        was && was.content === note.content && was.contentFormat === note.contentFormat && was.title === note.title && was.english === english;
      const sanitizer = sanitizerOf(note.id);
      const entry = same ? was : normalizedFrom(note, english, normalizeNote(note, english, (html) => sanitizer.sanitize(html)));
      next.set(note.id, entry);
      return { ...note, content: entry.normalized.content, contentFormat: "html" as const, title: entry.normalized.title };
    });
    cache.current = next;
    for (const id of sanitizers.current.keys()) if (!next.has(id)) sanitizers.current.delete(id);
    return list;
  }, [items, english, sanitizerOf]);
  return { notes, cache, sanitizerOf };
}

export function normalizeNote(note: ScratchpadNote, english: boolean, sanitize: (html: string) => string = sanitizeNoteHtml): ScratchpadNote {
  let content = note.content || emptyNoteHtml;
  if (note.contentFormat !== "html" && !isHtml(content)) content = markdownToHtml(content);
  const stored = note.title ?? "";
  const fallback = !stored || (untitledTitles as readonly string[]).includes(stored) ? untitledText(english) : stored;
  return { ...note, content: sanitize(content), contentFormat: "html", title: noteTitle(content, fallback) };
}

export interface ScratchpadViewKeys {
  active: string;
  tabs: string;
  theme: string;
}

export function scratchpadViewKeys(userId: string): ScratchpadViewKeys {
  return {
    active: userStorageKey(userId, "scratchpad:active"),
    tabs: userStorageKey(userId, "scratchpad:tabs"),
    theme: userStorageKey(userId, "scratchpad:theme"),
  };
}

function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function readTabs(key: string): string[] {
  try {
    const value: unknown = JSON.parse(readStored(key) ?? "");
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === "string") : [];
  } catch {
    return [];
  }
}

export interface ScratchpadNotesStore {
  notes: ScratchpadNote[];
  activeNoteId: string;
  activeNote: ScratchpadNote | undefined;
  openTabIds: string[];
  search: string;
  setSearch: (search: string) => void;
  filteredNotes: ScratchpadNote[];
  deleteId: string | null;
  setDeleteId: (id: string | null) => void;
  editorKey: number;
  createNote: (followUp?: () => void) => ScratchpadNote | undefined;
  selectNote: (id: string) => void;
  updateContent: (id: string, html: string) => void;
  togglePin: (id: string) => boolean;
  closeTab: (id: string, event?: { stopPropagation(): void }) => void;
  confirmDelete: () => boolean;
  saveState: SaveState;
  refresh: () => Promise<void>;
  keys: ScratchpadViewKeys;
}

/**
 * A note at least this long is written to the device once typing pauses rather than at every
 * keystroke: writing it costs tens of milliseconds (the whole note is serialised and stored).
 */
export const longNoteChars = 64 * 1024;
/** The pause after which a long note's typing is written, and the longest it waits while typing goes on. */
export const longNoteWriteDelayMs = 300;
export const longNoteWriteMaxDelayMs = 1000;
/** The store's own versions of the active note that a render may still show (see the reload detection). */
const ownContentsKept = 64;

/** The fields a content change sets; the rest of the note stays as stored when it is written. */
type ContentChange = Pick<ScratchpadNote, "id" | "content" | "contentFormat" | "title" | "updatedAt">;

/** A long note's change not yet written, and the write that takes it (the one of its user's collection). */
interface UnwrittenNote {
  change: ContentChange;
  write: (change: ContentChange) => boolean;
  since: number;
}

type NoteSettings = Partial<Pick<Settings, "appLanguage" | "privateCloudSync">> | null | undefined;

export function useScratchpadNotes(settings: NoteSettings, autoSelect: boolean, backend: NotesBackend = hostedBackend): ScratchpadNotesStore {
  const english = settings?.appLanguage === "en";
  const adapter = useMemo(() => scratchpadAdapterFor(backend, english), [backend, english]);
  const collection = useCollection<ScratchpadNote>("scratchpad", adapter, settings?.privateCloudSync !== false, backend);
  const { items, userId, put, update, remove } = collection;
  // A content change is written onto the note as stored when it is written: a long note's write
  // comes up to a second late, and a pin toggled meanwhile elsewhere (the dashboard) stays.
  const writeChange = useCallback((change: ContentChange) => update(change.id, (stored) => ({ ...stored, ...change })), [update]);

  // What was typed into a long note waits for its write (see `longNoteChars`) and shows over the
  // stored notes meanwhile. A keystroke renders the window again only when it changes the title:
  // the window shows nothing else of the note but the editor, which holds the text itself, and
  // a render per keystroke costs a long note's typing more than the rest of it.
  const unwrittenRef = useRef<UnwrittenNote | null>(null);
  const [unwrittenShown, setUnwrittenShown] = useState(0);
  const writeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const shown = useMemo(() => {
    const waiting = unwrittenRef.current?.change;
    return waiting ? items.map((item) => (item.id === waiting.id ? { ...item, ...waiting } : item)) : items;
    // The waiting change is read as it is whenever the stored notes change or it is to be shown.
  }, [items, unwrittenShown]);
  const writeUnwritten = useCallback(() => {
    if (writeTimer.current !== null) clearTimeout(writeTimer.current);
    writeTimer.current = null;
    const pending = unwrittenRef.current;
    if (!pending) return;
    unwrittenRef.current = null;
    pending.write(pending.change);
    setUnwrittenShown((n) => n + 1);
  }, []);

  const { notes, cache: normalized, sanitizerOf } = useNormalizedNotes(shown, english);
  const keys = useMemo(() => scratchpadViewKeys(userId ?? ""), [userId]);

  const [activeNoteId, setActiveNoteId] = useState<string>(() => readStored(keys.active) || notes[0]?.id || "");
  const [openTabIds, setOpenTabIds] = useState<string[]>(() => readTabs(keys.tabs));
  const [search, setSearch] = useState("");
  const [deleteId, setDeleteId] = useState<string | null>(null);
  const [editorKey, setEditorKey] = useState(0);
  const [storageError, setStorageError] = useState(false);

  const notesRef = useRef(notes);
  notesRef.current = notes;
  // The active note's content as this store last made it, and the versions it made before
  // (see the reload detection below).
  const lastKnown = useRef<{ id: string; content: string; own: string[] } | null>(null);

  // A store belongs to one user: a new user starts from that user's own view state.
  const viewUser = useRef(userId);
  useEffect(() => {
    if (viewUser.current !== userId) {
      viewUser.current = userId;
      setActiveNoteId(readStored(keys.active) || notesRef.current[0]?.id || "");
      setOpenTabIds(readTabs(keys.tabs));
      setSearch("");
      setDeleteId(null);
      setStorageError(false);
      lastKnown.current = null;
    }
    if (!userId) return;
    try {
      window.localStorage.removeItem(userStorageKey(userId, "scratchpad:revisions"));
    } catch {
      // Nothing depends on the legacy value being gone.
    }
  }, [userId, keys]);

  const writeView = useCallback(
    (key: string, value: string) => {
      if (!userId || backend.getCurrentUser()?.id !== userId) return;
      try {
        window.localStorage.setItem(key, value);
        setStorageError(false);
      } catch {
        setStorageError(true);
      }
    },
    [userId, backend],
  );

  const selectNote = useCallback(
    (id: string) => {
      writeUnwritten();
      setActiveNoteId(id);
      setOpenTabIds((tabs) => (tabs.includes(id) ? tabs : [...tabs, id]));
      writeView(keys.active, id);
      setEditorKey((k) => k + 1);
    },
    [writeView, keys, writeUnwritten],
  );

  const activeNote = useMemo(() => notes.find((n) => n.id === activeNoteId) ?? notes[0], [notes, activeNoteId]);
  const activeRef = useRef(activeNote);
  activeRef.current = activeNote;

  const createNote = useCallback(
    (followUp?: () => void) => {
      writeUnwritten();
      const note = newNote(undefined, english);
      if (!put(note)) return undefined;
      selectNote(note.id);
      if (followUp) setTimeout(followUp, 40);
      return note;
    },
    [english, put, selectNote, writeUnwritten],
  );

  const updateContent = useCallback(
    (id: string, html: string) => {
      const note = notesRef.current.find((n) => n.id === id);
      if (!note) return;
      const content = html || emptyNoteHtml;
      const changed: ContentChange = { id, content, contentFormat: "html", title: noteTitle(content, untitledText(english)), updatedAt: Date.now() };
      // Normalised here once: the note read back from the store then needs no second pass.
      const clean = { content: sanitizerOf(id).sanitize(content), title: changed.title };
      normalized.current.set(id, normalizedFrom({ ...note, ...changed }, english, clean));
      if (activeRef.current?.id === id) {
        const known = lastKnown.current;
        const own = known && known.id === id ? known.own : [];
        own.push(clean.content);
        if (own.length > ownContentsKept) own.shift();
        lastKnown.current = { id, content: clean.content, own };
      }
      const waiting = unwrittenRef.current;
      if (content.length < longNoteChars || (waiting && waiting.change.id !== id)) writeUnwritten();
      if (content.length < longNoteChars) {
        writeChange(changed);
        return;
      }
      const now = Date.now();
      const since = unwrittenRef.current?.since ?? now;
      unwrittenRef.current = { change: changed, write: writeChange, since };
      if (note.title !== changed.title) setUnwrittenShown((n) => n + 1);
      if (writeTimer.current !== null) clearTimeout(writeTimer.current);
      writeTimer.current = setTimeout(writeUnwritten, Math.max(0, Math.min(longNoteWriteDelayMs, since + longNoteWriteMaxDelayMs - now)));
    },
    [english, writeChange, normalized, sanitizerOf, writeUnwritten],
  );

  // Nothing typed is lost: a write still waiting goes out when the page is hidden or left, when
  // the session ends (the shell quits without the page being left), and before the store is
  // taken down (a layout effect's cleanup runs before the collection stops).
  useEffect(() => onSessionEnd(writeUnwritten), [writeUnwritten]);
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === "hidden") writeUnwritten();
    };
    window.addEventListener("pagehide", writeUnwritten);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("pagehide", writeUnwritten);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [writeUnwritten]);
  useLayoutEffect(() => writeUnwritten, [writeUnwritten]);

  const togglePin = useCallback(
    (id: string) => {
      writeUnwritten();
      if (!notesRef.current.some((n) => n.id === id)) return false;
      return update(id, (stored) => ({ ...stored, pinned: !stored.pinned, updatedAt: Date.now() }));
    },
    [update, writeUnwritten],
  );

  const confirmDelete = useCallback(() => {
    writeUnwritten();
    if (!deleteId || !remove(deleteId)) return false;
    setOpenTabIds((tabs) => tabs.filter((t) => t !== deleteId));
    setDeleteId(null);
    return true;
  }, [deleteId, remove, writeUnwritten]);

  const closeTab = useCallback(
    (id: string, event?: { stopPropagation(): void }) => {
      event?.stopPropagation();
      const remaining = openTabIds.filter((t) => t !== id);
      setOpenTabIds(remaining);
      if (id === activeNoteId) {
        selectNote(remaining[remaining.length - 1] ?? notesRef.current.find((n) => n.id !== id)?.id ?? id);
      }
    },
    [openTabIds, activeNoteId, selectNote],
  );

  // Each note's searched text, made again only when the note changed: a letter typed into the
  // search box would otherwise convert every note, a long one taking a tenth of a second.
  const searched = useRef(new Map<string, { title: string; content: string; text: string }>());
  const filteredNotes = useMemo(() => {
    const query = search.trim().toLowerCase();
    if (!query) return notes;
    const next = new Map<string, { title: string; content: string; text: string }>();
    const found = notes.filter((n) => {
      let entry = searched.current.get(n.id);
      if (!entry || entry.title !== n.title || entry.content !== n.content) entry = { title: n.title, content: n.content, text: `${n.title} ${notePreview(n.content)}`.toLowerCase() };
      next.set(n.id, entry);
      return entry.text.includes(query);
    });
    searched.current = next;
    return found;
  }, [notes, search]);

  useEffect(() => {
    if (!autoSelect) return;
    if (notes.some((n) => n.id === activeNoteId)) {
      setOpenTabIds((tabs) => (tabs.includes(activeNoteId) ? tabs : [...tabs, activeNoteId]));
    } else if (notes.length) {
      selectNote(notes[0].id);
    }
  }, [autoSelect, notes, activeNoteId, selectNote]);

  useEffect(() => {
    writeView(keys.tabs, JSON.stringify(openTabIds));
  }, [openTabIds, keys, writeView]);

  // Another window chose a note (a card in the dashboard): follow it.
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === keys.active && event.newValue) selectNote(event.newValue);
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [keys, selectNote]);

  // Content that changed elsewhere (another window, synchronisation) reloads the editor; the
  // editor's own saves were recorded beforehand and do not. A render can show one of the
  // store's own earlier versions (its write lands while the next keystroke is recorded); that
  // is no change from elsewhere, and reloading then would take the last keystroke back.
  useEffect(() => {
    if (!activeNote) {
      lastKnown.current = null;
      return;
    }
    const known = lastKnown.current;
    const same = !!known && known.id === activeNote.id;
    if (same && known.content !== activeNote.content && known.own.includes(activeNote.content)) return;
    if (same && known.content !== activeNote.content) setEditorKey((k) => k + 1);
    // The version shown stays known as the store's own: its write may still show once more.
    lastKnown.current = { id: activeNote.id, content: activeNote.content, own: [activeNote.content] };
  }, [activeNote]);

  return {
    notes,
    activeNoteId,
    activeNote,
    openTabIds,
    search,
    setSearch,
    filteredNotes,
    deleteId,
    setDeleteId,
    editorKey,
    createNote,
    selectNote,
    updateContent,
    togglePin,
    closeTab,
    confirmDelete,
    saveState: storageError ? "storage-error" : collection.saveState,
    refresh: collection.refresh,
    keys,
  };
}
