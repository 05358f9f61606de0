import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  historyFromRow,
  historyToRow,
  invalidAvatar,
  profileNotFound,
  sessionChanged,
  type HostedBackend,
} from "../../web/core/hosted-backend";
import { HostedBackend as Backend } from "../../web/core/hosted-backend";
import { backendFor, MemoryStorage, signedIn, standinKey, startStandin, until, type Standin } from "./support/standin";

let standin: Standin;
const made: HostedBackend[] = [];
const track = <T extends { backend: HostedBackend }>(x: T) => (made.push(x.backend), x);

beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());
afterEach(async () => {
  made.splice(0).forEach((b) => b.dispose());
  await standin.call("DELETE", "/__standin/faults");
  await standin.call("POST", "/__standin/config", { accessTokenTtlSec: 3600, confirmEmail: false });
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("account", () => {
  it("a sign-up without confirmation signs in; with confirmation it stays signed out", async () => {
    const open = backendFor(standin);
    made.push(open);
    const seen: Array<string | null> = [];
    open.onAuthChange((user) => seen.push(user?.id ?? null));
    const result = await open.signUp("new@example.com", "secret-pass", "Nia", undefined);
    expect(result.requiresEmailConfirmation).toBe(false);
    expect(open.getCurrentUser()?.user_metadata).toMatchObject({ first_name: "Nia", last_name: "" });
    expect(seen.at(-1)).toBe(open.getCurrentUser()?.id);

    await standin.call("POST", "/__standin/config", { confirmEmail: true });
    const waiting = backendFor(standin);
    made.push(waiting);
    const pending = await waiting.signUp("wait@example.com", "secret-pass");
    expect(pending.requiresEmailConfirmation).toBe(true);
    expect(waiting.getCurrentUser()).toBeNull();
    const mail = await standin.call<Array<{ email: string; redirect_to: string }>>("GET", "/__standin/mail");
    expect(mail.find((m) => m.email === "wait@example.com")?.redirect_to).toBe("https://site.example/auth/confirmed");
    await expect(waiting.signIn("wait@example.com", "secret-pass")).rejects.toThrow("Email not confirmed");
  });

  it("signing out in one window reaches another through the sign-in channel", async () => {
    const { backend: a } = track(await signedIn(standin, "pair@example.com"));
    const b = backendFor(standin);
    made.push(b);
    await b.waitForInitialSession();
    await b.signIn("pair@example.com", "secret-pass");
    const before = (await standin.requests()).length;
    await a.signOut();
    await until(() => b.getCurrentUser() === null);
    // b learned it from the channel, without a request of its own.
    const after = await standin.requests();
    expect(after.slice(before).map((r) => r.path)).toEqual(["/auth/v1/logout"]);
  });
});

describe("profile", () => {
  it("answers the row, builds one only when the read succeeded without a row, and null when it failed", async () => {
    const { backend, user } = track(await signedIn(standin, "prof@example.com"));
    await backend.updateProfile(user.id, { first_name: "Saved" });
    expect((await backend.fetchProfile(user.id))?.first_name).toBe("Saved");

    await standin.call("POST", "/__standin/faults", { path: "/rest/v1/profiles", network: true });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await backend.fetchProfile(user.id)).toBeNull();
    await standin.call("DELETE", "/__standin/faults");
    await standin.call("POST", "/__standin/faults", { path: "/rest/v1/profiles", status: 500, body: { message: "boom" } });
    expect(await backend.fetchProfile(user.id)).toBeNull();
    errors.mockRestore();

    await standin.call("DELETE", "/__standin/faults");
    const other = await standin.seedUser("other@example.com");
    expect(await backend.fetchProfile(other.id)).toBeNull();
  }, 60_000);

  it("builds a profile from the user when no row exists", async () => {
    const { backend, user } = track(await signedIn(standin, "norow@example.com"));
    const token = await backend.getValidAccessToken();
    // The account's row is removed behind the page's back.
    await fetch(`${standin.url}/rest/v1/profiles?id=eq.${user.id}`, { method: "DELETE", headers: { apikey: "test-publishable-key", Authorization: `Bearer ${token}` } });
    const built = await backend.fetchProfile(user.id);
    expect(built).toMatchObject({ id: user.id, email: "norow@example.com", first_name: "", last_name: "" });
    await expect(backend.updateProfile(user.id, { first_name: "X" })).rejects.toThrow(profileNotFound);
  });

  it("refuses an avatar that is not an accepted data address before any request", async () => {
    const { backend, user } = track(await signedIn(standin, "avatar@example.com"));
    const before = (await standin.requests()).length;
    for (const avatar of ["data:image/gif;base64,AAAA", `data:image/png;base64,${"A".repeat(350_001 - 22)}`]) {
      await expect(backend.updateProfile(user.id, { avatar_url: avatar })).rejects.toThrow(invalidAvatar);
    }
    expect((await standin.requests()).length).toBe(before);
    const ok = `data:image/webp;base64,${"A".repeat(100)}`;
    expect((await backend.updateProfile(user.id, { avatar_url: ok })).avatar_url).toBe(ok);
    expect((await backend.updateProfile(user.id, { avatar_url: "" })).avatar_url).toBeNull();
  });
});

describe("access token", () => {
  it("a refresh failing for a network reason keeps the sign-in; a refusal signs out", async () => {
    await standin.call("POST", "/__standin/config", { accessTokenTtlSec: 1 });
    const { backend, user } = track(await signedIn(standin, "token@example.com"));
    const listener = vi.fn();
    backend.onAuthChange(listener);
    listener.mockClear();

    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], shouldAdvanceTime: true });
    await standin.call("POST", "/__standin/faults", { path: "/auth/v1/token?grant_type=refresh_token", network: true });
    const attempt = backend.getValidAccessToken();
    const settled = attempt.then(() => "resolved", (e: unknown) => e);
    await vi.advanceTimersByTimeAsync(40_000);
    const outcome = await settled;
    expect(outcome).toBeInstanceOf(Error);
    expect(backend.getCurrentUser()?.id).toBe(user.id);
    expect(listener).not.toHaveBeenCalled();
    vi.useRealTimers();

    await standin.call("DELETE", "/__standin/faults");

    await standin.call("POST", "/__standin/faults", { path: "/auth/v1/token?grant_type=refresh_token", status: 400, body: { code: "refresh_token_not_found", message: "Invalid Refresh Token: Refresh Token Not Found" } });
    const second = track(await signedIn(standin, "refused@example.com"));
    await new Promise((r) => setTimeout(r, 1100));
    expect(await second.backend.getValidAccessToken()).toBeNull();
    expect(second.backend.getCurrentUser()).toBeNull();
  }, 60_000);
});

