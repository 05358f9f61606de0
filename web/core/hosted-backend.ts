// The page's only access to the hosted backend: the account, the sign-in state every screen
// follows, the profile row and the user's rows of the four data tables.
import { AuthClient, isAuthApiError, isAuthRetryableFetchError, isAuthSessionMissingError, navigatorLock, type Session, type User } from "@supabase/auth-js";
import { PostgrestClient } from "@supabase/postgrest-js";
import { isAppCategory } from "./app-categories";
import { readBoundedText, ReplyTooLarge } from "./bounded-read";
import { backendKey, backendUrl, siteUrl } from "./config";
import { openAuthChannelReceiver, postAuthChannelMessage } from "./desktop-state";
import { provideSignInState, type Profile, type SignInState, type SignedInUser } from "./sign-in";
import { sessionEndedKey, signedOutByUserKey } from "./storage-keys";

export const notConfiguredSignIn = "Supabase belum dikonfigurasi. Hubungkan URL & Anon Key terlebih dahulu.";
export const notConfigured = "Supabase belum dikonfigurasi.";
export const noSessionCreated = "Sesi tidak dibuat. Pastikan email sudah dikonfirmasi.";
export const signOutFailed = "Gagal keluar. Coba lagi. / Could not sign out. Try again.";
export const sessionChanged = "Session changed";
export const cloudReadFailed = "Cloud read failed";
export const cloudHistoryReadFailed = "Cloud history read failed";
export const cloudWriteFailed = "Cloud write failed";
export const cloudDeleteFailed = "Cloud delete failed";
export const invalidAvatar = "Avatar tidak valid atau terlalu besar. / Invalid or oversized avatar.";
export const profileNotFound = "Profil tidak ditemukan. / Profile not found.";

export const requestTimeLimitMs = 15_000;
export const accountPageSize = 500;
export const cloudHistoryLimit = 100;
/**
 * The longest text a history row keeps: well past what the dictation service makes of its
 * longest recording (300 s). A longer one is cut and ends with `cutMark`.
 */
export const maxHistoryTextLength = 20_000;
export const cutMark = " […]";
const maxTermLength = 64;
const maxSnippetContent = 4_000;
const maxAvatarLength = 350_000;
const avatarPattern = /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/=]+$/;

export interface VocabularyItem {
  id: string;
  word: string;
  category: string;
  createdAt: number;
}

export interface Snippet {
  id: string;
  trigger: string;
  content: string;
  category: string;
  createdAt: number;
  updatedAt?: number;
}

export interface ScratchpadNoteRecord {
  id: string;
  title: string;
  content: string;
  contentFormat: string;
  pinned: boolean;
  createdAt: number;
  updatedAt: number;
}

export interface HistoryItem {
  id: string;
  timestamp: number;
  rawText: string;
  cleanText: string;
  durationMs: number;
  wordCount: number;
  hasAudio: boolean;
  audioStorage?: "r2";
  audioDurationSec?: number;
  detectedLanguage?: string;
  cleanupStatus?: string;
  pasteStatus?: "pasted" | "copied_only" | "disabled";
  appId?: string;
  appName?: string;
  appCategory?: string;
  flagged?: boolean;
}

type Row = Record<string, unknown>;
type AuthListener = (user: User | null, session: Session | null) => void;

const epoch = (value: unknown): number => {
  const ms = typeof value === "string" || typeof value === "number" ? new Date(value).getTime() : NaN;
  return Number.isFinite(ms) ? ms : 0;
};
const isoText = (ms: number) => new Date(ms).toISOString();
const presentText = (value: unknown) => (typeof value === "string" && value !== "" ? value : undefined);

/** A text of at most `limit` units; a longer one is cut and ends with the cut mark. */
export function boundedText(value: unknown, limit: number): string {
  const text = String(value ?? "");
  if (text.length <= limit) return text;
  let end = limit - cutMark.length;
  // Never half of a surrogate pair.
  if (end > 0 && /[\uD800-\uDBFF]/.test(text[end - 1])) end -= 1;
  return text.slice(0, end) + cutMark;
}

// Row mappings ---------------------------------------------------------------------------------

export function vocabularyFromRow(row: Row): VocabularyItem {
  return { id: String(row.id), word: boundedText(row.word, maxTermLength), category: String(row.category ?? "General"), createdAt: epoch(row.created_at) };
}

export function vocabularyToRow(userId: string, item: VocabularyItem): Row {
  return { id: item.id, user_id: userId, word: item.word, category: item.category, created_at: isoText(item.createdAt) };
}

export function snippetFromRow(row: Row): Snippet {
  const snippet: Snippet = {
    id: String(row.id),
    trigger: boundedText(row.trigger, maxTermLength),
    content: boundedText(row.content, maxSnippetContent),
    category: String(row.category ?? ""),
    createdAt: epoch(row.created_at),
  };
  if (row.updated_at !== null && row.updated_at !== undefined && row.updated_at !== "") snippet.updatedAt = epoch(row.updated_at);
  return snippet;
}

