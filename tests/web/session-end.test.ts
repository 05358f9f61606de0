// Sessions that end on the backend, and answers of the backend that the page does not take in.
import { afterEach, describe, expect, it } from "vitest";
import { CollectionStore } from "../../web/core/collections";
import {
  cutMark,
  maxHistoryTextLength,
  sessionEndedNotice,
  type HostedBackend,
  type Snippet,
} from "../../web/core/hosted-backend";
import { sessionEndedKey, signedOutByUserKey } from "../../web/core/storage-keys";
import { backendFor, MemoryStorage, standinKey, until, useStandin } from "./support/standin";

const env = useStandin();

afterEach(() => {
  localStorage.removeItem(sessionEndedKey);
  localStorage.removeItem(signedOutByUserKey);
});

/** Two windows of one device: one stored session, one sign-in channel. */
async function twoWindows(email: string) {
  const user = await env.standin.seedUser(email);
  const storage = new MemoryStorage();
  const storageKey = `sb-test-${crypto.randomUUID()}`;
  const a = backendFor(env.standin, storage, storageKey);
  const b = backendFor(env.standin, storage, storageKey);
  env.backends.push(a, b);
  await Promise.all([a.waitForInitialSession(), b.waitForInitialSession()]);
  await a.signIn(email, "secret-pass");
  await until(() => b.getCurrentUser()?.id === user.id);
  return { user, a, b };
}

