// Starts a fresh stand-in server (in-memory database, free port) for one test file, and makes
// hosted-backend objects that talk to it like the pages' own.
// @ts-expect-error the stand-in is plain JavaScript without type declarations
import { createTestStandin, testHeaders } from "../../../tools/standin/src/testing.js";
import { afterAll, afterEach, beforeAll, vi } from "vitest";
import { HostedBackend } from "../../../web/core/hosted-backend";

export const standinKey = "test-publishable-key";

/** One entry of the stand-in's request log. */
export interface StandinRequest {
  seq: number;
  method: string;
  path: string;
  search: string;
  status: number | null;
  userId: string | null;
  requestId: string | null;
  platform: string | null;
  contentType: string | null;
  /** For the dictation service's routes: a summary of what was sent. */
  body?: any;
  startedAt: number;
  endedAt: number | null;
}

export interface Standin {
  url: string;
  call<T = unknown>(method: string, path: string, body?: unknown): Promise<T>;
  seedUser(email: string, password?: string, data?: Record<string, unknown>): Promise<{ id: string; email: string }>;
  requests(): Promise<StandinRequest[]>;
  close(): Promise<void>;
}

export async function startStandin(config: Record<string, unknown> = {}): Promise<Standin> {
  const server = createTestStandin({ dbPath: ":memory:", jwtSecret: `unit-${crypto.randomUUID()}`, anonKey: standinKey, config });
  const url: string = await server.listen(0);
  const call = async <T,>(method: string, path: string, body?: unknown): Promise<T> => {
    const r = await fetch(url + path, {
      method,
      headers: { ...testHeaders, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    return (text ? JSON.parse(text) : null) as T;
  };
  return {
    url,
    call,
    async seedUser(email, password = "secret-pass", data = {}) {
      const { users } = await call<{ users: Array<{ id: string; email: string }> }>("POST", "/__standin/seed", { users: [{ email, password, data }] });
      return users[0];
    },
    requests: () => call("GET", "/__standin/requests"),
    close: () => server.close(),
  };
}

/** A Storage kept in memory: a separate device. */
export class MemoryStorage implements Storage {
  private map = new Map<string, string>();
  get length() {
    return this.map.size;
  }
  clear() {
    this.map.clear();
  }
  getItem(key: string) {
    return this.map.has(key) ? (this.map.get(key) as string) : null;
  }
  key(index: number) {
    return [...this.map.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.map.delete(key);
  }
  setItem(key: string, value: string) {
    this.map.set(key, String(value));
  }
}

export function backendFor(standin: Standin, storage: Storage = new MemoryStorage(), storageKey = `sb-test-${crypto.randomUUID()}`) {
  return new HostedBackend({ url: standin.url, key: standinKey, siteUrl: "https://site.example/", storage, storageKey });
}

export async function signedIn(standin: Standin, email: string) {
  const user = await standin.seedUser(email);
  const backend = backendFor(standin);
  await backend.waitForInitialSession();
  await backend.signIn(email, "secret-pass");
  return { backend, user };
}

export const until = async (check: () => boolean | Promise<boolean>, timeoutMs = 15_000) => {
  const end = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error("condition not reached in time");
    await new Promise((r) => setTimeout(r, 10));
  }
};

/** One fresh server for a test file; hosted-backend objects pushed to `backends` are disposed after each test. */
export function useStandin(config: Record<string, unknown> = {}) {
  // Real requests and sign-ins: generous limits so that a loaded machine does not fail them.
  vi.setConfig({ testTimeout: 30_000 });
  const env = { standin: null as unknown as Standin, backends: [] as HostedBackend[] };
  beforeAll(async () => {
    env.standin = await startStandin(config);
  });
  afterAll(() => env.standin.close());
  afterEach(async () => {
    env.backends.splice(0).forEach((b) => b.dispose());
    await env.standin.call("DELETE", "/__standin/faults");
    await env.standin.call("DELETE", "/__standin/replies");
  });
  return env;
}