export function snippetToRow(userId: string, snippet: Snippet): Row {
  return {
    id: snippet.id,
    user_id: userId,
    trigger: snippet.trigger,
    content: snippet.content,
    category: snippet.category || "personal",
    created_at: isoText(snippet.createdAt),
    updated_at: isoText(snippet.updatedAt ?? snippet.createdAt),
  };
}

export function noteFromRow(row: Row): ScratchpadNoteRecord {
  return {
    id: String(row.id),
    title: String(row.title ?? ""),
    content: String(row.content ?? ""),
    contentFormat: presentText(row.content_format) ?? "plain",
    pinned: row.pinned === true,
    createdAt: epoch(row.created_at),
    updatedAt: epoch(row.updated_at),
  };
}

export function noteToRow(userId: string, note: Partial<ScratchpadNoteRecord> & { id: string }): Row {
  return {
    id: note.id,
    user_id: userId,
    title: note.title || "Untitled Note",
    content: note.content ?? "",
    content_format: note.contentFormat ?? "plain",
    pinned: note.pinned ?? false,
    created_at: isoText(note.createdAt ?? Date.now()),
    updated_at: isoText(note.updatedAt ?? note.createdAt ?? Date.now()),
  };
}

export const historyColumns =
  "id,created_at,raw_text,clean_text,duration_ms,word_count,has_audio,audio_duration_sec,audio_storage," +
  "detected_language,cleanup_status,paste_status,app_id,app_name,app_category,flagged";

export function historyFromRow(row: Row): HistoryItem {
  const item: HistoryItem = {
    id: String(row.id),
    timestamp: epoch(row.created_at),
    rawText: boundedText(row.raw_text, maxHistoryTextLength),
    cleanText: boundedText(row.clean_text, maxHistoryTextLength),
    durationMs: Number(row.duration_ms ?? 0),
    wordCount: Number(row.word_count ?? 0),
    hasAudio: row.has_audio === true,
  };
  if (row.audio_duration_sec !== null && row.audio_duration_sec !== undefined) item.audioDurationSec = Number(row.audio_duration_sec);
  if (row.audio_storage === "r2") item.audioStorage = "r2";
  const optional = [
    ["detected_language", "detectedLanguage"],
    ["cleanup_status", "cleanupStatus"],
    ["paste_status", "pasteStatus"],
    ["app_id", "appId"],
    ["app_name", "appName"],
  ] as const;
  for (const [column, field] of optional) {
    const value = presentText(row[column]);
    if (value !== undefined) (item as unknown as Row)[field] = value;
  }
  if (isAppCategory(row.app_category)) item.appCategory = row.app_category;
  if (typeof row.flagged === "boolean") item.flagged = row.flagged;
  return item;
}

export function historyToRow(userId: string, item: HistoryItem): Row {
  const seconds = item.audioDurationSec ?? Math.floor(Number(item.durationMs ?? 0) / 1000 + 0.5);
  return {
    id: item.id,
    user_id: userId,
    created_at: isoText(item.timestamp),
    raw_text: item.rawText,
    clean_text: item.cleanText,
    duration_ms: item.durationMs,
    word_count: item.wordCount,
    has_audio: item.hasAudio ?? false,
    audio_duration_sec: seconds,
    audio_storage: item.audioStorage ?? null,
    detected_language: item.detectedLanguage ?? null,
    cleanup_status: item.cleanupStatus ?? null,
    paste_status: item.pasteStatus ?? null,
    app_id: item.appId ?? null,
    app_name: item.appName ?? null,
    app_category: item.appCategory ?? null,
    flagged: item.flagged ?? false,
  };
}

/** The rows that belong to the user; another user's rows are never taken in. */
function ownRows(rows: Row[], userId: string, table: string): Row[] {
  const own = rows.filter((row) => row && typeof row === "object" && row.user_id === userId && typeof row.id === "string" && row.id !== "");
  if (own.length < rows.length) console.warn(`[Supabase] ${table}: refused ${rows.length - own.length} rows not of the signed-in user`);
  return own;
}

/** The backend's error object as an Error carrying its message (and code). */
function asError(error: unknown): Error {
  if (error instanceof Error) return error;
  const e = error as { message?: unknown; code?: unknown } | null;
  const made = new Error(typeof e?.message === "string" && e.message !== "" ? e.message : String(error));
  if (typeof e?.code === "string") (made as Error & { code?: string }).code = e.code;
  return made;
}

export interface HostedBackendConfig {
  url: string;
  key: string;
  siteUrl: string;
  /** Each request's time limit, the token refresh it waits for included (tests shorten it). */
  timeLimitMs?: number;
  /** Where the client keeps its session; the page's local storage by default. */
  storage?: Storage;
  /** The client library's storage key (tests give each simulated window the same one). */
  storageKey?: string;
  fetch?: typeof fetch;
}

export function isConfigured(url: string, key: string): boolean {
  return url !== "" && key !== "" && !url.includes("your-project");
}

