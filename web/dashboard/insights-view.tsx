// The dashboard's insights: statistics of the retained history for a chosen period in three
// tabs, charts whose cells explain themselves, a text summary for the clipboard and a notice on
// what the figures rest on. Nothing is fetched; only the notice's dismissal is stored.
import { Activity, AppWindow, BarChart3, Clock, Copy, Flame, Gauge, Info, Languages, Layers, MessageSquareText, Sparkles, Timer, Trophy, Type, X, type LucideIcon } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { toast } from "sonner";
import type { CollectionAccount } from "../core/use-collection";
import type { HistoryItem } from "../core/history";
import { hostedBackend } from "../core/hosted-backend";
import { languageName } from "../core/languages";
import { formatMessage, messagesForLanguage, type Messages } from "../core/messages";
import { NativeBridge } from "../core/native-bridge";
import type { Settings } from "../core/settings";
import { userStorageKey } from "../core/storage-keys";
import { Select } from "../core/ui/select";
import { mergeClasses } from "../core/ui/merge-classes";
import { appLogoUrl } from "../dictation/target-application-detection";
import { historyStats, localDateKey, localMidnight, statsRanges, type DayBucket, type HistoryStats, type StatsRange } from "./history-stats";

export type InsightsTab = "overview" | "voice" | "apps";

export const nowRefreshMs = 60_000;
export const trendDayCount = 14;
export const noticeKeyName = "insights:notice-dismissed";
const tooltipGapPx = 6;

export interface InsightCalendarDay {
  key: string;
  date: Date;
  words: number;
  count: number;
}

export interface InsightsViewProps {
  settings: Settings;
  history: readonly HistoryItem[];
  /** Whose notice dismissal is read and written; the hosted backend's signed-in user by default. */
  account?: Pick<CollectionAccount, "getCurrentUser" | "onAuthChange">;
}

/** The days the calendar shows for a period, oldest first, ending with the day of `now`. */
export function calendarDays(range: StatsRange, now: number, days: Record<string, DayBucket>): InsightCalendarDay[] {
  const length = range === "7d" ? 7 : range === "30d" ? 30 : 112;
  const out: InsightCalendarDay[] = [];
  for (let i = 0; i < length; i += 1) {
    const date = localMidnight(now, length - 1 - i);
    const key = localDateKey(date);
    out.push({ key, date, words: days[key]?.words ?? 0, count: days[key]?.count ?? 0 });
  }
  return out;
}

/** 0 no activity, 1 dictations without words, 2 up to 150 words, 3 over 150 words. */
export function activityLevel(day: Pick<InsightCalendarDay, "words" | "count">): 0 | 1 | 2 | 3 {
  if (day.words > 150) return 3;
  if (day.words > 0) return 2;
  if (day.count > 0) return 1;
  return 0;
}

/** Height of a daily word-trend bar, in percent of the chart. */
export function trendBarHeight(words: number, scale: number): number {
  return words === 0 ? 3 : Math.max(8, (words / scale) * 100);
}

/** Height of an hour bar, in percent of the chart. */
export function hourBarHeight(count: number, scale: number): number {
  return count === 0 ? 3 : Math.max(9, (count / scale) * 100);
}

export function share(count: number, total: number): number {
  return total > 0 ? Math.round((count / total) * 100) : 0;
}

function noticeKey(userId: string | null): string {
  return userStorageKey(userId ?? "guest", noticeKeyName);
}

function readNoticeDismissed(key: string): boolean {
  try {
    return window.localStorage.getItem(key) === "true";
  } catch {
    return false;
  }
}

/** The texts the view writes numbers and counts with. */
export function insightFormats(texts: Messages) {
  const numbers = new Intl.NumberFormat(String(texts.numberLocale));
  const dates = new Intl.DateTimeFormat(String(texts.numberLocale), { day: "numeric", month: "short" });
  const number = (value: number) => numbers.format(value);
  return {
    number,
    words: (value: number) => `${number(value)} ${value === 1 ? texts.insightWordSingular : texts.insightWordPlural}`,
    dictations: (value: number) => `${number(value)} ${value === 1 ? texts.insightDictationSingular : texts.insightDictationPlural}`,
    date: (date: Date) => dates.format(date),
  };
}

