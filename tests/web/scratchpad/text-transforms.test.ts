import { describe, expect, it } from "vitest";
import { sessionChanged } from "../../../web/core/hosted-backend";
import { emptyTransformResponse, transformBody, transformText } from "../../../web/scratchpad/text-transforms";
import { signedIn, useStandin } from "../support/standin";

const env = useStandin();

async function account(email: string) {
  const s = await signedIn(env.standin, email);
  env.backends.push(s.backend);
  return s;
}

const transformRequests = async () =>
  (await env.standin.requests()).filter((r) => r.path === "/api/scratchpad/transform") as unknown as Array<Record<string, unknown>>;

describe("transform requests", () => {
  it("sends the text and mode (and only a custom mode's trimmed instruction) with the service headers", async () => {
    const { backend } = await account("transform@example.com");
    await env.standin.call("DELETE", "/__standin/requests");
    const settings = { apiUrl: `${env.standin.url}//`, appLanguage: "en" as const };
    expect(await transformText(settings, transformBody("Um, so the plan is fine.", "professional", "  ignored "), undefined, backend)).toEqual(expect.any(String));
    expect(await transformText(settings, transformBody("Plan", "custom", "  make it a list  "), undefined, backend)).toContain("[make it a list]");
    const [preset, custom] = await transformRequests();
    expect(preset.body).toEqual({ text: "Um, so the plan is fine.", mode: "professional" });
    expect(custom.body).toEqual({ text: "Plan", mode: "custom", instruction: "make it a list" });
    for (const request of [preset, custom]) {
      expect(request).toMatchObject({ platform: "desktop-windows", contentType: "application/json", status: 200 });
      expect(request.requestId).toMatch(/^[0-9a-f-]{36}$/);
    }
    expect(preset.requestId).not.toBe(custom.requestId);
  });

  it.each([
    ["a blank text reply", { body: { text: "  " } }, { message: emptyTransformResponse }],
    ["a rate-limit refusal", { status: 429, body: { error: "RATE_LIMITED", message: "Slow down", retryAfterSec: 500 } }, { message: "Slow down", code: "RATE_LIMITED", status: 429, retryable: true, retryAfterSec: 90 }],
  ])("fails on %s without retrying", async (_name, reply, expected) => {
    const { backend } = await account(`fail-${crypto.randomUUID()}@example.com`);
    await env.standin.call("DELETE", "/__standin/requests");
    await env.standin.call("POST", "/__standin/replies", { path: "/api/scratchpad/transform", ...reply });
    const failure = transformText({ apiUrl: env.standin.url, appLanguage: "en" }, { text: "Hello", mode: "casual" }, undefined, backend);
    await expect(failure).rejects.toMatchObject(expected);
    expect(await transformRequests()).toHaveLength(1);
  });

  it("refuses without a signed-in user, and when the user changes while it runs", async () => {
    const { backend } = await account("switch@example.com");
    const settings = { apiUrl: env.standin.url, appLanguage: "en" as const };
    await env.standin.call("POST", "/__standin/replies", { path: "/api/scratchpad/transform", delayMs: 300 });
    const running = transformText(settings, { text: "Hello", mode: "casual" }, undefined, backend);
    await new Promise((r) => setTimeout(r, 100));
    await backend.signOut();
    await expect(running).rejects.toThrow(sessionChanged);
    await expect(transformText(settings, { text: "Hello", mode: "casual" }, undefined, backend)).rejects.toMatchObject({ code: "INVALID_SESSION", status: 401 });
  });

  it("ends when the caller cancels", async () => {
    const { backend } = await account("cancel@example.com");
    await env.standin.call("POST", "/__standin/replies", { path: "/api/scratchpad/transform", delayMs: 2000 });
    const controller = new AbortController();
    const running = transformText({ apiUrl: env.standin.url, appLanguage: "en" }, { text: "Hello", mode: "concise" }, controller.signal, backend);
    setTimeout(() => controller.abort(), 100);
    const started = Date.now();
    await expect(running).rejects.toThrow();
    expect(Date.now() - started).toBeLessThan(1500);
  });
});