/**
 * The two parts of the backend's client library the pages use: its auth API and its REST
 * API. Each page parses and runs only these, not the library's realtime, storage and
 * functions clients; they are set up as the library's `createClient` sets them up, so that
 * the requests and the stored sign-in stay the same.
 */
export interface BackendClient {
  auth: InstanceType<typeof AuthClient>;
  from: PostgrestClient["from"];
}

// The client identity the library's full client sends with every request.
export const clientInfoHeader = { "X-Client-Info": "supabase-js/2.109.0; runtime=web" };

export interface BackendClientOptions {
  storage?: Storage;
  storageKey?: string;
  fetch?: typeof fetch;
  timeLimitMs?: number;
  /** Told of every table request the backend refused with 401 (the session may have ended). */
  onUnauthorized?: () => void;
}

/** The platform's time-out error, as a fetch aborted by `AbortSignal.timeout` rejects with. */
function timeoutError(): Error {
  return new DOMException("signal timed out", "TimeoutError");
}

/** A signal that aborts when `signal` does or after `ms`, whichever comes first. */
function limitSignal(signal: AbortSignal | null | undefined, ms: number): AbortSignal {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(timeoutError()), Math.max(0, ms));
  const stop = () => clearTimeout(timer);
  controller.signal.addEventListener("abort", stop, { once: true });
  if (signal) {
    if (signal.aborted) controller.abort(signal.reason);
    else signal.addEventListener("abort", () => controller.abort(signal.reason), { once: true });
  }
  return controller.signal;
}

/** `work`, or the signal's reason once it aborts first. */
function untilAborted<T>(work: Promise<T>, signal: AbortSignal | null | undefined): Promise<T> {
  if (!signal) return work;
  if (signal.aborted) return Promise.reject(signal.reason);
  return new Promise<T>((resolve, reject) => {
    const abort = () => reject(signal.reason);
    signal.addEventListener("abort", abort, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener("abort", abort));
  });
}

/** The refresh token a token-refresh request carries, or null for any other auth request. */
function refreshTokenOf(input: RequestInfo | URL, init?: RequestInit): string | null {
  const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
  if (!url.includes("grant_type=refresh_token")) return null;
  try {
    const body = JSON.parse(typeof init?.body === "string" ? init.body : "{}") as { refresh_token?: unknown };
    return typeof body.refresh_token === "string" ? body.refresh_token : "";
  } catch {
    return "";
  }
}

/** What one row of a table may hold, as the backend sends it: far past what the page writes. */
const rowByteLimits: Record<string, number> = {
  dictation_history: 64 * 1024,
  snippets: 16 * 1024,
  vocabulary_items: 2 * 1024,
  // What the backend takes in one write.
  scratchpad_notes: 8 * 1024 * 1024,
  profiles: 512 * 1024,
};
const answerSlackBytes = 64 * 1024;
/** No answer is taken past this, whatever was asked for. */
export const answerCeilingBytes = 32 * 1024 * 1024;
export const authAnswerLimitBytes = 1024 * 1024;
export const answerTooLarge = "The backend's answer is larger than what was asked for";

/** The largest answer a table request may get: the rows it asks for, each at its table's limit. */
export function answerByteLimit(method: string, address: string): number {
  const url = new URL(address);
  const perRow = rowByteLimits[url.pathname.split("/").pop() ?? ""] ?? answerSlackBytes;
  const asked = method === "GET" || method === "HEAD" ? Number(url.searchParams.get("limit") ?? 1) : 1;
  const rows = Number.isFinite(asked) && asked >= 1 ? asked : 1;
  return Math.min(answerCeilingBytes, answerSlackBytes + perRow * rows);
}

/** Whether a parsed row holds more than its table's rows may (its texts counted). */
export function rowTooLarge(row: Row, table: string): boolean {
  const limit = rowByteLimits[table] ?? answerSlackBytes;
  let size = 0;
  for (const value of Object.values(row)) size += typeof value === "string" ? value.length : 16;
  return size > limit;
}

/**
 * The answer read to its end only while it stays within `limit` bytes: a longer one (as its
 * Content-Length says, or as it streams in) is cancelled unread and answered here as a failed
 * request, which is not retried and leaves what is stored as it was.
 */
export async function boundedAnswer(response: Response, limit: number): Promise<Response> {
  if (!response.body || response.status === 204 || response.status === 304) return response;
  const refuse = () =>
    new Response(JSON.stringify({ code: "answer_too_large", message: answerTooLarge, details: null, hint: null }), {
      status: 502,
      headers: { "Content-Type": "application/json" },
    });
  let text: string;
  try {
    text = await readBoundedText(response, limit);
  } catch (error) {
    if (error instanceof ReplyTooLarge) return refuse();
    throw error;
  }
  return new Response(text, { status: response.status, statusText: response.statusText, headers: response.headers });
}

const requestMethod = (input: RequestInfo | URL, init?: RequestInit) => (init?.method ?? (input instanceof Request ? input.method : "GET")).toUpperCase();
const requestAddress = (input: RequestInfo | URL) => (typeof input === "string" ? input : input instanceof URL ? input.href : input.url);