export function rangeLabel(texts: Messages, range: StatsRange): string {
  return (texts.insights_rangeLabels as unknown as readonly string[])[statsRanges.indexOf(range)] ?? range;
}

function categoryLabel(texts: Messages, category: string): string {
  const labels = texts.insightsAppCategory as Readonly<Record<string, string>>;
  return Object.prototype.hasOwnProperty.call(labels, category) ? labels[category] : category;
}

/** The clipboard summary of a period's statistics. */
export function insightsSummary(stats: HistoryStats, range: StatsRange, texts: Messages): string {
  const format = insightFormats(texts);
  const lines = [
    `${texts.ui_insightsview_zelvon_activity} — ${rangeLabel(texts, range)}`,
    `${stats.totalDictations} ${texts.ui_insightsview_dictations} · ${format.number(stats.totalWords)} ${texts.ui_insightsview_output_words}`,
    `${stats.wpm} WPM · ${stats.dayStreak} ${texts.ui_insightsview_day_current_streak}`,
  ];
  if (stats.apps.length > 0) lines.push(formatMessage(texts.insightsSummaryTopApp, { app: stats.apps[0].appName }));
  lines.push(texts.ui_insightsview_based_on_retained_history_on_this_device);
  return lines.join("\n");
}

export function InsightsView({ settings, history, account = hostedBackend }: InsightsViewProps) {
  const texts = messagesForLanguage(settings.appLanguage);
  const format = useMemo(() => insightFormats(texts), [texts]);
  const [period, setPeriod] = useState<StatsRange>("30d");
  const [tab, setTab] = useState<InsightsTab>("overview");
  const [now, setNow] = useState(() => Date.now());
  const [userId, setUserId] = useState<string | null>(() => account.getCurrentUser()?.id ?? null);
  useEffect(() => account.onAuthChange((user) => setUserId(user?.id ?? null)), [account]);
  const key = noticeKey(userId);
  const [dismissed, setDismissed] = useState(() => ({ key, value: readNoticeDismissed(key) }));
  const noticeShown = !(dismissed.key === key ? dismissed.value : readNoticeDismissed(key));
  useEffect(() => {
    if (dismissed.key !== key) setDismissed({ key, value: readNoticeDismissed(key) });
  }, [key, dismissed.key]);

  useEffect(() => {
    const renew = () => setNow(Date.now());
    const timer = setInterval(renew, nowRefreshMs);
    window.addEventListener("focus", renew);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", renew);
    };
  }, []);

  const stats = useMemo(() => historyStats(history, period, now), [history, period, now]);
  const days = useMemo(() => calendarDays(period, now, stats.days), [period, now, stats.days]);

  const dismissNotice = () => {
    try {
      window.localStorage.setItem(key, "true");
    } catch (error) {
      console.error("[Insights] Could not store the notice dismissal:", error);
    }
    setDismissed({ key, value: true });
  };

  const copySummary = async () => {
    try {
      await NativeBridge.copyText(insightsSummary(stats, period, texts));
      toast.success(texts.ui_insightsview_summary_copied);
    } catch {
      toast.error(texts.ui_insightsview_could_not_copy_try_again);
    }
  };

  const tabs: { id: InsightsTab; label: string }[] = [
    { id: "overview", label: texts.ui_insightsview_activity },
    { id: "voice", label: texts.ui_insightsview_dictation_details },
    { id: "apps", label: texts.insightsAppsTab },
  ];
  const empty = stats.totalDictations === 0;

  return (
    <div data-view="insights" className="mx-auto flex w-full max-w-6xl flex-col gap-5 px-6 py-6">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div className="flex items-start gap-3">
          <span className="flex h-10 w-10 items-center justify-center rounded-xl bg-neutral-900 text-white">
            <BarChart3 aria-hidden className="h-5 w-5" />
          </span>
          <div>
            <h1 className="text-2xl font-bold tracking-tight">Insights</h1>
            <p className="text-sm text-neutral-500">{texts.ui_insightsview_your_dictation_activity_measured_from_your_history}</p>
          </div>
        </div>
        <button
          type="button"
          onClick={() => void copySummary()}
          className="inline-flex h-9 items-center gap-2 rounded-xl border border-neutral-300 bg-white px-3 text-xs font-semibold hover:border-neutral-500"
        >
          <Copy aria-hidden className="h-4 w-4" />
          {texts.ui_insightsview_copy_summary}
        </button>
      </header>

      {noticeShown && (
        <div data-testid="insights-notice" className="flex items-start gap-3 rounded-xl border border-sky-200 bg-sky-50 px-4 py-3 text-xs text-sky-900">
          <Info aria-hidden className="mt-0.5 h-4 w-4 shrink-0" />
          <p className="flex-1">{texts.ui_insightsview_based_on_up_to_100_retained_dictations}</p>
          <button
            type="button"
            aria-label={texts.ui_insightsview_dismiss_notice}
            title={texts.ui_insightsview_dismiss_notice}
            onClick={dismissNotice}
            className="rounded-md p-0.5 hover:bg-sky-100"
          >
            <X aria-hidden className="h-3.5 w-3.5" />
          </button>
        </div>
      )}

      <div className="flex flex-wrap items-center justify-between gap-3">
        <div role="tablist" aria-label="Insights" className="flex rounded-xl bg-neutral-100 p-1">
          {tabs.map((entry) => (
            <button
              key={entry.id}
              type="button"
              role="tab"
              aria-selected={tab === entry.id}
              onClick={() => setTab(entry.id)}
              className={mergeClasses(
                "h-8 rounded-lg px-3 text-xs font-semibold transition",
                tab === entry.id ? "bg-white text-neutral-950 shadow-sm" : "text-neutral-500 hover:text-neutral-900",
              )}
            >
              {entry.label}
            </button>
          ))}
        </div>
        <div className="w-56">
          <Select
            aria-label={texts.ui_insightsview_insights_period}
            value={period}
            onValueChange={(value) => setPeriod(value as StatsRange)}
            options={statsRanges.map((range) => ({ value: range, label: rangeLabel(texts, range) }))}
          />
        </div>
      </div>

      {empty && (
        <div role="status" className="rounded-2xl border border-dashed border-neutral-300 px-4 py-8 text-center">
          <p className="text-sm font-semibold">{texts.ui_insightsview_no_dictations_in_this_period}</p>
          <p className="mt-1 text-xs text-neutral-500">{texts.ui_insightsview_start_a_dictation_or_choose_another_period}</p>
        </div>
      )}

      <div role="tabpanel" aria-label={tabs.find((entry) => entry.id === tab)?.label}>
        {tab === "overview" && <OverviewTab stats={stats} days={days} texts={texts} format={format} />}
        {tab === "voice" && <VoiceTab stats={stats} texts={texts} format={format} />}
        {tab === "apps" && !empty && <AppsTab stats={stats} texts={texts} format={format} contextAwareness={settings.contextAwareness !== false} />}
      </div>
    </div>
  );
}

