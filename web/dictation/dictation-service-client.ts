// The page's client of the dictation service: authenticated headers, one error type for every
// failure, the dictation request with one automatic retry, and the cloud copies of recordings.
// Every call fixes the signed-in user when it begins and re-checks it after each wait, so a late
// answer never reaches another user's screens.
import { cloudAudioClearedEvent } from "../core/desktop-state";
import { hostedBackend, sessionChanged } from "../core/hosted-backend";
import { requestLanguage } from "../core/languages";
import { formatMessage, messagesForLanguage } from "../core/messages";
import type { Settings } from "../core/settings";
import { isEngineNetworkError } from "../core/network-failure";
import { normalizeTermList } from "../core/shortcut";
import { cleanReplyText, maxErrorBodyBytes, maxReplyBytes, readBoundedText } from "./reply-text";

export const dictationAttempts = 2;
export const dictationAttemptTimeoutMs = 180_000;
export const dictationRetryPauseMs = 400;
export const cloudAudioTimeoutMs = 60_000;
export const maxRetryAfterSec = 90;
export const clientPlatform = "desktop-windows";

export const invalidDictationResponse = "Invalid dictation response";
export const audioDeletionUnfinished = "Audio deletion did not finish. Please retry.";
const timeoutText = { id: "Pemrosesan melewati batas waktu. Silakan coba lagi.", en: "Processing timed out. Please try again." };
const networkText = { id: "Jaringan terputus.", en: "Network disconnected." };

const retryableStatuses = new Set([500, 502, 503, 504]);
const retryableCodes = new Set(["RATE_LIMITED", "REQUEST_IN_PROGRESS"]);

export class ApiError extends Error {
  code: string;
  status: number;
  retryable: boolean;
  retryAfterSec: number;

  constructor(message: string, code: string, status: number, retryable = false, retryAfterSec = 0) {
    super(message);
    this.name = "ApiError";
    this.code = code;
    this.status = status;
    this.retryable = retryable;
    this.retryAfterSec = retryAfterSec;
  }
}

/** The parts of the hosted backend that the client reads: the signed-in user and a fresh token. */
export interface ServiceSession {
  getCurrentUser(): { id: string } | null;
  getValidAccessToken(): Promise<string | null>;
}

export interface DictationOptions {
  language: string;
  vocabulary: string[];
  snippetTriggers: string[];
  formattingMode: "raw" | "auto";
}

export interface DictationResult {
  requestId: string;
  success: true;
  rawText: string;
  cleanText: string;
  detectedLanguage?: string;
  audioDurationSec?: number;
  wordCount?: number;
  audioStorage?: string;
  cleanupStatus?: string;
  [field: string]: unknown;
}

export interface RequestDictationOptions {
  requestId?: string;
  signal?: AbortSignal;
  snippetTriggers?: readonly string[];
  /** The sign-in to read; the page's hosted backend by default. */
  session?: ServiceSession;
}

type Language = "id" | "en";
const lang = (language: unknown): Language => (language === "en" ? "en" : "id");

const sessionChangedError = () => new ApiError(sessionChanged, "SESSION_CHANGED", 0, false);

export function serviceUrl(settings: Pick<Settings, "apiUrl">, path: string): string {
  return `${String(settings.apiUrl ?? "").replace(/\/+$/, "")}${path}`;
}

export async function serviceHeaders(language: unknown = "id", session: ServiceSession = hostedBackend): Promise<Record<string, string>> {
  const token = await session.getValidAccessToken();
  if (!token) {
    const text = String(messagesForLanguage(lang(language)).ui_apiclient_login_session_expired_please_sign_in_again);
    throw new ApiError(text, "INVALID_SESSION", 401, false);
  }
  return { Authorization: `Bearer ${token}`, "X-Client-Platform": clientPlatform };
}

