// The onboarding's own practice recorder: records the microphone apart from the dictation
// controller and sends the recording to the service's account-free onboarding transcription.
import { useCallback, useEffect, useRef, useState } from "react";
import { messagesForFlag } from "../core/messages";
import { AudioRecorder } from "../dictation/audio-recorder";

export type PracticeStatus = "idle" | "requesting_permission" | "recording" | "processing";

export const practiceAutoFinishMs = 19_000;
export const practiceRequestTimeLimitMs = 130_000;
export const practiceTranscribePath = "/api/onboarding/transcribe";
export const microphoneUnavailable = "Microphone unavailable";

export interface PracticeRecorder {
  status: PracticeStatus;
  transcript: string;
  complete: boolean;
  error: string;
  start: () => Promise<void>;
  finish: () => Promise<void>;
  toggle: () => void;
  cancel: () => void;
  reset: () => void;
}

/** Joins the caller's abort signal with the request's own time limit. */
function withTimeLimit(signal: AbortSignal | undefined, ms: number): { signal: AbortSignal; done: () => void } {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(new DOMException("The operation timed out.", "TimeoutError")), ms);
  const onAbort = () => controller.abort(signal?.reason);
  if (signal?.aborted) controller.abort(signal.reason);
  else signal?.addEventListener("abort", onAbort, { once: true });
  return {
    signal: controller.signal,
    done: () => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
    },
  };
}

export async function transcribePractice(wav: Blob, serviceBase: string, english: boolean, signal?: AbortSignal): Promise<string> {
  const texts = messagesForFlag(english);
  const address = `${String(serviceBase ?? "").replace(/\/+$/, "")}${practiceTranscribePath}`;
  const limit = withTimeLimit(signal, practiceRequestTimeLimitMs);
  try {
    const reply = await fetch(address, {
      method: "POST",
      headers: { "Content-Type": "audio/wav" },
      body: wav,
      credentials: "omit",
      signal: limit.signal,
    });
    if (!reply.ok) {
      const key =
        reply.status === 429
          ? "ui_practicetranscription_wait_a_minute_then_try_again"
          : reply.status === 422
            ? "ui_practicetranscription_speech_was_unclear_please_record_again"
            : "ui_practicetranscription_transcription_failed_please_try_again";
      throw new Error(texts[key] as string);
    }
    let body: unknown;
    try {
      body = await reply.json();
    } catch {
      body = null;
    }
    const text = body && typeof body === "object" ? (body as { text?: unknown }).text : undefined;
    if (typeof text !== "string" || text.trim() === "") throw new Error(texts.ui_practicetranscription_no_speech_found_try_again as string);
    return text.trim();
  } finally {
    limit.done();
  }
}

function normalizePractice(text: string): string {
  return String(text ?? "")
    .normalize("NFKC")
    .toLowerCase()
    .replace(/\bi['\u2019]ll\b/g, "i will")
    .replace(/\b(?:ten|sepuluh)\b/g, "10")
    .replace(/[^\p{L}\p{N}]+/gu, " ")
    .trim();
}

export function practiceTextMatches(transcript: string, example: string): boolean {
  const said = normalizePractice(transcript);
  return said !== "" && said === normalizePractice(example);
}

function errorName(error: unknown): string {
  return error && typeof error === "object" && "name" in error ? String((error as { name: unknown }).name) : "";
}

export function usePracticeRecorder(deviceId: string, english: boolean, serviceBase: string): PracticeRecorder {
  const [status, setStatusState] = useState<PracticeStatus>("idle");
  const [transcript, setTranscript] = useState("");
  const [complete, setComplete] = useState(false);
  const [error, setError] = useState("");

  const statusRef = useRef<PracticeStatus>("idle");
  const generation = useRef(0);
  const request = useRef<AbortController | null>(null);
  const recorder = useRef<AudioRecorder | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const settingsRef = useRef({ deviceId, english, serviceBase });
  settingsRef.current = { deviceId, english, serviceBase };

  const setStatus = useCallback((next: PracticeStatus) => {
    statusRef.current = next;
    setStatusState(next);
  }, []);

  const cleanUp = useCallback(() => {
    generation.current += 1;
    request.current?.abort();
    request.current = null;
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    recorder.current?.cancel();
    recorder.current = null;
    statusRef.current = "idle";
  }, []);

  const cancel = useCallback(() => {
    cleanUp();
    setStatus("idle");
  }, [cleanUp, setStatus]);

  const finishRef = useRef<() => Promise<void>>(async () => {});

  const start = useCallback(async () => {
    if (statusRef.current !== "idle") return;
    generation.current += 1;
    const mine = generation.current;
    setStatus("requesting_permission");
    setComplete(false);
    setTranscript("");
    setError("");
    const texts = messagesForFlag(settingsRef.current.english);
    const next = new AudioRecorder();
    recorder.current = next;
    const onTrackEnded = () => {
      if (generation.current !== mine) return;
      cancel();
      setError(texts.ui_uselocalvoicepractice_microphone_disconnected_reconnect_and_try_again as string);
    };
    try {
      await next.start(null, settingsRef.current.deviceId, onTrackEnded, true);
    } catch (failure) {
      if (generation.current !== mine) {
        next.cancel();
        return;
      }
      cancel();
      setError(
        (errorName(failure) === "NotAllowedError"
          ? texts.ui_uselocalvoicepractice_allow_microphone_access_then_try_again
          : texts.ui_uselocalvoicepractice_could_not_open_the_microphone_check_your) as string,
      );
      return;
    }
    if (generation.current !== mine) {
      next.cancel();
      return;
    }
    setStatus("recording");
    timer.current = setTimeout(() => {
      timer.current = null;
      void finishRef.current();
    }, practiceAutoFinishMs);
  }, [cancel, setStatus]);

  const finish = useCallback(async () => {
    if (statusRef.current === "requesting_permission") {
      cancel();
      return;
    }
    if (statusRef.current !== "recording") return;
    const mine = generation.current;
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    setStatus("processing");
    const controller = new AbortController();
    request.current = controller;
    const { english: inEnglish, serviceBase: base } = settingsRef.current;
    const texts = messagesForFlag(inEnglish);
    try {
      const current = recorder.current;
      if (!current) throw new Error(microphoneUnavailable);
      const wav = await current.stop();
      const text = await transcribePractice(wav, base, inEnglish, controller.signal);
      if (generation.current === mine) {
        setTranscript(text);
        setComplete(true);
        setError("");
      }
    } catch (failure) {
      if (generation.current === mine) {
        setComplete(false);
        setError(failure instanceof Error && failure.message ? failure.message : (texts.ui_uselocalvoicepractice_please_try_again as string));
      }
    } finally {
      if (generation.current === mine) {
        cleanUp();
        setStatus("idle");
      }
    }
  }, [cancel, cleanUp, setStatus]);
  finishRef.current = finish;

  const toggle = useCallback(() => {
    if (statusRef.current === "idle") void start();
    else void finish();
  }, [start, finish]);

  const reset = useCallback(() => {
    cancel();
    setComplete(false);
    setTranscript("");
    setError("");
  }, [cancel]);

  useEffect(() => {
    const onBlur = () => {
      if (statusRef.current !== "processing") cancel();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") cancel();
    };
    window.addEventListener("blur", onBlur);
    window.addEventListener("keydown", onKeyDown);
    return () => {
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("keydown", onKeyDown);
      cleanUp();
    };
  }, [cancel, cleanUp]);

  return { status, transcript, complete, error, start, finish, toggle, cancel, reset };
}