type Formats = ReturnType<typeof insightFormats>;

interface TabProps {
  stats: HistoryStats;
  texts: Messages;
  format: Formats;
}

function FigureCard({ title, icon: Icon, value, detail, emphasised = false }: { title: string; icon: LucideIcon; value: string; detail: string; emphasised?: boolean }) {
  return (
    <div
      data-emphasised={emphasised}
      className={mergeClasses("flex flex-col gap-2 rounded-2xl border p-4", emphasised ? "border-neutral-900 bg-neutral-900 text-white" : "border-neutral-200 bg-white")}
    >
      <div className="flex items-center justify-between gap-2">
        <span className={mergeClasses("text-xs font-semibold", emphasised ? "text-neutral-300" : "text-neutral-500")}>{title}</span>
        <Icon aria-hidden className="h-4 w-4 opacity-70" />
      </div>
      <div className="truncate text-2xl font-bold tabular-nums" data-testid="figure-value">
        {value}
      </div>
      <div className={mergeClasses("text-[11px]", emphasised ? "text-neutral-300" : "text-neutral-500")}>{detail}</div>
    </div>
  );
}

function CardRow({ label, children }: { label?: string; children: ReactNode }) {
  return (
    <div role={label ? "group" : undefined} aria-label={label} className="grid grid-cols-1 gap-3 min-[640px]:grid-cols-2 min-[1024px]:grid-cols-4">
      {children}
    </div>
  );
}