async function passwordSession(email: string) {
  const r = await fetch(`${env.standin.url}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers: { apikey: standinKey, "Content-Type": "application/json" },
    body: JSON.stringify({ email, password: "secret-pass" }),
  });
  return (await r.json()) as { access_token: string; user: { id: string } };
}

async function revokeAll(backend: HostedBackend) {
  const token = backend.currentSession?.access_token;
  const r = await fetch(`${env.standin.url}/auth/v1/logout?scope=global`, { method: "POST", headers: { apikey: standinKey, Authorization: `Bearer ${token}` } });
  expect(r.status).toBeLessThan(300);
}

const snippet = (trigger: string): Snippet => ({ id: crypto.randomUUID(), trigger, content: `${trigger} text`, category: "personal", createdAt: Date.now() });

describe("a session that ended on the backend", () => {
  it("signs out every window with the notice; pending writes stay and are pushed after the next sign-in", async () => {
    const { user, a, b } = await twoWindows("revoked@example.com");
    const store = new CollectionStore<Snippet>(user.id, "snippets");
    const written = snippet("my address");
    store.put(written);
    await revokeAll(a);

    await expect(a.fetchSnippets(user.id)).rejects.toThrow();
    await until(() => a.getCurrentUser() === null && b.getCurrentUser() === null);
    expect(sessionEndedNotice()).toBe(true);
    expect(store.pending()).toBe(true);

    await b.signIn("revoked@example.com", "secret-pass");
    expect(sessionEndedNotice()).toBe(false);
    await until(() => a.getCurrentUser()?.id === user.id);
    await store.sync({ fetch: (u) => b.fetchSnippets(u), put: (u, s) => b.upsertSnippet(u, s), remove: (u, id) => b.deleteSnippet(u, id) }, () => true);
    expect(store.pending()).toBe(false);
    const rows = await env.standin.call<Array<{ trigger: string }>>("GET", "/__standin/rows/snippets");
    expect(rows.map((r) => r.trigger)).toContain("my address");
    store.entries().forEach((e) => localStorage.removeItem(store.prefix + e.item.id));
  });

  it("a 401 while the session still lives refreshes it and keeps the user signed in", async () => {
    const { user, a } = await twoWindows("stale@example.com");
    await env.standin.call("POST", "/__standin/faults", { method: "GET", path: "/rest/v1/snippets", status: 401, body: { code: "PGRST303", message: "JWT expired" }, times: 1 });
    const tokenBefore = a.currentSession?.refresh_token;
    await expect(a.fetchSnippets(user.id)).rejects.toThrow();
    await until(() => a.currentSession?.refresh_token !== tokenBefore);
    expect(a.getCurrentUser()?.id).toBe(user.id);
    expect(sessionEndedNotice()).toBe(false);
    expect(await a.fetchSnippets(user.id)).toEqual([]);
  });

  it("a token refresh answered with another user's session signs out with the notice", async () => {
    const { user, a, b } = await twoWindows("mine@example.com");
    await env.standin.seedUser("theirs@example.com");
    const theirs = await passwordSession("theirs@example.com");
    expect(theirs.user.id).not.toBe(user.id);
    await env.standin.call("POST", "/__standin/faults", { method: "POST", path: "/auth/v1/token?grant_type=refresh_token", status: 200, body: theirs, times: 1 });
    await a.client?.auth.refreshSession();
    await until(() => a.getCurrentUser() === null && b.getCurrentUser() === null);
    expect(sessionEndedNotice()).toBe(true);
    expect(a.currentSession).toBeNull();
  });

  it("a sign-out the user asked for is no notice, in this window or the other", async () => {
    const { a, b } = await twoWindows("leaving@example.com");
    await a.signOut();
    await until(() => b.getCurrentUser() === null);
    expect(sessionEndedNotice()).toBe(false);
  });
});

describe("answers the page does not take in", () => {
  const row = (userId: string, i: number, extra: Record<string, unknown> = {}) => ({
    id: crypto.randomUUID(),
    user_id: userId,
    created_at: new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString(),
    raw_text: `raw ${i}`,
    clean_text: `clean ${i}`,
    duration_ms: 1000,
    word_count: 2,
    ...extra,
  });

  it.each([
    ["more history rows than asked for are cut to the limit", (me: string) => Array.from({ length: 150 }, (_, i) => row(me, i)), 100],
    ["rows of another user are refused", (me: string) => [row(me, 1), row(crypto.randomUUID(), 2), row(me, 3)], 2],
  ])("%s", async (_name, body, expected) => {
    const { user, a } = await twoWindows(`rows-${expected}@example.com`);
    await env.standin.call("POST", "/__standin/faults", { method: "GET", path: "/rest/v1/dictation_history", status: 200, body: body(user.id), times: 1 });
    const items = await a.fetchDictationHistory(user.id);
    expect(items).toHaveLength(expected);
  });

  it("a history text beyond the limit is cut and marked; a snippet's content to its 4,000", async () => {
    const { user, a } = await twoWindows("long@example.com");
    const long = "a".repeat(maxHistoryTextLength * 3);
    await env.standin.call("POST", "/__standin/faults", { method: "GET", path: "/rest/v1/dictation_history", status: 200, body: [row(user.id, 1, { raw_text: long, clean_text: "short" })], times: 1 });
    const [item] = await a.fetchDictationHistory(user.id);
    expect(item.rawText).toHaveLength(maxHistoryTextLength);
    expect(item.rawText.endsWith(cutMark)).toBe(true);
    expect(item.cleanText).toBe("short");

    await env.standin.call("POST", "/__standin/faults", {
      method: "GET",
      path: "/rest/v1/snippets",
      status: 200,
      body: [{ id: crypto.randomUUID(), user_id: user.id, trigger: "t", content: "x".repeat(9_000), category: "personal", created_at: new Date().toISOString() }],
      times: 1,
    });
    const [s] = await a.fetchSnippets(user.id);
    expect(s.content).toHaveLength(4_000);
  });

  it("a page of more rows than the page size fails the read instead of paging forever", async () => {
    const { user, a } = await twoWindows("pages@example.com");
    const rows = Array.from({ length: 501 }, (_, i) => ({ id: crypto.randomUUID(), user_id: user.id, word: `w${i}`, category: "General", created_at: new Date().toISOString() }));
    await env.standin.call("POST", "/__standin/faults", { method: "GET", path: "/rest/v1/vocabulary_items", status: 200, body: rows });
    await expect(a.fetchVocabularyItems(user.id)).rejects.toThrow("Cloud read failed");
  });
});