// How long the auth library goes on retrying one refresh that fails for a network reason.
const libraryRefreshRetryMs = 30_000;

export function createBackendClient(url: string, key: string, options: BackendClientOptions = {}): BackendClient {
  const trimmed = url.trim();
  if (!/^https?:\/\//i.test(trimmed)) throw new Error("Invalid supabaseUrl: Must be a valid HTTP or HTTPS URL.");
  const base = new URL(trimmed.endsWith("/") ? trimmed : `${trimmed}/`);
  if (!key) throw new Error("supabaseKey is required.");
  const limit = options.timeLimitMs ?? requestTimeLimitMs;
  // Nothing the backend answers goes into the web engine's disk cache: the account's rows are
  // kept only where the user's storage choice keeps them.
  const send: typeof fetch = (input, init) => (options.fetch ?? fetch)(input, { ...init, cache: "no-store" });
  // The auth library sends its requests without a time limit, and retries a refresh that fails
  // for a network reason (a 503, say) for half a minute. Each of its requests gets the limit,
  // and the attempts at one refresh all end within the limit of the first: later attempts fail
  // here without being sent, which the library takes as a network failure (the sign-in stays).
  let refreshing: { token: string; startedAt: number } | null = null;
  const sendAuth: typeof fetch = (input, init) => {
    const token = refreshTokenOf(input, init);
    let ms = limit;
    if (token !== null) {
      const now = Date.now();
      if (!refreshing || refreshing.token !== token || now - refreshing.startedAt >= libraryRefreshRetryMs) {
        refreshing = { token, startedAt: now };
      }
      ms = refreshing.startedAt + limit - now;
      if (ms <= 0) return Promise.reject(new TypeError("the token refresh ran past its time limit"));
    }
    return send(input, { ...init, signal: limitSignal(init?.signal, ms) }).then((response) => boundedAnswer(response, authAnswerLimitBytes));
  };
  const auth = new AuthClient({
    url: new URL("auth/v1", base).href,
    headers: { Authorization: `Bearer ${key}`, apikey: key, ...clientInfoHeader },
    // The library's own default: one key per backend, which every window shares.
    storageKey: options.storageKey ?? `sb-${base.hostname.split(".")[0]}-auth-token`,
    autoRefreshToken: true,
    persistSession: true,
    detectSessionInUrl: false,
    storage: options.storage,
    flowType: "implicit",
    fetch: sendAuth,
    hasCustomAuthorizationHeader: false,
    // The three windows share one stored session: holding the lock across windows, each
    // refresh token is sent once, and a window that waited reads the refreshed session.
    ...(typeof navigator !== "undefined" && navigator.locks ? { lock: navigatorLock, lockAcquireTimeout: limit } : {}),
  });
  // A table request carries the signed-in user's access token, and waits for a refresh of it
  // only within its own time limit. Without a token it is not sent: with the publishable key as
  // its bearer the row-secured tables would answer as if the user had no rows. It is answered
  // here, in the form the library reads, as the backend answers a request without a valid token.
  const sendWithAuth: typeof fetch = async (input, init) => {
    const { data } = await untilAborted(auth.getSession(), init?.signal);
    const token = data.session?.access_token;
    if (!token) {
      return new Response(JSON.stringify({ code: "PGRST301", message: sessionChanged, details: null, hint: null }), {
        status: 401,
        headers: { "Content-Type": "application/json" },
      });
    }
    const headers = new Headers(init?.headers);
    if (!headers.has("apikey")) headers.set("apikey", key);
    if (!headers.has("Authorization")) headers.set("Authorization", `Bearer ${token}`);
    const response = await send(input, { ...init, headers });
    if (response.status === 401) options.onUnauthorized?.();
    return boundedAnswer(response, answerByteLimit(requestMethod(input, init), requestAddress(input)));
  };
  const rest = new PostgrestClient(new URL("rest/v1", base).href, { headers: clientInfoHeader, schema: "public", fetch: sendWithAuth });
  return { auth, from: (relation) => rest.from(relation) };
}

function sharedStorage(): Storage | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}

function writeShared(key: string, value: string | null): void {
  try {
    const storage = sharedStorage();
    if (value === null) storage?.removeItem(key);
    else storage?.setItem(key, value);
  } catch {
    // Only the notice on the sign-in screen depends on it.
  }
}

const markSessionEnded = () => writeShared(sessionEndedKey, String(Date.now()));
const clearSessionEnded = () => writeShared(sessionEndedKey, null);
const userSignOutWindowMs = 30_000;

function signedOutByUserLately(): boolean {
  const at = Number(sharedStorage()?.getItem(signedOutByUserKey) ?? 0);
  return Date.now() - at < userSignOutWindowMs;
}

/** Whether the backend ended this device's session (the sign-in screens say so). */
export function sessionEndedNotice(): boolean {
  try {
    return sharedStorage()?.getItem(sessionEndedKey) != null;
  } catch {
    return false;
  }
}