function Panel({ title, subtitle, label, aside, children }: { title: string; subtitle?: string; label?: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section aria-label={label ?? title} className="rounded-2xl border border-neutral-200 bg-white p-5">
      <div className="mb-4 flex items-start justify-between gap-3">
        <div>
          <h2 className="text-sm font-semibold">{title}</h2>
          {subtitle && <p className="text-xs text-neutral-500">{subtitle}</p>}
        </div>
        {aside}
      </div>
      {children}
    </section>
  );
}

export interface InsightTooltipProps {
  heading: string;
  detail: string;
  side?: "top" | "bottom";
  className?: string;
  style?: CSSProperties;
  children?: ReactNode;
  [data: `data-${string}`]: unknown;
}

/** One chart cell: focusable, named by its explanation, which opens at once on hover or focus. */
export function InsightTooltip({ heading, detail, side = "top", className, style, children, ...data }: InsightTooltipProps) {
  const cell = useRef<HTMLDivElement>(null);
  const [anchor, setAnchor] = useState<DOMRect | null>(null);
  const show = () => setAnchor(cell.current?.getBoundingClientRect() ?? null);
  const hide = () => setAnchor(null);
  return (
    <>
      <div
        ref={cell}
        role="img"
        tabIndex={0}
        aria-label={`${heading}: ${detail}`}
        className={className}
        style={style}
        onPointerEnter={show}
        onPointerLeave={hide}
        onFocus={show}
        onBlur={hide}
        {...data}
      >
        {children}
      </div>
      {anchor &&
        createPortal(
          <div
            role="tooltip"
            data-side={side}
            className="zelvon-tooltip pointer-events-none fixed z-50 whitespace-nowrap rounded-md bg-neutral-900 px-2 py-1 text-xs text-neutral-100 shadow"
            style={{
              left: anchor.left + anchor.width / 2,
              top: side === "top" ? anchor.top - tooltipGapPx : anchor.bottom + tooltipGapPx,
              transform: side === "top" ? "translate(-50%, -100%)" : "translate(-50%, 0)",
            }}
          >
            <div className="font-bold">{heading}</div>
            <div>{detail}</div>
          </div>,
          document.body,
        )}
    </>
  );
}

const levelClasses = ["bg-neutral-100", "bg-sky-200", "bg-sky-400", "bg-sky-700"] as const;