export async function apiErrorFromResponse(response: Response, language: unknown = "id"): Promise<ApiError> {
  let body: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(await readBoundedText(response, maxErrorBodyBytes));
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) body = parsed as Record<string, unknown>;
  } catch {
    // No readable error body (none, not JSON, or too large): the status speaks for itself.
  }
  const code = typeof body.error === "string" && body.error !== "" ? body.error : `HTTP_${response.status}`;
  const message =
    typeof body.message === "string" && body.message !== ""
      ? body.message
      : formatMessage(String(messagesForLanguage(lang(language)).serverHttpError), { status: response.status });
  const retryable = retryableStatuses.has(response.status) || retryableCodes.has(code);
  // A number, or a text of one; Number() alone would read true as 1 and [7] as 7.
  const given = body.retryAfterSec;
  const wait = typeof given === "number" || typeof given === "string" ? Number(given) : NaN;
  const retryAfterSec = Number.isFinite(wait) ? Math.min(maxRetryAfterSec, Math.max(0, wait)) : 0;
  return new ApiError(message, code, response.status, retryable, retryAfterSec);
}

export function dictationOptions(settings: Settings, snippetTriggers?: readonly string[] | null): DictationOptions {
  return {
    language: requestLanguage(settings),
    vocabulary: normalizeTermList(settings.vocabulary),
    snippetTriggers: normalizeTermList(snippetTriggers ?? []),
    formattingMode: settings.formattingMode === "raw" ? "raw" : "auto",
  };
}

export function dictationFormData(wav: Blob, settings: Settings, snippetTriggers?: readonly string[] | null): FormData {
  const form = new FormData();
  form.append("audio", wav, "recording.wav");
  form.append("options", JSON.stringify(dictationOptions(settings, snippetTriggers)));
  return form;
}

function ownerGuard(session: ServiceSession, signal?: AbortSignal) {
  const owner = session.getCurrentUser()?.id ?? null;
  return {
    owner,
    check() {
      if (!owner || (session.getCurrentUser()?.id ?? null) !== owner || signal?.aborted) throw sessionChangedError();
    },
  };
}

function isDictationResult(body: unknown, requestId: string): body is DictationResult {
  if (!body || typeof body !== "object") return false;
  const b = body as Record<string, unknown>;
  return b.requestId === requestId && typeof b.cleanText === "string" && typeof b.rawText === "string" && b.success === true;
}

/** What a failed request becomes: an `ApiError` stays, a stop by the request's own timer is a timeout, anything else a lost network. */
function attemptFailure(error: unknown, timedOut: boolean, language: Language): ApiError {
  if (error instanceof ApiError) return error;
  if (timedOut) return new ApiError(timeoutText[language], "TIMEOUT", 0, true);
  if (isEngineNetworkError(error)) {
    return new ApiError(messagesForLanguage(language).ui_authscreen_cannot_connect_check_your_internet_connection_and as string, "NETWORK_ERROR", 0, true);
  }
  if (error instanceof Error) return new ApiError(error.message, "NETWORK_ERROR", 0, true);
  return new ApiError(networkText[language], "NETWORK_ERROR", 0, true);
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const invalidResponse = () => new ApiError(invalidDictationResponse, "INVALID_RESPONSE", 502, true);

/**
 * A success reply's JSON body, read with the reply bound: a body that is too large or not JSON is
 * a reply that fails the checks. A read that fails or is aborted fails as it did.
 */
export async function readReplyJson(response: Response): Promise<unknown> {
  let text: string;
  try {
    text = await readBoundedText(response, maxReplyBytes);
  } catch (error) {
    if (error instanceof Error && error.name === "ReplyTooLarge") throw invalidResponse();
    throw error;
  }
  try {
    return JSON.parse(text);
  } catch {
    throw invalidResponse();
  }
}

/** Sends one recording for transcription; a retryable failure is tried once more with the same id. */
export async function requestDictation(wav: Blob, settings: Settings, options: RequestDictationOptions = {}): Promise<DictationResult> {
  const requestId = options.requestId || crypto.randomUUID();
  const session = options.session ?? hostedBackend;
  const signal = options.signal;
  const language = lang(settings.appLanguage);
  const guard = ownerGuard(session, signal);
  const url = serviceUrl(settings, "/api/dictate");

  for (let attempt = 1; attempt <= dictationAttempts; attempt += 1) {
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, dictationAttemptTimeoutMs);
    const forward = () => controller.abort();
    signal?.addEventListener("abort", forward);
    let failure: ApiError;
    try {
      guard.check();
      const headers = await serviceHeaders(language, session);
      guard.check();
      const response = await fetch(url, {
        method: "POST",
        headers: { ...headers, "X-Request-ID": requestId },
        body: dictationFormData(wav, settings, options.snippetTriggers),
        signal: controller.signal,
      });
      if (!response.ok) throw await apiErrorFromResponse(response, language);
      const body: unknown = await readReplyJson(response);
      guard.check();
      if (!isDictationResult(body, requestId)) throw invalidResponse();
      return { ...body, rawText: cleanReplyText(body.rawText), cleanText: cleanReplyText(body.cleanText) };
    } catch (error) {
      guard.check();
      failure = attemptFailure(error, timedOut, language);
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener("abort", forward);
    }
    if (!failure.retryable || failure.retryAfterSec > 0 || attempt === dictationAttempts) throw failure;
    await wait(dictationRetryPauseMs);
  }
  // Not reached: the last attempt either answers or throws.
  throw sessionChangedError();
}

