import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { messagesForLanguage } from "../../../web/core/messages";
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { cloudAudioClearedEvent } from "../../../web/core/desktop-state";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import {
  ApiError,
  apiErrorFromResponse,
  deleteAllCloudAudio,
  deleteCloudAudio,
  fetchCloudAudio,
  requestDictation,
  serviceHeaders,
  type ServiceSession,
} from "../../../web/dictation/dictation-service-client";
import { signedIn, useStandin, type StandinRequest as LogEntry } from "../support/standin";

const env = useStandin();
const realFetch = globalThis.fetch;

// The page's fetch, FormData and Blob come from one platform; under jsdom, multipart bodies only
// reach the network with the runtime's own FormData and Blob.
beforeAll(async () => {
  const NodeFormData = (await new Response(new URLSearchParams("a=b")).formData()).constructor;
  vi.stubGlobal("FormData", NodeFormData);
  vi.stubGlobal("Blob", NodeBlob);
  vi.stubGlobal("File", NodeFile);
});

afterEach(async () => {
  vi.useRealTimers();
  await env.standin.call("DELETE", "/__standin/replies");
  await env.standin.call("POST", "/__standin/config", { audioDeleteBatch: 50 });
});


const settings = (extra: Partial<Settings> = {}): Settings => ({ ...defaultSettings, apiUrl: `${env.standin.url}//`, ...extra }) as Settings;
const wavFile = () => new Blob([tinyWav()], { type: "audio/wav" });
const replies = (...list: unknown[]) => env.standin.call("POST", "/__standin/replies", list);
const dictations = async () => ((await env.standin.requests()) as LogEntry[]).filter((e) => e.path === "/api/dictate");

function tinyWav(samples = 320): Uint8Array<ArrayBuffer> {
  const b = new DataView(new ArrayBuffer(44 + 2 * samples));
  const ascii = (at: number, s: string) => [...s].forEach((c, i) => b.setUint8(at + i, c.charCodeAt(0)));
  ascii(0, "RIFF");
  b.setUint32(4, 36 + 2 * samples, true);
  ascii(8, "WAVEfmt ");
  b.setUint32(16, 16, true);
  b.setUint16(20, 1, true);
  b.setUint16(22, 1, true);
  b.setUint32(24, 16000, true);
  b.setUint32(28, 32000, true);
  b.setUint16(32, 2, true);
  b.setUint16(34, 16, true);
  ascii(36, "data");
  b.setUint32(40, 2 * samples, true);
  return new Uint8Array(b.buffer);
}

async function account(name: string) {
  const s = await signedIn(env.standin, `${name}-${crypto.randomUUID().slice(0, 8)}@example.com`);
  env.backends.push(s.backend);
  await env.standin.call("DELETE", "/__standin/requests");
  return s;
}

/** A sign-in that the test steers: the user and the token are plain fields. */
function fakeSession(userId: string | null = "u1", token: string | null = "tok") {
  const s = { userId, token, getCurrentUser: () => (s.userId ? { id: s.userId } : null), getValidAccessToken: async () => s.token };
  return s satisfies ServiceSession;
}

