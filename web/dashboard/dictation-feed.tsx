// The dashboard's default view: a greeting, the recording error, the searchable list of past
// dictations with play, copy and delete, and three all-time figures.
import { Check, Copy, Pause, Play, Trash2, Volume2 } from "lucide-react";
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { audioCache } from "../core/audio-storage";
import { hostedBackend } from "../core/hosted-backend";
import type { HistoryItem } from "../core/history";
import { languageName } from "../core/languages";
import { messagesForLanguage, type Messages } from "../core/messages";
import { NativeBridge } from "../core/native-bridge";
import type { Settings } from "../core/settings";
import { SkivCard } from "../core/ui/card";
import { ApiError, fetchCloudAudio } from "../dictation/dictation-service-client";
import { displayName } from "./display-name";
import type { HistoryStats } from "./history-stats";
import { SearchToggle } from "./search-toggle";
import { TooltipButton } from "./tooltip-button";

export { historyStats, type HistoryStats, type StatsRange } from "./history-stats";

export const copiedMarkMs = 1_800;

export interface DictationFeedProps {
  history: readonly HistoryItem[];
  stats: HistoryStats;
  settings: Settings;
  errorMessage: string;
  onDeleteHistoryItem: (id: string) => Promise<boolean>;
  /** When the signed-in account was made (epoch ms); read from the sign-in when not given. */
  accountCreatedAt?: number;
}

/**
 * Whether the greeting welcomes a new account: one made while this page was open (a sign-up
 * here, whose onboarding may have left a practice dictation), or one that has dictated nothing.
 */
export function greetsNewAccount(history: readonly unknown[], accountCreatedAt: number, pageOpenedAt: number = performance.timeOrigin): boolean {
  return history.length === 0 || (Number.isFinite(accountCreatedAt) && accountCreatedAt >= pageOpenedAt);
}

function signedInAccountCreatedAt(): number {
  const created = hostedBackend.getCurrentUser()?.created_at;
  return typeof created === "string" ? Date.parse(created) : Number.NaN;
}

/** 999 stays 999; from 1,000 on thousands with one decimal and "k". */
export function compactCount(value: number): string {
  return value < 1000 ? String(value) : `${(value / 1000).toFixed(1)}k`;
}

/** The local time of day on the 24-hour clock: 9:05, 14:30, 0:07. */
export function timeOfDay(timestamp: number): string {
  const date = new Date(timestamp);
  return `${date.getHours()}:${String(date.getMinutes()).padStart(2, "0")}`;
}

/** The entries whose clean or raw text holds the search text, ignoring letter case. */
export function filterHistory(history: readonly HistoryItem[], search: string): readonly HistoryItem[] {
  if (search.trim() === "") return history;
  const needle = search.toLowerCase();
  return history.filter(
    (item) => String(item.cleanText ?? "").toLowerCase().includes(needle) || (typeof item.rawText === "string" && item.rawText.toLowerCase().includes(needle)),
  );
}

/** The language the text of an entry without a recording is spoken in. */
export function speechLanguage(item: Pick<HistoryItem, "detectedLanguage">, texts: Messages): string {
  if (item.detectedLanguage === "jw") return "jv";
  return item.detectedLanguage || String(texts.numberLocale);
}

/** A failure the service or the sign-in reported, worded for the user; not a lost connection. */
function isServiceAnswer(error: unknown): error is ApiError {
  return error instanceof ApiError && error.message !== "" && error.code !== "TIMEOUT" && error.code !== "NETWORK_ERROR";
}