function OverviewTab({ stats, days, texts, format }: TabProps & { days: InsightCalendarDay[] }) {
  const trend = days.slice(-trendDayCount);
  const peak = trend.reduce((max, day) => Math.max(max, day.words), 0);
  const wordScale = Math.max(1, peak);
  const legend = [texts.ui_insightsview_no_activity, texts.ui_insightsview_dictation, texts.ui_insightsview_1_150_words, texts.ui_insightsview_over_150_words];
  return (
    <div className="flex flex-col gap-5">
      <CardRow label={texts.ui_insightsview_activity_metrics}>
        <FigureCard emphasised title={texts.ui_insightsview_output_words_2} icon={Type} value={format.number(stats.totalWords)} detail={texts.ui_insightsview_words_in_the_final_saved_text_including} />
        <FigureCard
          title={texts.ui_insightsview_dictations_2}
          icon={MessageSquareText}
          value={format.number(stats.totalDictations)}
          detail={`${stats.activeDays} ${texts.ui_insightsview_active_days_in_this_period}`}
        />
        <FigureCard
          title={texts.ui_insightsview_speaking_speed}
          icon={Gauge}
          value={stats.timedCount > 0 ? `${stats.wpm} WPM` : "—"}
          detail={texts.ui_insightsview_original_transcript_words_divided_by_recorded_minutes}
        />
        <FigureCard
          title={texts.ui_insightsview_current_streak}
          icon={Flame}
          value={`${stats.dayStreak} ${texts.ui_dictationfeedview_days}`}
          detail={`${texts.ui_insightsview_longest_in_this_period} ${stats.longestStreak} ${texts.ui_dictationfeedview_days}`}
        />
      </CardRow>

      <Panel
        label={texts.ui_insightsview_daily_word_trend}
        title={texts.ui_insightsview_recent_output}
        subtitle={formatMessage(texts.insightDailyWords, { count: trend.length })}
        aside={
          <span className="rounded-full bg-neutral-100 px-2.5 py-1 text-[11px] font-semibold" data-testid="trend-peak">
            {texts.ui_insightsview_peak} {format.number(peak)} {texts.scratchpad_words}
          </span>
        }
      >
        <div role="group" aria-label={texts.ui_insightsview_bar_chart_of_output_words_over_recent} className="flex h-40 items-end gap-1.5">
          {trend.map((day) => (
            <div key={day.key} className="flex h-full min-w-0 flex-1 flex-col items-center justify-end gap-1">
              <InsightTooltip
                heading={format.date(day.date)}
                detail={format.words(day.words)}
                side="bottom"
                data-trend-day={day.key}
                className={mergeClasses("w-full rounded-md outline-none focus-visible:ring-2 focus-visible:ring-sky-500", day.words > 0 ? "bg-neutral-900" : "bg-neutral-200")}
                style={{ height: `${trendBarHeight(day.words, wordScale)}%` }}
              />
              <span className="text-[10px] tabular-nums text-neutral-400">{day.date.getDate()}</span>
            </div>
          ))}
        </div>
      </Panel>

      <Panel title={texts.ui_insightsview_daily_activity} subtitle={texts.ui_insightsview_recent_calendar_selected_period_only}>
        <div role="group" aria-label={texts.ui_insightsview_activity_calendar} className="grid max-w-3xl grid-cols-7 gap-1.5 min-[640px]:grid-cols-14">
          {days.map((day) => {
            const level = activityLevel(day);
            return (
              <InsightTooltip
                key={day.key}
                heading={format.date(day.date)}
                detail={`${format.dictations(day.count)}, ${format.words(day.words)}`}
                side="top"
                data-calendar-day={day.key}
                data-level={level}
                className={mergeClasses("aspect-square rounded-md outline-none focus-visible:ring-2 focus-visible:ring-sky-500", levelClasses[level])}
              />
            );
          })}
        </div>
        <div className="mt-4 flex flex-wrap items-center gap-3 text-[11px] text-neutral-500">
          {legend.map((label, level) => (
            <span key={label} className="inline-flex items-center gap-1.5">
              <span aria-hidden className={mergeClasses("h-3 w-3 rounded-sm", levelClasses[level])} />
              {label}
            </span>
          ))}
        </div>
        <p className="mt-3 text-[11px] text-neutral-500">{texts.ui_insightsview_a_current_streak_can_end_today_or}</p>
      </Panel>
    </div>
  );
}

function ShareBar({ ratio, className }: { ratio: number; className?: string }) {
  const width = Number.isFinite(ratio) ? Math.max(0, Math.min(1, ratio)) * 100 : 0;
  return (
    <div className="h-1.5 w-full overflow-hidden rounded-full bg-neutral-100">
      <div data-fill={width} className={mergeClasses("h-full rounded-full bg-neutral-900", className)} style={{ width: `${width}%` }} />
    </div>
  );
}