describe("apiErrorFromResponse", () => {
  const cases: Array<[string, number, string, Partial<ApiError>]> = [
    ["service body", 400, JSON.stringify({ error: "BAD", message: "Nope", retryAfterSec: 3 }), { code: "BAD", message: "Nope", retryable: false, retryAfterSec: 3 }],
    ["no body", 502, "", { code: "HTTP_502", message: "Server mengembalikan HTTP 502.", retryable: true, retryAfterSec: 0 }],
    ["HTML body", 404, "<html>", { code: "HTTP_404", message: "Server mengembalikan HTTP 404.", retryable: false }],
    ["empty code and message", 500, JSON.stringify({ error: "", message: "" }), { code: "HTTP_500", message: "Server mengembalikan HTTP 500.", retryable: true }],
    ["rate limited", 429, JSON.stringify({ error: "RATE_LIMITED", retryAfterSec: 500 }), { code: "RATE_LIMITED", retryable: true, retryAfterSec: 90 }],
    ["in progress", 409, JSON.stringify({ error: "REQUEST_IN_PROGRESS", retryAfterSec: -4 }), { retryable: true, retryAfterSec: 0 }],
    ["text wait", 503, JSON.stringify({ retryAfterSec: "soon" }), { retryable: true, retryAfterSec: 0 }],
    ["numeric text wait", 503, JSON.stringify({ retryAfterSec: "12" }), { retryAfterSec: 12 }],
    ["true as the wait", 429, JSON.stringify({ error: "RATE_LIMITED", retryAfterSec: true }), { retryable: true, retryAfterSec: 0 }],
    ["a list as the wait", 429, JSON.stringify({ error: "RATE_LIMITED", retryAfterSec: [7] }), { retryAfterSec: 0 }],
    ["null as the wait", 503, JSON.stringify({ retryAfterSec: null }), { retryAfterSec: 0 }],
    ["401", 401, JSON.stringify({ error: "UNAUTHORIZED", message: "Expired" }), { status: 401, retryable: false }],
  ];
  it.each(cases)("%s", async (_name, status, body, expected) => {
    const error = await apiErrorFromResponse(new Response(body || null, { status }));
    expect(error).toBeInstanceOf(ApiError);
    expect(error.name).toBe("ApiError");
    expect(error).toMatchObject({ status, ...expected });
  });

  it("words the status in English for an English interface", async () => {
    expect((await apiErrorFromResponse(new Response(null, { status: 503 }), "en")).message).toBe("Server returned HTTP 503.");
  });
});

describe("serviceHeaders", () => {
  it("carries a fresh bearer token and the platform", async () => {
    const s = fakeSession("u1", "first");
    expect(await serviceHeaders("id", s)).toEqual({ Authorization: "Bearer first", "X-Client-Platform": "desktop-windows" });
    s.token = "second";
    expect((await serviceHeaders("id", s)).Authorization).toBe("Bearer second");
  });

  it.each([
    ["id", "Sesi login sudah berakhir. Silakan masuk kembali."],
    ["en", "Login session expired. Please sign in again."],
  ])("without a token fails with INVALID_SESSION (%s)", async (language, message) => {
    await expect(serviceHeaders(language, fakeSession("u1", null))).rejects.toMatchObject({ code: "INVALID_SESSION", status: 401, retryable: false, message });
  });
});