/** The user id an access token names, or null when it is not a readable token. */
export function tokenSubject(token: string): string | null {
  const part = token.split(".")[1];
  if (!part) return null;
  try {
    const json = atob(part.replace(/-/g, "+").replace(/_/g, "/").padEnd(Math.ceil(part.length / 4) * 4, "="));
    const sub = (JSON.parse(json) as { sub?: unknown }).sub;
    return typeof sub === "string" ? sub : null;
  } catch {
    return null;
  }
}

/** A session is the user's when both its user and its access token name that user. */
export function sessionBelongsTo(session: Session, userId: string): boolean {
  return session.user?.id === userId && tokenSubject(session.access_token ?? "") === userId;
}

/** The backend's word that the session is over (not a network failure). */
function sessionIsGone(error: unknown): boolean {
  if (isAuthSessionMissingError(error)) return true;
  return isAuthApiError(error) && (error.status === 400 || error.status === 401 || error.status === 403);
}

function isLockTimeout(error: unknown): boolean {
  return (error as { isAcquireTimeout?: unknown } | null)?.isAcquireTimeout === true;
}

export class HostedBackend implements SignInState {
  client: BackendClient | null = null;
  currentSession: Session | null = null;
  currentUser: User | null = null;
  authListeners: AuthListener[] = [];
  initialSessionPromise: Promise<void>;
  initialSessionError: unknown = null;
  private readonly site: string;
  private readonly timeLimitMs: number;
  private closeReceiver: () => void = () => {};
  private signingOut = false;
  private checkingSession: Promise<void> | null = null;
  private unsubscribeClient: () => void = () => {};

  constructor(config: HostedBackendConfig) {
    this.site = config.siteUrl.replace(/\/+$/, "");
    this.timeLimitMs = config.timeLimitMs ?? requestTimeLimitMs;
    if (isConfigured(config.url, config.key)) {
      try {
        this.client = createBackendClient(config.url, config.key, {
          storage: config.storage ?? (typeof window !== "undefined" ? window.localStorage : undefined),
          ...(config.storageKey ? { storageKey: config.storageKey } : {}),
          fetch: config.fetch,
          timeLimitMs: this.timeLimitMs,
          onUnauthorized: () => void this.checkSessionEnded(),
        });
      } catch (error) {
        console.error("[Supabase] Failed to initialize client:", error);
        this.client = null;
      }
    }
    this.initialSessionPromise = this.client ? this.restore(this.client) : Promise.resolve();
  }

  private async restore(client: BackendClient): Promise<void> {
    try {
      const { data, error } = await client.auth.getSession();
      if (error) throw error;
      this.adopt(data.session);
      this.initialSessionError = null;
    } catch (error) {
      this.currentSession = null;
      this.currentUser = null;
      this.initialSessionError = error;
    }
    this.notify();
    try {
      const { data } = client.auth.onAuthStateChange((event, session) => {
        if (event === "TOKEN_REFRESHED" && session && this.currentUser && !sessionBelongsTo(session, this.currentUser.id)) {
          void this.endSession();
          return;
        }
        if (event === "SIGNED_OUT" && this.currentUser && !this.signingOut && !signedOutByUserLately()) markSessionEnded();
        if (event === "SIGNED_IN" && session) clearSessionEnded();
        this.adopt(session);
        this.notify();
        if (event === "SIGNED_IN" || event === "SIGNED_OUT") postAuthChannelMessage(event);
      });
      this.unsubscribeClient = () => data.subscription.unsubscribe();
      this.closeReceiver = openAuthChannelReceiver((type) => {
        if (type === "SIGNED_OUT") {
          this.adopt(null);
          this.notify();
        } else {
          void this.reread();
        }
      });
    } catch (error) {
      console.error("[Supabase] Failed to initialize client:", error);
    }
  }

  private async reread(): Promise<void> {
    if (!this.client) return;
    try {
      const { data, error } = await this.client.auth.getSession();
      // A refresh that failed for a network reason leaves the stored sign-in as it was.
      if (error && isAuthRetryableFetchError(error)) return;
      this.adopt(data.session);
    } catch {
      // The stored sign-in stays as this page knew it; the next token check reads it again.
    }
    this.notify();
  }

  private adopt(session: Session | null): void {
    this.currentSession = session;
    this.currentUser = session?.user ?? null;
  }

  private notify(): void {
    for (const listener of [...this.authListeners]) {
      try {
        listener(this.currentUser, this.currentSession);
      } catch (error) {
        console.error("[Supabase] sign-in listener failed:", error);
      }
    }
  }

  /** Stops the page-lifetime subscriptions (tests use it; a page never does). */
  dispose(): void {
    this.unsubscribeClient();
    this.closeReceiver();
    this.client?.auth.stopAutoRefresh().catch(() => {});
  }

  // Sign-in state -----------------------------------------------------------------------------