// A change of the recording status re-renders the dashboard; the feed, up to 100 entries, only
// when what it shows changes.
export const DictationFeed = memo(function DictationFeed({ history, stats, settings, errorMessage, onDeleteHistoryItem, accountCreatedAt }: DictationFeedProps) {
  const texts = messagesForLanguage(settings.appLanguage);
  const [search, setSearch] = useState("");
  const [playingId, setPlayingId] = useState<string | null>(null);
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;

  useEffect(
    () => () => {
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    },
    [],
  );

  const listed = useMemo(() => filterHistory(history, search), [history, search]);
  const name = displayName(settings, ["firstName", "userName", "email"], texts.ui_dashboardlayout_user);

  const play = async (item: HistoryItem) => {
    try {
      const result = await audioCache.togglePlayAudio(
        item.id,
        item.hasAudio ? null : item.cleanText,
        () => setPlayingId(null),
        speechLanguage(item, texts),
        item.audioStorage === "r2" ? () => fetchCloudAudio(settingsRef.current, item.id) : null,
      );
      setPlayingId(result.playingId);
    } catch (error) {
      setPlayingId(null);
      console.error("[Playback] Could not play audio:", error);
      toast.error(isServiceAnswer(error) ? error.message : texts.ui_dictationfeedview_could_not_play_audio);
    }
  };

  const copy = async (item: HistoryItem) => {
    setCopiedId(null);
    try {
      await NativeBridge.copyText(item.cleanText ?? "");
    } catch {
      toast.error(texts.ui_dictationfeedview_could_not_copy_text);
      return;
    }
    setCopiedId(item.id);
    if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => {
      copiedTimer.current = null;
      setCopiedId((current) => (current === item.id ? null : current));
    }, copiedMarkMs);
    toast.success(texts.actionToast.textCopied);
  };

  const remove = async (item: HistoryItem) => {
    let deleted = false;
    try {
      deleted = (await onDeleteHistoryItem(item.id)) === true;
    } catch {
      deleted = false;
    }
    if (deleted) toast.success(texts.actionToast.historyDeleted);
    else toast.error(texts.actionToast.historyDeleteFailed);
  };

  return (
    <div data-view="dictation" className="mx-auto flex w-full max-w-6xl flex-col gap-5 px-6 py-6">
      <h1 className="text-2xl font-bold tracking-tight text-neutral-950">
        {greetsNewAccount(history, accountCreatedAt ?? signedInAccountCreatedAt()) ? texts.welcome_first : texts.welcome_back}, {name}
      </h1>
      {errorMessage !== "" && (
        <div role="alert" className="rounded-xl border border-red-200 bg-red-50 px-4 py-3 text-sm text-red-700">
          {errorMessage}
        </div>
      )}
      <div className="flex gap-6">
        <section className="min-w-0 flex-1" aria-label={texts.dictation_history}>
          <div className="mb-3 flex h-9 items-center justify-between gap-3">
            <h2 className="text-sm font-semibold uppercase tracking-wide text-neutral-500">{texts.dictation_history}</h2>
            <SearchToggle
              value={search}
              onChange={setSearch}
              openLabel={texts.search_placeholder}
              placeholder={texts.search_placeholder}
              closeLabel={texts.ui_dictationfeedview_close_search}
            />
          </div>
          {listed.length === 0 ? (
            <p className="rounded-2xl border border-dashed border-neutral-200 px-4 py-10 text-center text-sm text-neutral-500">
              {search !== "" ? `${texts.no_search_result} “${search}”` : texts.no_history}
            </p>
          ) : (
            <ul className="divide-y divide-neutral-100 rounded-2xl border border-neutral-200 bg-white">
              {listed.map((item) => (
                <FeedEntry
                  key={item.id}
                  item={item}
                  texts={texts}
                  playing={playingId === item.id}
                  copied={copiedId === item.id}
                  onPlay={() => void play(item)}
                  onCopy={() => void copy(item)}
                  onDelete={() => void remove(item)}
                />
              ))}
            </ul>
          )}
        </section>
        <aside className="hidden w-60 shrink-0 min-[1280px]:block">
          <SkivCard className="flex flex-col gap-4 p-5" data-testid="all-time-figures">
            <Figure value={compactCount(stats.totalWords)} label={texts.total_words} />
            <Figure value={String(stats.wpm)} label={texts.typing_speed} />
            <Figure value={`${stats.dayStreak} ${texts.ui_dictationfeedview_days}`} label={texts.day_streak} />
          </SkivCard>
        </aside>
      </div>
    </div>
  );
});

function Figure({ value, label }: { value: string; label: string }) {
  return (
    <div>
      <div className="text-2xl font-bold tabular-nums text-neutral-950">{value}</div>
      <div className="text-xs text-neutral-500">{label}</div>
    </div>
  );
}

interface FeedEntryProps {
  item: HistoryItem;
  texts: Messages;
  playing: boolean;
  copied: boolean;
  onPlay: () => void;
  onCopy: () => void;
  onDelete: () => void;
}

function FeedEntry({ item, texts, playing, copied, onPlay, onCopy, onDelete }: FeedEntryProps) {
  const raw = typeof item.rawText === "string" ? item.rawText : "";
  const playLabel = playing ? texts.ui_dictationfeedview_stop_playback : item.hasAudio ? texts.play_audio : texts.ui_dictationfeedview_read_text_aloud;
  const PlayIcon = playing ? Pause : item.hasAudio ? Play : Volume2;
  return (
    <li data-history-id={item.id} className="group flex gap-4 px-4 py-3">
      <time className="w-12 shrink-0 pt-0.5 text-xs tabular-nums text-neutral-400" dateTime={new Date(item.timestamp).toISOString()}>
        {timeOfDay(item.timestamp)}
      </time>
      <div className="min-w-0 flex-1">
        <p className="select-text whitespace-pre-wrap break-words text-sm text-neutral-900">{item.cleanText}</p>
        {raw !== "" && raw !== item.cleanText && <p className="mt-1 truncate text-xs text-neutral-400">Raw: {raw}</p>}
        {item.detectedLanguage && (
          <span className="mt-1.5 inline-block rounded-md bg-neutral-100 px-1.5 py-0.5 text-[10px] font-medium text-neutral-600">
            {languageName(item.detectedLanguage)}
          </span>
        )}
      </div>
      <div className="flex shrink-0 items-start gap-1">
        <TooltipButton label={playLabel} onClick={onPlay} aria-pressed={playing}>
          <PlayIcon aria-hidden className="h-3.5 w-3.5" />
        </TooltipButton>
        <TooltipButton label={texts.copy_text} onClick={onCopy}>
          {copied ? <Check aria-hidden data-copied="true" className="h-3.5 w-3.5 text-emerald-600" /> : <Copy aria-hidden className="h-3.5 w-3.5" />}
        </TooltipButton>
        <TooltipButton label={texts.delete} onClick={onDelete} className="hover:bg-red-50 hover:text-red-600">
          <Trash2 aria-hidden className="h-3.5 w-3.5" />
        </TooltipButton>
      </div>
    </li>
  );
}
