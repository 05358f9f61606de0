// The onboarding's microphone check: a voice-activity meter that learns the room's noise first,
// and the texts for the ways opening a microphone fails.
import { messagesForLanguage } from "../core/messages";

export const calibrationMs = 400;
export const voiceThresholdFloor = 0.012;
export const voiceThresholdFactor = 2.5;
export const longestFrameMs = 150;
export const quietResetMs = 350;
export const voiceNeededMs = 1_000;
export const noSignalAfterMs = 7_000;

export class VoiceActivityMeter {
  elapsed = 0;
  baseline = 0;
  samples = 0;
  voiced = 0;
  quiet = 0;

  get calibrating(): boolean {
    return this.elapsed < calibrationMs;
  }

  /** One frame's level and length; answers whether enough voice has been heard. */
  add(level: number, ms: number): boolean {
    if (!Number.isFinite(level) || !Number.isFinite(ms) || ms <= 0) return false;
    const dt = Math.min(ms, longestFrameMs);
    this.elapsed += dt;
    if (this.elapsed <= calibrationMs) {
      this.baseline += level;
      this.samples += 1;
      return false;
    }
    const mean = this.samples > 0 ? this.baseline / this.samples : 0;
    const threshold = Math.max(voiceThresholdFloor, voiceThresholdFactor * mean);
    if (level > threshold) {
      this.voiced += dt;
      this.quiet = 0;
    } else {
      this.quiet += dt;
      if (this.quiet > quietResetMs) this.voiced = 0;
    }
    return this.voiced >= voiceNeededMs;
  }
}

export function microphoneErrorText(failure: unknown, language: string = "id"): string {
  const texts = messagesForLanguage(language);
  const name = failure && typeof failure === "object" && "name" in failure ? String((failure as { name: unknown }).name) : "";
  if (name === "NotAllowedError" || name === "SecurityError") return texts.ui_onboardingflow_allow_microphone_access_for_zelvon_in_windows as string;
  if (name === "NotFoundError" || name === "OverconstrainedError") return texts.ui_onboardingflow_no_usable_microphone_was_found_connect_a as string;
  if (name === "NotReadableError") return texts.ui_onboardingflow_the_microphone_is_busy_or_disconnected_close as string;
  if (failure instanceof Error && failure.message) return failure.message;
  // DOMException is not an Error subclass in every engine.
  if (failure && typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string" && (failure as { message: string }).message) {
    return (failure as { message: string }).message;
  }
  return texts.ui_onboardingflow_microphone_test_failed_try_again as string;
}
