// Lets a test file point the page's one hosted-backend object at a stand-in backend: mock the
// module with `vi.mock(hostedBackendModule, replaceHostedBackend)` and set `testBackend.current`.
import type { HostedBackend } from "../../../web/core/hosted-backend";

export const testBackend: { current: HostedBackend | null } = { current: null };

export async function replaceHostedBackend(importOriginal: () => Promise<unknown>) {
  const actual = (await importOriginal()) as Record<string, unknown>;
  const replaced: Record<string, unknown> = { ...actual };
  Object.defineProperty(replaced, "hostedBackend", {
    enumerable: true,
    get: () => testBackend.current ?? actual.hostedBackend,
  });
  return replaced;
}