function VoiceTab({ stats, texts, format }: TabProps) {
  const total = stats.totalDictations;
  const hourScale = Math.max(1, ...stats.hours);
  const outcomes: { label: string; count: number; icon: LucideIcon }[] = [
    { label: texts.ui_insightsview_ai_cleanup_completed, count: stats.polished, icon: Sparkles },
    { label: texts.ui_insightsview_cleanup_fallback_to_transcript, count: stats.fallback, icon: Layers },
    { label: texts.ui_insightsview_auto_paste_succeeded, count: stats.pasted, icon: Activity },
  ];
  return (
    <div className="flex flex-col gap-5">
      <CardRow>
        <FigureCard
          emphasised
          title={texts.ui_insightsview_recorded_time}
          icon={Clock}
          value={`${(stats.durationMs / 60_000).toFixed(1)} ${texts.ui_insightsview_min}`}
          detail={`${stats.timedCount} ${texts.ui_insightsview_dictations_with_recorded_duration}`}
        />
        <FigureCard
          title={texts.ui_insightsview_average_duration}
          icon={Timer}
          value={stats.timedCount > 0 ? `${stats.averageDurationSec.toFixed(1)} s` : "—"}
          detail={texts.ui_insightsview_excludes_entries_with_missing_duration}
        />
        <FigureCard
          title={texts.ui_insightsview_average_output}
          icon={Type}
          value={`${stats.averageWords} ${texts.scratchpad_words}`}
          detail={texts.ui_insightsview_final_words_per_saved_dictation}
        />
      </CardRow>

      <div className="grid grid-cols-1 gap-5 min-[1024px]:grid-cols-2">
        <Panel title={texts.ui_insightsview_detected_languages} subtitle={texts.ui_insightsview_language_reported_by_transcription_per_dictation}>
          {stats.languages.length === 0 ? (
            <p className="text-xs text-neutral-500">{texts.ui_insightsview_no_language_data_in_this_period}</p>
          ) : (
            <ul className="flex flex-col gap-3">
              {stats.languages.map(([code, count]) => (
                <li key={code} data-language={code} className="flex flex-col gap-1">
                  <div className="flex items-center justify-between gap-2 text-xs">
                    <span className="inline-flex items-center gap-1.5 font-medium">
                      <Languages aria-hidden className="h-3.5 w-3.5 text-neutral-400" />
                      {code === "unknown" ? texts.ui_insightsview_not_recorded : languageName(code)}
                    </span>
                    <span className="tabular-nums text-neutral-500">
                      {count} · {share(count, total)}%
                    </span>
                  </div>
                  <ShareBar ratio={count / total} />
                </li>
              ))}
            </ul>
          )}
        </Panel>

        <Panel title={texts.ui_insightsview_processing_and_paste}>
          <ul className="flex flex-col gap-3">
            {outcomes.map(({ label, count, icon: Icon }) => (
              <li key={label} className="flex flex-col gap-1">
                <div className="flex items-center justify-between gap-2 text-xs">
                  <span className="inline-flex items-center gap-1.5 font-medium">
                    <Icon aria-hidden className="h-3.5 w-3.5 text-neutral-400" />
                    {label}
                  </span>
                  <span className="tabular-nums text-neutral-500">{count}</span>
                </div>
                <ShareBar ratio={total > 0 ? count / total : 0} />
              </li>
            ))}
          </ul>
          <p className="mt-3 text-[11px] text-neutral-500">{texts.ui_insightsview_counts_only_recorded_outcomes_correction_counts_destination}</p>
        </Panel>
      </div>

      <Panel title={texts.ui_insightsview_activity_by_hour} subtitle={texts.ui_insightsview_dictations_started_at_each_local_hour}>
        <div className="overflow-x-auto">
          <div role="group" aria-label={texts.ui_insightsview_bar_chart_of_dictations_by_hour} className="flex h-36 min-w-[520px] items-end gap-1">
            {stats.hours.map((count, hour) => {
              const label = String(hour).padStart(2, "0");
              return (
                <div key={hour} className="flex h-full min-w-0 flex-1 flex-col items-center justify-end gap-1">
                  <InsightTooltip
                    heading={`${label}:00`}
                    detail={format.dictations(count)}
                    side="bottom"
                    data-hour={hour}
                    className={mergeClasses("w-full rounded-sm outline-none focus-visible:ring-2 focus-visible:ring-sky-500", count > 0 ? "bg-neutral-900" : "bg-neutral-200")}
                    style={{ height: `${hourBarHeight(count, hourScale)}%` }}
                  />
                  <span className="h-3 text-[10px] tabular-nums text-neutral-400">{hour % 3 === 0 ? label : ""}</span>
                </div>
              );
            })}
          </div>
        </div>
      </Panel>
    </div>
  );
}

/** The application's logo while it loads, else its initial. */
export function AppLogoTile({ appId, name }: { appId: string; name: string }) {
  const url = appLogoUrl(appId);
  const [failed, setFailed] = useState(false);
  const initial = name.trim().charAt(0).toUpperCase() || "?";
  return (
    <span aria-hidden="true" data-app-logo={appId} className="flex h-8 w-8 shrink-0 items-center justify-center overflow-hidden rounded-lg bg-neutral-100 text-xs font-bold text-neutral-700">
      {url && !failed ? <img src={url} alt="" loading="lazy" referrerPolicy="no-referrer" className="h-5 w-5" onError={() => setFailed(true)} /> : initial}
    </span>
  );
}