  onAuthChange(listener: (user: SignedInUser | null, session?: Session | null) => void): () => void {
    const wrapped: AuthListener = (user, session) => listener(user as SignedInUser | null, session);
    this.authListeners.push(wrapped);
    wrapped(this.currentUser, this.currentSession);
    return () => {
      this.authListeners = this.authListeners.filter((l) => l !== wrapped);
    };
  }

  getCurrentUser(): User | null {
    return this.currentUser;
  }

  async waitForInitialSession(): Promise<{ user: SignedInUser | null; error: unknown }> {
    await this.initialSessionPromise;
    return { user: this.currentUser as SignedInUser | null, error: this.initialSessionError };
  }

  /**
   * The signed-in account's access token, refreshed by the library when it has expired.
   * A refresh that the backend refuses signs this page out; one that fails for a network
   * reason keeps the stored sign-in and rejects with that network error, so the caller can
   * say the connection failed instead of dropping the account.
   */
  async getValidAccessToken(): Promise<string | null> {
    await this.initialSessionPromise;
    if (!this.client) return null;
    let result: Awaited<ReturnType<BackendClient["auth"]["getSession"]>>;
    try {
      // The dictation request that waits for this token has its own limit; so has the wait.
      result = await untilAborted(this.client.auth.getSession(), AbortSignal.timeout(this.timeLimitMs));
    } catch (error) {
      if ((error as { name?: unknown } | null)?.name === "TimeoutError") throw error;
      if (isAuthRetryableFetchError(error) || isLockTimeout(error)) throw error;
      this.sessionRefused();
      return null;
    }
    if (result.error) {
      if (isAuthRetryableFetchError(result.error) || isLockTimeout(result.error)) throw result.error;
      this.sessionRefused();
      return null;
    }
    const before = this.currentUser?.id ?? null;
    if (before !== null && result.data.session && !sessionBelongsTo(result.data.session, before)) {
      await this.endSession();
      return null;
    }
    this.adopt(result.data.session);
    if ((this.currentUser?.id ?? null) !== before) this.notify();
    return result.data.session?.access_token ?? null;
  }

  // Account -----------------------------------------------------------------------------------

  async signIn(email: string, password: string) {
    if (!this.client) throw new Error(notConfiguredSignIn);
    const { data, error } = await this.client.auth.signInWithPassword({ email, password });
    if (error) throw error;
    if (!data.session) throw new Error(noSessionCreated);
    this.adopt(data.session);
    this.notify();
    return data;
  }

  async signUp(email: string, password: string, firstName?: string, lastName?: string) {
    if (!this.client) throw new Error(notConfigured);
    const { data, error } = await this.client.auth.signUp({
      email,
      password,
      options: {
        emailRedirectTo: `${this.site}/auth/confirmed`,
        data: { first_name: firstName ?? "", last_name: lastName ?? "" },
      },
    });
    if (error) throw error;
    this.adopt(data.session);
    this.notify();
    return { ...data, requiresEmailConfirmation: !data.session };
  }

  async resendConfirmation(email: string): Promise<void> {
    if (!this.client) throw new Error(notConfigured);
    const { error } = await this.client.auth.resend({ type: "signup", email, options: { emailRedirectTo: `${this.site}/auth/confirmed` } });
    if (error) throw error;
  }

  async requestPasswordReset(email: string): Promise<void> {
    if (!this.client) throw new Error(notConfigured);
    const { error } = await this.client.auth.resetPasswordForEmail(email, { redirectTo: `${this.site}/auth/reset` });
    if (error) throw error;
  }

  async signOut(): Promise<void> {
    clearSessionEnded();
    writeShared(signedOutByUserKey, String(Date.now()));
    if (this.client) {
      this.signingOut = true;
      try {
        const { error } = await this.client.auth.signOut({ scope: "local" });
        if (error) {
          const { data } = await this.client.auth.getSession().catch(() => ({ data: { session: null } }));
          if (data.session) throw new Error(signOutFailed);
        }
      } finally {
        this.signingOut = false;
      }
    }
    this.adopt(null);
    this.notify();
    postAuthChannelMessage("SIGNED_OUT");
  }

  // Ended sessions ----------------------------------------------------------------------------

  /**
   * After a table request was refused with 401: a refresh tells whether the session still
   * lives (an access token that expired on the way) or has ended on the backend (revoked,
   * refresh token spent, password changed elsewhere), which signs this device out.
   */
  checkSessionEnded(): Promise<void> {
    const client = this.client;
    const userId = this.currentUser?.id;
    if (!client || !userId) return Promise.resolve();
    this.checkingSession ??= (async () => {
      const { data, error } = await client.auth.refreshSession();
      if (this.currentUser?.id !== userId) return;
      if (error) {
        if (sessionIsGone(error)) await this.endSession();
        return;
      }
      if (data.session && !sessionBelongsTo(data.session, userId)) await this.endSession();
    })()
      .catch((error) => console.warn("[Supabase] session check failed:", error))
      .finally(() => {
        this.checkingSession = null;
      });
    return this.checkingSession;
  }

