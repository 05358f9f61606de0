// The dictation and transform clients against a broken or hostile service on loopback: huge
// bodies, bodies that are not JSON, control characters, and answers that trickle.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { ApiError, requestDictation, type ServiceSession } from "../../../web/dictation/dictation-service-client";
import { transformText } from "../../../web/scratchpad/text-transforms";

const realSetTimeout = globalThis.setTimeout;
const pause = (ms: number) => new Promise((resolve) => realSetTimeout(resolve, ms));

/** What the service does with one request; `seen` logs every request and how it ended. */
type Behaviour = (request: IncomingMessage, response: ServerResponse, call: Call) => void;
interface Call {
  path: string;
  requestId: string;
  written: number;
  closed: boolean;
}

let server: Server;
let base = "";
let behaviour: Behaviour = (_q, r) => r.end();
const seen: Call[] = [];

beforeAll(async () => {
  const NodeFormData = (await new Response(new URLSearchParams("a=b")).formData()).constructor;
  vi.stubGlobal("FormData", NodeFormData);
  vi.stubGlobal("Blob", NodeBlob);
  vi.stubGlobal("File", NodeFile);
  server = createServer((request, response) => {
    const call: Call = { path: request.url ?? "", requestId: String(request.headers["x-request-id"] ?? ""), written: 0, closed: false };
    seen.push(call);
    response.on("close", () => (call.closed = true));
    // One request a connection: a client never meets a connection that an earlier test left.
    response.setHeader("Connection", "close");
    request.resume();
    request.on("end", () => behaviour(request, response, call));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(async () => {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
});

afterEach(() => {
  vi.useRealTimers();
  seen.length = 0;
});

/** Moves the faked clock on in small steps, letting real input and output run, until `done`. */
async function advanceUntil(done: () => boolean) {
  const end = performance.now() + 10_000;
  while (!done()) {
    if (performance.now() > end) throw new Error(`not reached; the service saw ${JSON.stringify(seen)}`);
    await vi.advanceTimersByTimeAsync(50);
    await pause(5);
  }
}

const session: ServiceSession = { getCurrentUser: () => ({ id: "u1" }), getValidAccessToken: async () => "tok" };
const settings = (): Settings => ({ ...defaultSettings, apiUrl: base, appLanguage: "en" }) as Settings;
const wav = () => new Blob([new Uint8Array(44)], { type: "audio/wav" });
const dictate = (signal?: AbortSignal) => requestDictation(wav(), settings(), { session, signal, requestId: "req-h" });
const transform = (signal?: AbortSignal) => transformText(settings(), { text: "tulis ulang", mode: "concise" }, signal, session);
const outcome = <T,>(call: Promise<T>) => call.then((value) => ({ value }), (error: unknown) => ({ error }));

/** A 200 answer that writes up to `total` bytes of a JSON text as fast as the client reads it. */
function hugeAnswer(total: number, declared: boolean): Behaviour {
  return (_q, response, call) => {
    response.writeHead(200, { "Content-Type": "application/json", ...(declared ? { "Content-Length": String(total) } : {}) });
    const piece = Buffer.alloc(65_536, 0x61);
    const head = Buffer.from('{"requestId":"req-h","success":true,"rawText":"');
    let first = true;
    const pump = () => {
      while (!call.closed && call.written < total) {
        const chunk = first ? Buffer.concat([head, piece.subarray(head.length)]) : piece;
        first = false;
        call.written += chunk.length;
        if (!response.write(chunk)) return void response.once("drain", pump);
      }
      response.end();
    };
    pump();
  };
}

function answer(status: number, body: string, contentType = "application/json"): Behaviour {
  return (_q, response) => {
    response.writeHead(status, { "Content-Type": contentType });
    response.end(body);
  };
}

const dictationBody = (fields: Record<string, unknown> = {}) =>
  JSON.stringify({ requestId: "req-h", success: true, rawText: "halo", cleanText: "Halo.", ...fields });

describe("answers larger than the bound", () => {
  it.each([
    ["declaring its 50 MB length", true],
    ["chunked, without a length", false],
  ])("a 50 MB dictation reply %s is refused as an invalid reply, without reading it all", async (_name, declared) => {
    behaviour = hugeAnswer(50 * 1_048_576, declared);
    const started = performance.now();
    const { error } = (await outcome(dictate())) as { error: ApiError };
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ code: "INVALID_RESPONSE", status: 502, retryable: true, message: "Invalid dictation response" });
    // Retryable: the second attempt met the same; the controller keeps the recording.
    await vi.waitFor(() => expect(seen.every((call) => call.closed)).toBe(true));
    expect(seen).toHaveLength(2);
    const sent = seen.map((call) => call.written);
    console.log(`# 50 MB reply (${declared ? "declared" : "chunked"}): the service got to write ${sent.map((n) => (n / 1_048_576).toFixed(1)).join(" and ")} MB in ${Math.round(performance.now() - started)} ms`);
    for (const n of sent) expect(n).toBeLessThan(16 * 1_048_576);
  });

  it("a reply just under the bound is read whole", async () => {
    const text = "a".repeat(1_048_576 - dictationBody({ rawText: "" }).length);
    behaviour = answer(200, dictationBody({ rawText: text }));
    const { value } = (await outcome(dictate())) as { value: { rawText: string } };
    expect(value.rawText.length).toBe(text.length);
  });

  it("a 50 MB transform reply fails the transform without reading it all", async () => {
    behaviour = hugeAnswer(50 * 1_048_576, false);
    const { error } = (await outcome(transform())) as { error: Error };
    expect(error).toBeInstanceOf(Error);
    await vi.waitFor(() => expect(seen[0]?.closed).toBe(true));
    expect(seen[0].written).toBeLessThan(16 * 1_048_576);
  });

  it("a 50 MB error body is read no further than its bound; the status speaks", async () => {
    behaviour = (_q, response, call) => {
      response.writeHead(400, { "Content-Type": "application/json" });
      const piece = Buffer.alloc(65_536, 0x20);
      const pump = () => {
        while (!call.closed && call.written < 50 * 1_048_576) {
          call.written += piece.length;
          if (!response.write(piece)) return void response.once("drain", pump);
        }
        response.end();
      };
      pump();
    };
    const { error } = (await outcome(dictate())) as { error: ApiError };
    expect(error).toMatchObject({ code: "HTTP_400", status: 400, retryable: false, message: "Server returned HTTP 400." });
    await vi.waitFor(() => expect(seen[0]?.closed).toBe(true));
    expect(seen[0].written).toBeLessThan(16 * 1_048_576);
  });
});

describe("answers that are not what they should be", () => {
  it.each([
    ["an HTML page", "<html><body>Bad gateway</body></html>", "text/html"],
    ["cut-off JSON", '{"requestId":"req-h","success":tr', "application/json"],
    ["nothing", "", "application/json"],
  ])("a success reply that is %s fails the reply checks, not with the engine's parse text", async (_name, body, type) => {
    behaviour = answer(200, body, type);
    const { error } = (await outcome(dictate())) as { error: ApiError };
    expect(error).toMatchObject({ name: "ApiError", code: "INVALID_RESPONSE", retryable: true, message: "Invalid dictation response" });
    expect(seen).toHaveLength(2);
  });

  it("a transform reply that is not JSON fails the transform", async () => {
    behaviour = answer(200, "<html>", "text/html");
    expect((await outcome(transform())) as { error: ApiError }).toMatchObject({ error: { code: "INVALID_RESPONSE" } });
  });

  it("control characters and lone surrogates leave the dictation and the transform cleaned", async () => {
    const hostile = "a\u0007b\u001b[2J\u202Ec\u200B\uD800d\u0000e\r\nf\tg\u0085h";
    const cleaned = "ab[2Jc\uFFFDde\nf\tgh";
    behaviour = answer(200, dictationBody({ rawText: hostile, cleanText: hostile }));
    const { value } = (await outcome(dictate())) as { value: { rawText: string; cleanText: string } };
    expect(value).toMatchObject({ rawText: cleaned, cleanText: cleaned });
    behaviour = answer(200, JSON.stringify({ text: hostile }));
    expect(await transform()).toBe(cleaned);
    behaviour = answer(200, JSON.stringify({ text: "\u0007\u0000\u200B" }));
    await expect(transform()).rejects.toThrow("Empty response");
  });
});

describe("answers that trickle", () => {
  /** Holds the answer back: no headers at all, or the headers and then a byte now and then. */
  const trickle =
    (headers: boolean): Behaviour =>
    (_q, response, call) => {
      if (!headers) return;
      response.writeHead(200, { "Content-Type": "application/json" });
      response.write('{"requestId":"req-h",');
      const drip = setInterval(() => {
        if (call.closed) return clearInterval(drip);
        call.written += 1;
        response.write(" ");
      }, 20);
      response.on("close", () => clearInterval(drip));
    };

  it.each([
    ["headers", false],
    ["body", true],
  ])("a reply whose %s trickle ends each attempt at its limit, then the call with TIMEOUT", async (_name, headers) => {
    behaviour = trickle(headers);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let ended = false;
    const call = outcome(dictate()).finally(() => (ended = true));
    await advanceUntil(() => seen.length === 1);
    await pause(100);
    await vi.advanceTimersByTimeAsync(180_000 - 100);
    expect(seen[1]).toBeUndefined();
    await advanceUntil(() => seen.length === 2);
    await pause(100);
    await vi.advanceTimersByTimeAsync(180_000 - 100);
    await advanceUntil(() => ended);
    const { error } = (await call) as { error: ApiError };
    expect(error).toMatchObject({ code: "TIMEOUT", retryable: true, message: "Processing timed out. Please try again." });
    await vi.waitFor(() => expect(seen[1].closed).toBe(true), { interval: 10, timeout: 10_000 });
    expect(seen.map((c) => c.requestId)).toEqual(["req-h", "req-h"]);
  });

  it.each([
    ["headers", false],
    ["body", true],
  ])("the caller's cancel ends a trickling %s at once, without a second attempt", async (_name, headers) => {
    behaviour = trickle(headers);
    const abort = new AbortController();
    const call = outcome(dictate(abort.signal));
    await vi.waitFor(() => expect(seen).toHaveLength(1), { interval: 10, timeout: 10_000 });
    await pause(headers ? 100 : 50);
    const cancelled = performance.now();
    abort.abort();
    const { error } = (await call) as { error: ApiError };
    expect(error).toMatchObject({ code: "SESSION_CHANGED" });
    expect(performance.now() - cancelled).toBeLessThan(1000);
    await vi.waitFor(() => expect(seen[0].closed).toBe(true), { interval: 10, timeout: 10_000 });
    await pause(600);
    expect(seen).toHaveLength(1);
  });

  it("a transform whose body trickles ends at its 40 s limit", async () => {
    behaviour = trickle(true);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let ended = false;
    const call = outcome(transform()).finally(() => (ended = true));
    await advanceUntil(() => seen.length === 1);
    await pause(100);
    await vi.advanceTimersByTimeAsync(40_000 - 100);
    await advanceUntil(() => ended);
    expect(await call).toMatchObject({ error: { name: "TimeoutError" } });
    await vi.waitFor(() => expect(seen[0].closed).toBe(true), { interval: 10, timeout: 10_000 });
  });
});
