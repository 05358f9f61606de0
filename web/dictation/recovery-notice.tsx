// The notice that a failed recording is held in memory, with retry and discard, the wait the
// service asked for and the time left; it refreshes itself once a second.
import { useEffect, useLayoutEffect, useState } from "react";
import { messagesForFlag } from "../core/messages";
import { mergeClasses } from "../core/ui/merge-classes";

export const recoveryRefreshMs = 1000;

export interface RecoveryNoticeProps {
  /** Until when the recording is held (epoch ms); 0 = none. */
  retryUntil?: number;
  /** Before this moment (epoch ms) a retry is refused. */
  retryAt?: number;
  onRetry: () => void;
  onDiscard: () => void;
  english: boolean;
  busy?: boolean;
  /** The small form for the pill's dark error flyout. */
  compact?: boolean;
}

export function RecoveryNotice({ retryUntil = 0, retryAt = 0, onRetry, onDiscard, english, busy = false, compact = false }: RecoveryNoticeProps) {
  const [now, setNow] = useState(() => Date.now());
  // A new recovery is measured from the moment it is shown, before it is painted.
  useLayoutEffect(() => setNow(Date.now()), [retryUntil, retryAt]);
  useEffect(() => {
    if (!retryUntil) return undefined;
    const timer = setInterval(() => setNow(Date.now()), recoveryRefreshMs);
    return () => clearInterval(timer);
  }, [retryUntil]);

  if (!retryUntil || now >= retryUntil) return null;
  const t = messagesForFlag(english);
  const waitSec = Math.max(0, Math.ceil((retryAt - now) / 1000));
  const minutesLeft = Math.max(1, Math.ceil((retryUntil - now) / 60_000));
  const retryLabel = busy
    ? t.ui_onboardingflow_processing
    : waitSec > 0
      ? `${t.ui_retrydictation_retry_in} ${waitSec}s`
      : t.ui_retrydictation_retry_recording;

  return (
    <section
      role="region"
      aria-label={t.ui_retrydictation_recording_recovery}
      data-recovery-notice={compact ? "compact" : "card"}
      className={
        compact
          ? "flex flex-col gap-1 text-[11px] leading-snug text-white/85"
          : "m-3 flex flex-col gap-1.5 rounded-xl border border-amber-300 bg-amber-50 p-3 text-xs text-amber-950"
      }
    >
      <p>{t.ui_retrydictation_recording_held_temporarily_in_memory_retry_saves}</p>
      <p className={compact ? "text-[10px] text-white/60" : "text-[11px] text-amber-800"}>
        {`${t.ui_retrydictation_available_for} ${minutesLeft} ${t.ui_retrydictation_min_cleared_on_sign_out_or_closing}`}
      </p>
      <div className="flex items-center gap-3 pt-0.5">
        <button
          type="button"
          onClick={onRetry}
          disabled={busy || waitSec > 0}
          className={mergeClasses(
            "rounded-lg bg-neutral-950 font-semibold text-white hover:bg-neutral-800 disabled:cursor-default disabled:opacity-50",
            compact ? "px-2 py-0.5 text-[11px] ring-1 ring-white/20" : "px-3 py-1 text-xs",
          )}
        >
          {retryLabel}
        </button>
        <button
          type="button"
          onClick={onDiscard}
          disabled={busy}
          className={mergeClasses(
            "underline underline-offset-2 disabled:cursor-default disabled:opacity-50",
            compact ? "text-[11px] text-white/80" : "text-xs text-amber-900",
          )}
        >
          {t.ui_retrydictation_discard_recording}
        </button>
      </div>
    </section>
  );
}