  /** Signs this device out because the backend ended the session; every window says so. */
  private async endSession(): Promise<void> {
    markSessionEnded();
    if (this.client) {
      this.signingOut = true;
      try {
        await this.client.auth.signOut({ scope: "local" });
      } catch {
        // The session is gone either way; the stored copy is what the library could not remove.
      } finally {
        this.signingOut = false;
      }
    }
    this.adopt(null);
    this.notify();
    postAuthChannelMessage("SIGNED_OUT");
  }

  /** A refresh the backend refused: the library has dropped the stored session. */
  private sessionRefused(): void {
    if (this.currentUser) markSessionEnded();
    this.adopt(null);
    this.notify();
  }

  // Profile -----------------------------------------------------------------------------------

  /**
   * The user's profile row. Without a row (a successful answer) a profile is built from the
   * signed-in user; a failed read (network, time-out, backend error) answers null, so that
   * nothing built from sign-up data overwrites the names the user saved.
   */
  async fetchProfile(userId: string): Promise<Profile | null> {
    if (!this.client) return null;
    try {
      // Within the limit too: the read may wait for a token refresh that does not come.
      const { data, error } = await this.client
        .from("profiles")
        .select("*")
        .eq("id", userId)
        .abortSignal(AbortSignal.timeout(this.timeLimitMs))
        .maybeSingle();
      if (error) {
        console.error("[Supabase] fetchProfile error:", error);
        return null;
      }
      if (data) return data as Profile;
      const user = this.currentUser;
      if (!user || user.id !== userId) return null;
      const meta = (user.user_metadata ?? {}) as Record<string, unknown>;
      const now = new Date().toISOString();
      const built: Profile = {
        id: userId,
        email: user.email ?? "",
        first_name: typeof meta.first_name === "string" ? meta.first_name : "",
        last_name: typeof meta.last_name === "string" ? meta.last_name : "",
        created_at: user.created_at ?? now,
        updated_at: now,
      };
      if (typeof meta.avatar_url === "string") built.avatar_url = meta.avatar_url;
      return built;
    } catch (error) {
      console.error("[Supabase] fetchProfile error:", error);
      return null;
    }
  }

  async updateProfile(userId: string, changes: { first_name?: string; last_name?: string; avatar_url?: string }): Promise<Profile> {
    const client = this.accountClient(userId);
    const avatar = changes.avatar_url;
    if (typeof avatar === "string" && avatar !== "" && (avatar.length > maxAvatarLength || !avatarPattern.test(avatar))) {
      throw new Error(invalidAvatar);
    }
    const update: Row = { updated_at: new Date().toISOString() };
    for (const field of ["first_name", "last_name", "avatar_url"] as const) {
      if (changes[field] !== undefined) update[field] = field === "avatar_url" && changes[field] === "" ? null : changes[field];
    }
    const { data, error } = await client
      .from("profiles")
      .update(update)
      .eq("id", userId)
      .select()
      .abortSignal(AbortSignal.timeout(this.timeLimitMs))
      .maybeSingle();
    this.accountClient(userId);
    if (error) throw asError(error);
    if (!data) throw new Error(profileNotFound);
    return data as Profile;
  }

  // Tables ------------------------------------------------------------------------------------

  /** The client, if `userId` is still the one signed in in this page. */
  accountClient(userId: string): BackendClient {
    if (!this.client || !this.currentUser || this.currentUser.id !== userId) throw new Error(sessionChanged);
    return this.client;
  }

  private async trueOrFalse(work: () => Promise<unknown>): Promise<boolean> {
    try {
      await work();
      return true;
    } catch {
      return false;
    }
  }

  /** The user's rows of the table; with `changedAfter`, only those whose `updated_at` is later. */
  async fetchAccountRows(userId: string, table: string, changedAfter?: string): Promise<Row[]> {
    const rows: Row[] = [];
    for (let from = 0; ; from += accountPageSize) {
      const client = this.accountClient(userId);
      const query = client.from(table).select("*").eq("user_id", userId);
      const { data, error } = await (changedAfter === undefined ? query : query.gt("updated_at", changedAfter))
        .order("id", { ascending: true })
        .range(from, from + accountPageSize - 1)
        .abortSignal(AbortSignal.timeout(this.timeLimitMs));
      this.accountClient(userId);
      // More than a page answered is a backend that ignored the range: paging would not end.
      if (error || !Array.isArray(data) || data.length > accountPageSize) throw new Error(cloudReadFailed);
      // The whole read fails: a row left out would read as deleted elsewhere, and be dropped here.
      if ((data as Row[]).some((row) => row && typeof row === "object" && rowTooLarge(row, table))) throw new Error(cloudReadFailed);
      rows.push(...ownRows(data as Row[], userId, table));
      if (data.length < accountPageSize) return rows;
    }
  }

