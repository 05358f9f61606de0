// The pages' backend client is composed of the library's auth and REST parts; what it sends
// and stores must stay what the library's full client sends and stores.
import { createClient } from "@supabase/supabase-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createBackendClient } from "../../web/core/hosted-backend";
import { MemoryStorage } from "./support/standin";

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | null;
}

const session = {
  access_token: "user-access-token",
  refresh_token: "user-refresh-token",
  token_type: "bearer",
  expires_in: 3600,
  expires_at: Math.floor(Date.now() / 1000) + 3600,
  user: { id: "user-1", aud: "authenticated", email: "a@example.com", app_metadata: {}, user_metadata: {}, created_at: "2026-01-01T00:00:00Z" },
};

function recorder() {
  const sent: Sent[] = [];
  const cacheModes: (RequestCache | undefined)[] = [];
  const fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    cacheModes.push(init?.cache);
    const headers: Record<string, string> = {};
    new Headers(init?.headers).forEach((value, name) => (headers[name] = value));
    sent.push({ url: String(input), method: init?.method ?? "GET", headers, body: typeof init?.body === "string" ? init.body : null });
    const answer = String(input).includes("/auth/v1/token") ? session : [];
    return new Response(JSON.stringify(answer), { status: 200, headers: { "Content-Type": "application/json" } });
  };
  return { sent, cacheModes, fetch: fetch as typeof globalThis.fetch };
}

// Signed out: a table read (which ours does not send); then a sign-in, a table read, an upsert
// and a delete with the session.
// The requests' typing is beside the point here: both clients take the same calls.
interface AnyClient {
  auth: ReturnType<typeof createClient>["auth"];
  from(table: string): any;
}

async function exercise(client: AnyClient) {
  await client.from("snippets").select("*").eq("user_id", "user-1").order("id", { ascending: true }).range(0, 499);
  await client.auth.signInWithPassword({ email: "a@example.com", password: "secret-pass" });
  await client.from("profiles").select("*").eq("id", "user-1").maybeSingle();
  await client.from("snippets").upsert({ id: "s1", user_id: "user-1" }, { onConflict: "id" }).select("id");
  await client.from("snippets").delete().eq("id", "s1").eq("user_id", "user-1");
  await client.auth.signOut({ scope: "local" });
}

describe("backend client", () => {
  // Both clients share one storage key on purpose; the library warns about that.
  beforeEach(() => void vi.spyOn(console, "warn").mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["the local stand-in", "http://127.0.0.1:8787", undefined],
    ["a hosted project with a path and a given storage key", "https://backend.zelvon.example/base/", "sb-given"],
  ])("sends and stores what the library's full client does, for %s", async (_name, url, storageKey) => {
    const key = "publishable-key";
    const ours = recorder();
    const theirs = recorder();
    const ourStorage = new MemoryStorage();
    const theirStorage = new MemoryStorage();
    const auth = { persistSession: true, autoRefreshToken: false, detectSessionInUrl: false };
    const client = createBackendClient(url, key, { storage: ourStorage, fetch: ours.fetch, ...(storageKey ? { storageKey } : {}) });
    client.auth.stopAutoRefresh();
    const reference = createClient(url, key, { auth: { ...auth, storage: theirStorage, ...(storageKey ? { storageKey } : {}) }, global: { fetch: theirs.fetch } });
    await reference.auth.stopAutoRefresh();

    await exercise(client);
    await exercise(reference);
    // Signed out, the full client reads the table with the publishable key as its bearer; ours
    // sends no table request without the user's token. Everything else is the same.
    const [signedOutRead, ...signedIn] = theirs.sent;
    expect(signedOutRead.url).toContain("/rest/v1/snippets");
    expect(signedOutRead.headers.authorization).toBe(`Bearer ${key}`);
    expect(ours.sent.length).toBeGreaterThanOrEqual(5);
    expect(ours.sent).toEqual(signedIn);
    // Only ours keeps every answer out of the disk cache.
    expect(new Set(ours.cacheModes)).toEqual(new Set(["no-store"]));

    // The stored sign-in sits under the same key, so a session kept before is still found.
    await client.auth.signInWithPassword({ email: "a@example.com", password: "secret-pass" });
    await reference.auth.signInWithPassword({ email: "a@example.com", password: "secret-pass" });
    const keys = (storage: MemoryStorage) => Array.from({ length: storage.length }, (_, i) => storage.key(i)).sort();
    expect(keys(ourStorage)).toEqual(keys(theirStorage));
    expect(keys(ourStorage)).toContain(storageKey ?? `sb-${new URL(url).hostname.split(".")[0]}-auth-token`);
    client.auth.stopAutoRefresh();
    await reference.auth.stopAutoRefresh();
  });

  it("refuses an address that is not http(s) and an empty key, as the library does", () => {
    expect(() => createBackendClient("ftp://backend.example", "k")).toThrow("Invalid supabaseUrl");
    expect(() => createClient("ftp://backend.example", "k")).toThrow("Invalid supabaseUrl");
    expect(() => createBackendClient("http://backend.example", "")).toThrow("supabaseKey is required.");
  });
});