describe("requestDictation", () => {
  it("sends the recording and the options as the service expects and answers the result", async () => {
    const { backend, user } = await account("send");
    const s = settings({ vocabulary: ["  Zelvon ", "zelvon", "Kubernetes"], formattingMode: "raw", selectedLanguage: "auto" });
    const result = await requestDictation(wavFile(), s, { requestId: "req-1", snippetTriggers: ["sig", " sig ", "addr"], session: backend });
    expect(result).toMatchObject({ requestId: "req-1", success: true, rawText: "ini dikte percobaan dari server lokal", cleanText: "ini dikte percobaan dari server lokal", audioStorage: "r2" });
    const [entry] = await dictations();
    expect(entry).toMatchObject({ requestId: "req-1", platform: "desktop-windows", userId: user.id, status: 200 });
    expect(entry.body.parts).toEqual(["audio", "options"]);
    expect(entry.body.audio).toMatchObject({ filename: "recording.wav", sampleRate: 16000, samples: 320 });
    expect(JSON.stringify(entry.body.options)).toBe(JSON.stringify({ language: "auto", vocabulary: ["Zelvon", "Kubernetes"], snippetTriggers: ["sig", "addr"], formattingMode: "raw" }));
  });

  it("a retryable failure without a wait is tried once more, 400 ms later, with the same request id", async () => {
    const { backend } = await account("retry");
    await replies({ path: "/api/dictate", status: 503 });
    const result = await requestDictation(wavFile(), settings(), { session: backend });
    const log = await dictations();
    expect(log.map((e) => e.status)).toEqual([503, 200]);
    expect(log[0].requestId).toBe(result.requestId);
    expect(log[1].requestId).toBe(result.requestId);
    expect(log[1].startedAt - (log[0].endedAt ?? 0)).toBeGreaterThanOrEqual(390);
  });

  const failures: Array<[string, object, number, Partial<ApiError>]> = [
    ["503 asking for 30 s", { status: 503, body: { error: "UNAVAILABLE", message: "Busy", retryAfterSec: 30 } }, 1, { retryable: true, retryAfterSec: 30 }],
    ["429 rate limited with a wait", { status: 429, body: { error: "RATE_LIMITED", message: "Slow", retryAfterSec: 500 } }, 1, { retryable: true, retryAfterSec: 90 }],
    ["429 rate limited without a wait", { status: 429, body: { error: "RATE_LIMITED", message: "Slow" }, times: 2 }, 2, { code: "RATE_LIMITED", retryable: true }],
    ["400", { status: 400, body: { error: "BAD_AUDIO", message: "Bad" } }, 1, { code: "BAD_AUDIO", status: 400, retryable: false }],
    ["401", { status: 401, body: { error: "UNAUTHORIZED", message: "Expired" } }, 1, { status: 401, retryable: false }],
    ["500 twice", { status: 500, times: 2 }, 2, { code: "HTTP_500", message: "Scripted failure", retryable: true }],
    ["two invalid answers", { body: { requestId: "someone-else" }, times: 2 }, 2, { code: "INVALID_RESPONSE", status: 502, message: "Invalid dictation response" }],
  ];
  it.each(failures)("%s", async (_name, reply, posts, expected) => {
    const { backend } = await account("fail");
    await replies({ path: "/api/dictate", ...reply });
    const error = await requestDictation(wavFile(), settings(), { session: backend }).catch((e) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject(expected);
    expect(await dictations()).toHaveLength(posts);
  });

  it.each([
    ["another request id", { requestId: "other" }],
    ["no rawText", { rawText: null }],
    ["success false", { success: false }],
    ["cleanText a number", { cleanText: 3 }],
  ])("an answer with %s is invalid and tried again", async (_name, body) => {
    const { backend } = await account("invalid");
    await replies({ path: "/api/dictate", body });
    const result = await requestDictation(wavFile(), settings(), { session: backend });
    expect(result.cleanText).toBe("Ini dikte percobaan dari server lokal.");
    expect(await dictations()).toHaveLength(2);
  });

  it("an empty cleanText passes", async () => {
    const { backend } = await account("empty");
    await replies({ path: "/api/dictate", body: { cleanText: "" } });
    expect((await requestDictation(wavFile(), settings(), { session: backend })).cleanText).toBe("");
  });

  it("a lost connection is retried and reported as NETWORK_ERROR", async () => {
    const { backend } = await account("net");
    await env.standin.call("POST", "/__standin/faults", { path: "/api/dictate", network: true, times: 2 });
    await expect(requestDictation(wavFile(), settings(), { session: backend })).rejects.toMatchObject({ code: "NETWORK_ERROR", status: 0, retryable: true });
    expect(await dictations()).toHaveLength(2);
  });

  it("the caller aborting the first attempt ends the call with SESSION_CHANGED and no second attempt", async () => {
    const { backend } = await account("abort");
    await replies({ path: "/api/dictate", delayMs: 600 });
    const abort = new AbortController();
    const call = requestDictation(wavFile(), settings(), { session: backend, signal: abort.signal });
    setTimeout(() => abort.abort(), 150);
    await expect(call).rejects.toMatchObject({ code: "SESSION_CHANGED", message: "Session changed", retryable: false });
    await new Promise((r) => setTimeout(r, 900));
    expect(await dictations()).toHaveLength(1);
  });

  it("signing out while the service works ends the call with SESSION_CHANGED although it answered", async () => {
    const { backend } = await account("signout");
    await replies({ path: "/api/dictate", delayMs: 400 });
    const call = requestDictation(wavFile(), settings(), { session: backend });
    await new Promise((r) => setTimeout(r, 100));
    await backend.signOut();
    await expect(call).rejects.toMatchObject({ code: "SESSION_CHANGED" });
    // The service did answer the request.
    await new Promise((r) => setTimeout(r, 500));
    expect((await dictations()).map((e) => e.status)).toEqual([200]);
  });

  it("nobody signed in: SESSION_CHANGED before any request; a user without a token: INVALID_SESSION", async () => {
    await env.standin.call("DELETE", "/__standin/requests");
    await expect(requestDictation(wavFile(), settings(), { session: fakeSession(null) })).rejects.toMatchObject({ code: "SESSION_CHANGED" });
    await expect(requestDictation(wavFile(), settings(), { session: fakeSession("u1", null) })).rejects.toMatchObject({ code: "INVALID_SESSION", status: 401 });
    expect(await dictations()).toHaveLength(0);
  });

  it.each([
    ["id", "Pemrosesan melewati batas waktu. Silakan coba lagi."],
    ["en", "Processing timed out. Please try again."],
  ])("two attempts that time out end after about 360.4 s with TIMEOUT (%s)", async (language, message) => {
    vi.useFakeTimers();
    const started: number[] = [];
    vi.stubGlobal("fetch", (_url: string, init: RequestInit) => {
      started.push(Date.now());
      return new Promise((_resolve, reject) => init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
    });
    try {
      const t0 = Date.now();
      const call = requestDictation(wavFile(), settings({ appLanguage: language as "id" | "en" }), { session: fakeSession() }).catch((e) => e);
      await vi.advanceTimersByTimeAsync(360_399);
      expect(started).toHaveLength(2);
      await vi.advanceTimersByTimeAsync(2);
      const error = await call;
      expect(error).toMatchObject({ code: "TIMEOUT", status: 0, retryable: true, message });
      expect(started[1] - started[0]).toBe(180_400);
      expect(Date.now() - t0).toBeLessThanOrEqual(360_401);
    } finally {
      vi.stubGlobal("fetch", realFetch);
    }
  });

  // The engine words a fetch without a connection in its own language; the service's and other
  // failures keep their words.
  it.each([
    ["WebKit's wording, Indonesian", new TypeError("Load failed"), "id", messagesForLanguage("id").ui_authscreen_cannot_connect_check_your_internet_connection_and],
    ["Chromium's wording, English", new TypeError("Failed to fetch"), "en", messagesForLanguage("en").ui_authscreen_cannot_connect_check_your_internet_connection_and],
    ["Gecko's wording, Indonesian", new TypeError("NetworkError when attempting to fetch resource."), "id", messagesForLanguage("id").ui_authscreen_cannot_connect_check_your_internet_connection_and],
    ["another error's own text", new Error("Body stream broke"), "id", "Body stream broke"],
  ])("a failed attempt is worded for the user: %s", async (_name, failure, language, message) => {
    vi.stubGlobal("fetch", () => Promise.reject(failure));
    try {
      await expect(requestDictation(wavFile(), settings({ appLanguage: language as "id" | "en" }), { session: fakeSession() })).rejects.toMatchObject({ code: "NETWORK_ERROR", message });
    } finally {
      vi.stubGlobal("fetch", realFetch);
    }
  });

  it("a failure that is not an error object reads as a lost network", async () => {
    vi.stubGlobal("fetch", () => Promise.reject("boom"));
    try {
      await expect(requestDictation(wavFile(), settings({ appLanguage: "en" }), { session: fakeSession() })).rejects.toMatchObject({ code: "NETWORK_ERROR", message: "Network disconnected." });
    } finally {
      vi.stubGlobal("fetch", realFetch);
    }
  });
});

describe("cloud copies", () => {
  const seedAudio = (userId: string, ids: string[]) =>
    env.standin.call("POST", "/__standin/seed", { audio: ids.map((id) => ({ userId, id, base64: Buffer.from(`audio ${id}`).toString("base64") })) });
  const stored = async (userId: string) =>
    ((await env.standin.call("GET", "/__standin/audio")) as Array<{ user_id: string; id: string }>).filter((a) => a.user_id === userId).map((a) => a.id);

  it("fetches and deletes one copy by its percent-encoded id", async () => {
    const { backend, user } = await account("one");
    const id = "a b/c?d";
    await seedAudio(user.id, [id, "keep"]);
    const blob = await fetchCloudAudio(settings(), id, backend);
    expect(await blob.text()).toBe(`audio ${id}`);
    await deleteCloudAudio(settings(), id, backend);
    expect(await stored(user.id)).toEqual(["keep"]);
    const paths = ((await env.standin.requests()) as LogEntry[]).filter((e) => e.path.startsWith("/api/audio/")).map((e) => [e.method, e.path, e.search]);
    expect(paths).toEqual([["GET", "/api/audio/a%20b%2Fc%3Fd", ""], ["DELETE", "/api/audio/a%20b%2Fc%3Fd", ""]]);
    await expect(fetchCloudAudio(settings(), id, backend)).rejects.toMatchObject({ code: "AUDIO_NOT_FOUND", status: 404 });
  });

  it("delete-all repeats batches until the service is done, then tells the page", async () => {
    const { backend, user } = await account("all");
    await seedAudio(user.id, ["1", "2", "3", "4", "5"]);
    await env.standin.call("POST", "/__standin/config", { audioDeleteBatch: 2 });
    const seen: unknown[] = [];
    const listen = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener(cloudAudioClearedEvent, listen);
    try {
      await deleteAllCloudAudio(settings(), backend);
    } finally {
      window.removeEventListener(cloudAudioClearedEvent, listen);
    }
    expect(await stored(user.id)).toEqual([]);
    expect(seen).toEqual([{ userId: user.id }]);
    const deletes = ((await env.standin.requests()) as LogEntry[]).filter((e) => e.path === "/api/audio/");
    expect(deletes).toHaveLength(3);
  });

  it("no connection is a retryable network ApiError, and the time limit ends with the request", async () => {
    // Nothing listens on the discard port of loopback.
    const unreachable = settings({ apiUrl: "http://127.0.0.1:9", appLanguage: "en" });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    for (const call of [() => fetchCloudAudio(unreachable, "x", fakeSession()), () => deleteCloudAudio(unreachable, "x", fakeSession()), () => deleteAllCloudAudio(unreachable, fakeSession())]) {
      const failure = await call().then(() => null, (error: unknown) => error);
      expect(failure).toBeInstanceOf(ApiError);
      expect(failure).toMatchObject({ code: "NETWORK_ERROR", status: 0, retryable: true });
      expect(vi.getTimerCount()).toBe(0);
    }
    vi.stubGlobal("fetch", async () => new Response("audio t", { status: 200 }));
    try {
      expect(await (await fetchCloudAudio(settings(), "t", fakeSession())).text()).toBe("audio t");
      await deleteCloudAudio(settings(), "t", fakeSession());
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.stubGlobal("fetch", realFetch);
    }
  });

  it("a request that outlasts its limit fails with the timeout", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("fetch", (_url: string, init: RequestInit) => new Promise((_resolve, reject) => init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")))));
    try {
      const failing = fetchCloudAudio(settings({ appLanguage: "en" }), "slow", fakeSession()).then(() => null, (error: unknown) => error);
      await vi.advanceTimersByTimeAsync(60_000);
      expect(await failing).toMatchObject({ name: "ApiError", code: "TIMEOUT", status: 0, retryable: true, message: "Processing timed out. Please try again." });
    } finally {
      vi.stubGlobal("fetch", realFetch);
    }
  });

  it("delete-all fails when a batch removes nothing, and when the user changes", async () => {
    const { backend } = await account("stuck");
    await env.standin.call("POST", "/__standin/faults", { method: "DELETE", path: "/api/audio/", status: 200, body: { done: false, deleted: 0 }, times: 1 });
    await expect(deleteAllCloudAudio(settings(), backend)).rejects.toThrow("Audio deletion did not finish. Please retry.");

    const s = fakeSession("u1", "tok");
    let calls = 0;
    vi.stubGlobal("fetch", async () => {
      calls += 1;
      if (calls === 2) s.userId = "u2";
      return new Response(JSON.stringify({ done: false, deleted: 5 }), { status: 200 });
    });
    try {
      await expect(deleteAllCloudAudio(settings(), s)).rejects.toThrow("Session changed");
      expect(calls).toBe(2);
    } finally {
      vi.stubGlobal("fetch", realFetch);
    }
  });
});