export interface AudioAnswer<T> {
  /** What `read` made of the response. */
  body: T;
  /** Fails with "Session changed" once another user (or none) is signed in. */
  check(): void;
}

/**
 * One request for a cloud copy ("/api/audio/<id>"), or for a batch of them when no id is given,
 * its body read by `read`. The time limit covers the request and the reading, and ends with them.
 */
export async function audioRequest<T>(
  settings: Settings,
  historyId: string | null | undefined,
  method: "GET" | "DELETE",
  read: (response: Response) => Promise<T>,
  session: ServiceSession = hostedBackend,
): Promise<AudioAnswer<T>> {
  const language = lang(settings.appLanguage);
  const guard = ownerGuard(session);
  guard.check();
  const headers = await serviceHeaders(language, session);
  guard.check();
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, cloudAudioTimeoutMs);
  try {
    const response = await fetch(serviceUrl(settings, `/api/audio/${historyId ? encodeURIComponent(historyId) : ""}`), {
      method,
      headers,
      cache: "no-store",
      signal: controller.signal,
    });
    guard.check();
    if (!response.ok) throw await apiErrorFromResponse(response, language);
    const body = await read(response);
    return { body, check: guard.check };
  } catch (error) {
    guard.check();
    throw attemptFailure(error, timedOut, language);
  } finally {
    clearTimeout(timer);
  }
}

export async function fetchCloudAudio(settings: Settings, historyId: string, session: ServiceSession = hostedBackend): Promise<Blob> {
  const { body, check } = await audioRequest(settings, historyId, "GET", (response) => response.blob(), session);
  check();
  return body;
}

export async function deleteCloudAudio(settings: Settings, historyId: string, session: ServiceSession = hostedBackend): Promise<void> {
  await audioRequest(settings, historyId, "DELETE", async () => undefined, session);
}

/** Deletes every cloud copy of the signed-in user, batch after batch, then tells the page. */
export async function deleteAllCloudAudio(settings: Settings, session: ServiceSession = hostedBackend): Promise<void> {
  const owner = session.getCurrentUser()?.id ?? null;
  for (;;) {
    if ((session.getCurrentUser()?.id ?? null) !== owner) throw new Error(sessionChanged);
    const { body, check } = await audioRequest(settings, null, "DELETE", (response) => response.json() as Promise<{ done?: unknown; deleted?: unknown } | null>, session);
    check();
    if (body?.done === true) break;
    if (!body?.deleted) throw new Error(audioDeletionUnfinished);
  }
  window.dispatchEvent(new CustomEvent(cloudAudioClearedEvent, { detail: { userId: owner } }));
}
