// An answer far beyond what a request asked for is refused before the page reads it whole: by
// its declared length, or as it streams in, and the collections keep what they hold.
import { describe, expect, it } from "vitest";
import { CollectionStore, snippetsAdapter, type RemoteAdapter } from "../../web/core/collections";
import { answerByteLimit, boundedAnswer, cloudReadFailed, HostedBackend, type Snippet } from "../../web/core/hosted-backend";
import { MemoryStorage, standinKey, useStandin } from "./support/standin";

const MB = 1024 * 1024;

/** A body of `size` bytes in 64 KB chunks, counting how many were pulled. */
function streamed(size: number) {
  const chunk = new TextEncoder().encode("x".repeat(64 * 1024));
  const seen = { pulled: 0 };
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (seen.pulled * chunk.length >= size) return controller.close();
      seen.pulled += 1;
      controller.enqueue(chunk);
    },
  });
  return { body, seen };
}

describe("the answer's size", () => {
  it("a table read may take its rows at their table's limit, a mark or a write little", () => {
    const base = "http://127.0.0.1:8787/rest/v1";
    const cases: Array<[string, string, (n: number) => boolean]> = [
      ["GET", `${base}/dictation_history?select=*&limit=100`, (n) => n > 2 * MB && n < 10 * MB],
      ["GET", `${base}/snippets?select=*&offset=0&limit=500`, (n) => n > 2 * MB && n < 10 * MB],
      ["GET", `${base}/snippets?select=updated_at&limit=1`, (n) => n < 128 * 1024],
      ["POST", `${base}/snippets?on_conflict=id&select=id`, (n) => n < 128 * 1024],
      ["GET", `${base}/scratchpad_notes?select=*&offset=0&limit=500`, (n) => n <= 32 * MB],
    ];
    for (const [method, url, fits] of cases) expect(fits(answerByteLimit(method, url)), `${method} ${url}`).toBe(true);
  });

  it("refuses by Content-Length without reading, by the stream once past the limit, and passes what fits", async () => {
    const declared = streamed(10 * MB);
    const refusedUnread = await boundedAnswer(new Response(declared.body, { status: 200, headers: { "Content-Length": String(10 * MB) } }), MB);
    expect(refusedUnread.status).toBe(502);
    expect(declared.seen.pulled).toBeLessThanOrEqual(1);

    const undeclared = streamed(10 * MB);
    const refused = await boundedAnswer(new Response(undeclared.body, { status: 200 }), MB);
    expect(refused.status).toBe(502);
    // Cancelled just past the limit, not read to its end.
    expect(undeclared.seen.pulled).toBeLessThan(20);

    const fits = await boundedAnswer(new Response(JSON.stringify([{ id: "a" }]), { status: 200, headers: { "Content-Type": "application/json" } }), MB);
    expect(fits.status).toBe(200);
    expect(await fits.json()).toEqual([{ id: "a" }]);
  });
});

describe("a backend answering far more than asked", () => {
  const env = useStandin();

  it("a 40 MB snippets answer or one 10 MB row fails the read; the stored snippets stay as they were", async () => {
    const email = "bounds@example.com";
    const account = await env.standin.seedUser(email);
    // The answer to the snippets read, swapped for the case's.
    let answer: (() => Response) | null = null;
    const backend = new HostedBackend({
      url: env.standin.url,
      key: standinKey,
      siteUrl: "https://site.example/",
      storage: new MemoryStorage(),
      storageKey: `sb-test-${crypto.randomUUID()}`,
      fetch: async (input, init) => {
        const url = String(input instanceof Request ? input.url : input);
        if (answer && url.includes("/rest/v1/snippets") && (init?.method ?? "GET") === "GET" && url.includes("select=*")) return answer();
        return fetch(input, init);
      },
    });
    env.backends.push(backend);
    await backend.waitForInitialSession();
    await backend.signIn(email, "secret-pass");
    const adapter: RemoteAdapter<Snippet> = { ...snippetsAdapter, fetch: (u) => backend.fetchSnippets(u), put: (u, s) => backend.upsertSnippet(u, s), remove: (u, id) => backend.deleteSnippet(u, id) };
    delete adapter.mark;
    const store = new CollectionStore<Snippet>(account.id, "snippets", new MemoryStorage());
    store.put({ id: crypto.randomUUID(), trigger: "kept", content: "kept text", category: "personal", createdAt: 1, updatedAt: 1 });
    await store.sync(adapter, () => true);
    const before = store.entries();

    const row = (content: string) => ({ id: crypto.randomUUID(), user_id: account.id, trigger: "big", content, category: "personal", created_at: "2026-01-01T00:00:00Z", updated_at: "2026-01-01T00:00:00Z" });
    let huge = streamed(0);
    const cases: Array<[string, () => Response]> = [
      [
        "a 40 MB body",
        () => {
          huge = streamed(40 * MB);
          return new Response(huge.body, { status: 200, headers: { "Content-Type": "application/json" } });
        },
      ],
      ["one 10 MB row", () => new Response(JSON.stringify([row("y".repeat(10 * MB))]), { status: 200, headers: { "Content-Type": "application/json" } })],
      // Within the page's limit, past what one snippet row may hold.
      ["one 1 MB row", () => new Response(JSON.stringify([row("y".repeat(MB))]), { status: 200, headers: { "Content-Type": "application/json" } })],
    ];
    for (const [name, make] of cases) {
      answer = make;
      await expect(backend.fetchSnippets(account.id), name).rejects.toThrow(cloudReadFailed);
      store.put({ ...before[0].item, content: `edited before ${name}` });
      await expect(store.sync(adapter, () => true), name).rejects.toThrow(cloudReadFailed);
      expect(store.list().map((s) => s.content), name).toEqual([`edited before ${name}`]);
      expect(store.pending(), name).toBe(true);
    }
    // The long body was given up just past a page's limit (under 10 MB), not read to its end.
    expect(huge.seen.pulled * 64 * 1024).toBeLessThan(10 * MB);
    answer = null;
    await store.sync(adapter, () => true);
    expect(store.pending()).toBe(false);
    expect((await backend.fetchSnippets(account.id)).map((s) => s.content)).toEqual(["edited before one 1 MB row"]);
  });
});