  /**
   * What the user's rows of a table look like from afar: their count and the newest value of
   * `column` (a timestamp every write renews), in one small request. Equal marks mean no row
   * was added, removed or (by that timestamp) changed in between.
   */
  async tableMark(userId: string, table: string, column: "updated_at" | "created_at"): Promise<string> {
    const client = this.accountClient(userId);
    const { data, error, count } = await client
      .from(table)
      .select(column, { count: "exact" })
      .eq("user_id", userId)
      .order(column, { ascending: false })
      .limit(1)
      .abortSignal(AbortSignal.timeout(this.timeLimitMs));
    this.accountClient(userId);
    if (error || !Array.isArray(data) || typeof count !== "number") throw new Error(cloudReadFailed);
    const newest = (data[0] as Row | undefined)?.[column];
    return `${count}|${typeof newest === "string" ? newest : ""}`;
  }

  private async upsertRow(userId: string, table: string, row: Row): Promise<void> {
    const client = this.accountClient(userId);
    const { error } = await client
      .from(table)
      .upsert(row, { onConflict: "id" })
      .select("id")
      .abortSignal(AbortSignal.timeout(this.timeLimitMs));
    this.accountClient(userId);
    if (error) throw asError(error);
  }

  private async deleteRow(userId: string, table: string, id: string): Promise<void> {
    const client = this.accountClient(userId);
    const { error } = await client
      .from(table)
      .delete()
      .eq("id", id)
      .eq("user_id", userId)
      .abortSignal(AbortSignal.timeout(this.timeLimitMs));
    this.accountClient(userId);
    if (error) throw asError(error);
  }

  async fetchVocabularyItems(userId: string): Promise<VocabularyItem[]> {
    return (await this.fetchAccountRows(userId, "vocabulary_items")).map(vocabularyFromRow);
  }

  async upsertVocabularyItem(userId: string, item: VocabularyItem): Promise<void> {
    await this.upsertRow(userId, "vocabulary_items", vocabularyToRow(userId, item)).catch((error: Error) => {
      throw error.message === sessionChanged ? error : new Error(cloudWriteFailed);
    });
  }

  async deleteVocabularyItem(userId: string, id: string): Promise<void> {
    await this.deleteRow(userId, "vocabulary_items", id).catch((error: Error) => {
      throw error.message === sessionChanged ? error : new Error(cloudDeleteFailed);
    });
  }

  async fetchSnippets(userId: string, changedAfter?: string): Promise<Snippet[]> {
    return (await this.fetchAccountRows(userId, "snippets", changedAfter)).map(snippetFromRow);
  }

  async upsertSnippet(userId: string, snippet: Snippet): Promise<void> {
    await this.upsertRow(userId, "snippets", snippetToRow(userId, snippet)).catch((error: Error) => {
      throw error.message === sessionChanged ? error : new Error(cloudWriteFailed);
    });
  }

  deleteSnippet(userId: string, id: string): Promise<boolean> {
    return this.trueOrFalse(() => this.deleteRow(userId, "snippets", id));
  }

  async fetchScratchpadNotes(userId: string, changedAfter?: string): Promise<ScratchpadNoteRecord[]> {
    return (await this.fetchAccountRows(userId, "scratchpad_notes", changedAfter)).map(noteFromRow);
  }

  upsertScratchpadNote(userId: string, note: Partial<ScratchpadNoteRecord> & { id: string }): Promise<boolean> {
    return this.trueOrFalse(() => this.upsertRow(userId, "scratchpad_notes", noteToRow(userId, note)));
  }

  deleteScratchpadNote(userId: string, id: string): Promise<boolean> {
    return this.trueOrFalse(() => this.deleteRow(userId, "scratchpad_notes", id));
  }

  async fetchDictationHistory(userId: string): Promise<HistoryItem[]> {
    const client = this.accountClient(userId);
    const { data, error } = await client
      .from("dictation_history")
      .select(`${historyColumns},user_id`)
      .eq("user_id", userId)
      .order("created_at", { ascending: false })
      .order("id", { ascending: false })
      .limit(cloudHistoryLimit)
      .abortSignal(AbortSignal.timeout(this.timeLimitMs));
    this.accountClient(userId);
    if (error) throw asError(error);
    if (!Array.isArray(data)) throw new Error(cloudHistoryReadFailed);
    return ownRows((data as unknown as Row[]).slice(0, cloudHistoryLimit), userId, "dictation_history").map(historyFromRow);
  }

  async syncHistoryItem(userId: string, item: HistoryItem): Promise<true> {
    await this.upsertRow(userId, "dictation_history", historyToRow(userId, item));
    return true;
  }

  async deleteHistoryItem(userId: string, id: string): Promise<true> {
    await this.deleteRow(userId, "dictation_history", id);
    return true;
  }

  async deleteAllCloudHistory(userId: string): Promise<true> {
    const client = this.accountClient(userId);
    const { error } = await client
      .from("dictation_history")
      .delete()
      .eq("user_id", userId)
      .abortSignal(AbortSignal.timeout(this.timeLimitMs));
    this.accountClient(userId);
    if (error) throw asError(error);
    return true;
  }
}

/** The page's one instance; it starts reading the stored sign-in when the script loads. */
export const hostedBackend = new HostedBackend({ url: backendUrl, key: backendKey, siteUrl });
provideSignInState(hostedBackend);