describe("the time limit", () => {
  // A backend whose every token refresh goes through `refresh`, and whose requests have a
  // short limit. The stand-in's access tokens last half a minute, within the library's margin
  // before expiry, so each request refreshes first.
  async function refreshingThrough(email: string, refresh: (send: () => Promise<Response>, init?: RequestInit) => Promise<Response>) {
    const user = await standin.seedUser(email, "secret-pass", { first_name: "Dari", last_name: "Pendaftaran" });
    const backend = new Backend({
      url: standin.url,
      key: standinKey,
      siteUrl: "https://site.example/",
      storage: new MemoryStorage(),
      storageKey: `sb-test-${crypto.randomUUID()}`,
      timeLimitMs: 800,
      fetch: (input, init) => {
        const send = () => fetch(input, init);
        return String(input instanceof Request ? input.url : input).includes("grant_type=refresh_token") ? refresh(send, init) : send();
      },
    });
    made.push(backend);
    await backend.waitForInitialSession();
    await backend.signIn(email, "secret-pass");
    return { backend, user };
  }

  it("a request waiting for a refresh that never answers ends within its limit, and nothing goes out without the token", async () => {
    await standin.call("POST", "/__standin/config", { accessTokenTtlSec: 30 });
    const { backend, user } = await refreshingThrough("hung@example.com", (_send, init) =>
      new Promise((_, reject) => init?.signal?.addEventListener("abort", () => reject(init.signal?.reason))));
    await standin.call("DELETE", "/__standin/requests");
    await expect(backend.fetchSnippets(user.id)).rejects.toThrow("Cloud read failed");
    await expect(backend.upsertScratchpadNote(user.id, { id: crypto.randomUUID(), title: "t" })).resolves.toBe(false);
    await expect(backend.getValidAccessToken()).rejects.toMatchObject({ name: "TimeoutError" });
    expect((await standin.requests()).filter((r) => r.path.startsWith("/rest/"))).toEqual([]);
    // A backend that does not answer is no reason to sign the user out.
    expect(backend.getCurrentUser()?.id).toBe(user.id);
  }, 20_000);

  it("a refresh answered 503 is not retried past the limit, and the profile is not rebuilt from the sign-up names", async () => {
    await standin.call("POST", "/__standin/config", { accessTokenTtlSec: 30 });
    const sent: number[] = [];
    let refuse = false;
    const { backend, user } = await refreshingThrough("busy@example.com", async (send) => {
      if (!refuse) return send();
      sent.push(Date.now());
      return new Response(JSON.stringify({ message: "busy" }), { status: 503, headers: { "Content-Type": "application/json" } });
    });
    await backend.updateProfile(user.id, { first_name: "Disimpan", last_name: "Pengguna" });
    refuse = true;
    await standin.call("DELETE", "/__standin/requests");
    // Not a profile built from the user's sign-up data, which would be merged over the saved names.
    expect(await backend.fetchProfile(user.id)).toBeNull();
    expect((await standin.requests()).filter((r) => r.path.startsWith("/rest/"))).toEqual([]);
    expect(sent.length).toBeGreaterThan(0);
    await new Promise((r) => setTimeout(r, 1500));
    for (const at of sent) expect(at - sent[0]).toBeLessThan(800);
    const rows = await standin.call<Array<{ first_name: string }>>("GET", "/__standin/rows/profiles");
    expect(rows.map((r) => r.first_name)).toContain("Disimpan");
  }, 20_000);
});