function AppsTab({ stats, texts, format, contextAwareness }: TabProps & { contextAwareness: boolean }) {
  if (stats.trackedApps === 0) {
    return (
      <div role="status" className="rounded-2xl border border-dashed border-neutral-300 px-4 py-8 text-center">
        <AppWindow aria-hidden className="mx-auto mb-2 h-5 w-5 text-neutral-400" />
        <p className="text-sm font-semibold">{texts.insightsAppsEmptyTitle}</p>
        <p className="mt-1 text-xs text-neutral-500">{contextAwareness ? texts.insightsAppsEmptyBody : texts.insightsAppsDisabledBody}</p>
      </div>
    );
  }
  const tracked = stats.trackedApps;
  const top = stats.apps[0];
  const topCategory = stats.appCategories[0]?.[0];
  return (
    <div className="flex flex-col gap-5">
      <CardRow>
        <FigureCard emphasised title={texts.insightsAppsUsed} icon={AppWindow} value={format.number(stats.apps.length)} detail={texts.insightsAppsUsedDetail} />
        <FigureCard title={texts.insightsTopApp} icon={Trophy} value={top.appName} detail={formatMessage(texts.insightsTopAppDetail, { percent: share(top.count, tracked) })} />
        <FigureCard
          title={texts.insightsTopCategory}
          icon={Layers}
          value={topCategory === undefined ? "—" : categoryLabel(texts, topCategory)}
          detail={formatMessage(texts.insightsTrackedDetail, { tracked: format.number(tracked), total: format.number(stats.totalDictations) })}
        />
      </CardRow>
      <div className="grid grid-cols-1 gap-5 min-[1024px]:grid-cols-5">
        <div className="min-[1024px]:col-span-3">
          <Panel title={texts.insightsAppsListTitle} subtitle={texts.insightsAppsListSubtitle}>
            <ul className="flex flex-col gap-3">
              {stats.apps.map((app) => (
                <li key={app.appId} data-app={app.appId} className="flex items-center gap-3">
                  <AppLogoTile appId={app.appId} name={app.appName} />
                  <div className="flex min-w-0 flex-1 flex-col gap-1">
                    <div className="flex items-center justify-between gap-2 text-xs">
                      <span className="truncate font-medium" title={app.appName}>
                        {app.appName}
                      </span>
                      <span className="shrink-0 tabular-nums text-neutral-500">
                        {format.number(app.count)} · {share(app.count, tracked)}%
                      </span>
                    </div>
                    <div className="text-[11px] text-neutral-500">
                      {categoryLabel(texts, app.appCategory)} · {format.words(app.words)}
                    </div>
                    <ShareBar ratio={app.count / tracked} />
                  </div>
                </li>
              ))}
            </ul>
          </Panel>
        </div>
        <div className="min-[1024px]:col-span-2">
          <Panel title={texts.insightsCategoriesTitle} subtitle={texts.insightsCategoriesSubtitle}>
            <ul className="flex flex-col gap-3">
              {stats.appCategories.map(([category, bucket]) => (
                <li key={category} data-category={category} className="flex flex-col gap-1">
                  <div className="flex items-center justify-between gap-2 text-xs">
                    <span className="font-medium">{categoryLabel(texts, category)}</span>
                    <span className="tabular-nums text-neutral-500">
                      {format.number(bucket.count)} · {share(bucket.count, tracked)}%
                    </span>
                  </div>
                  <div className="text-[11px] text-neutral-500">{format.words(bucket.words)}</div>
                  <ShareBar ratio={bucket.count / tracked} />
                </li>
              ))}
            </ul>
          </Panel>
        </div>
      </div>
      {stats.untrackedApps > 0 && <p className="text-xs text-neutral-500">{formatMessage(texts.insightsAppsUntracked, { count: format.number(stats.untrackedApps) })}</p>}
    </div>
  );
}