describe("tables", () => {
  it("a full read of 1,000 rows takes three pages; one of 499 takes one", async () => {
    const { backend, user } = track(await signedIn(standin, "pages@example.com"));
    const rows = (n: number, from = 0) =>
      Array.from({ length: n }, (_, i) => ({
        id: `00000000-0000-4000-8000-${String(from + i).padStart(12, "0")}`,
        user_id: user.id,
        word: `w${from + i}`,
        category: "General",
        created_at: new Date(1000).toISOString(),
      }));
    await standin.call("POST", "/__standin/seed", { rows: { vocabulary_items: rows(499) } });
    await standin.call("DELETE", "/__standin/requests");
    expect((await backend.fetchVocabularyItems(user.id)).length).toBe(499);
    expect((await standin.requests()).length).toBe(1);
    await standin.call("POST", "/__standin/seed", { rows: { vocabulary_items: rows(501, 499) } });
    await standin.call("DELETE", "/__standin/requests");
    const all = await backend.fetchVocabularyItems(user.id);
    expect(all.length).toBe(1000);
    expect(new Set(all.map((v) => v.id)).size).toBe(1000);
    expect((await standin.requests()).map((r) => new URLSearchParams(r.search).get("offset"))).toEqual(["0", "500", "1000"]);
  });

  it("an answer that arrives after the user changed fails with Session changed", async () => {
    const { backend, user } = track(await signedIn(standin, "late@example.com"));
    await standin.call("POST", "/__standin/faults", { path: "/rest/v1/", delayMs: 300 });
    const read = backend.fetchSnippets(user.id);
    const remove = backend.deleteSnippet(user.id, crypto.randomUUID());
    await new Promise((r) => setTimeout(r, 50));
    await backend.signOut();
    await expect(read).rejects.toThrow(sessionChanged);
    expect(await remove).toBe(false);
    await expect(backend.fetchDictationHistory(user.id)).rejects.toThrow(sessionChanged);
  });

  it("history rows are mapped both ways", async () => {
    const { backend, user } = track(await signedIn(standin, "hist@example.com"));
    const item = { id: crypto.randomUUID(), timestamp: 1_700_000_000_000, rawText: "r", cleanText: "c", durationMs: 2500, wordCount: 1, hasAudio: false, appCategory: "work" };
    expect(historyToRow(user.id, item).audio_duration_sec).toBe(3);
    await backend.syncHistoryItem(user.id, item);
    const [back] = await backend.fetchDictationHistory(user.id);
    expect(back).toEqual({ ...item, audioDurationSec: 3, flagged: false });
    expect(historyFromRow({ id: "x", created_at: "2024-01-01T00:00:00+00:00", app_category: "games", audio_storage: "", flagged: null })).not.toHaveProperty("appCategory");
    expect(historyFromRow({ id: "x", audio_storage: "" })).not.toHaveProperty("audioStorage");
  });
});
