// Text transforms: the dictation service rewrites a note's text in a chosen style.
import { hostedBackend, sessionChanged } from "../core/hosted-backend";
import type { Settings } from "../core/settings";
import { apiErrorFromResponse, readReplyJson, serviceHeaders, serviceUrl, type ServiceSession } from "../dictation/dictation-service-client";
import { cleanReplyText } from "../dictation/reply-text";

export type TransformMode = "concise" | "professional" | "casual" | "custom";

export interface TransformRequest {
  text: string;
  mode: TransformMode;
  instruction?: string;
}

export const maxTransformText = 6000;
export const maxTransformInstruction = 500;
export const transformTimeoutMs = 40_000;
export const emptyTransformResponse = "Empty response";
export const transformPath = "/api/scratchpad/transform";

/** Whether a run may start: 1..6,000 characters of text and at most 500 of instruction. */
export function transformInputValid(text: string, instruction: string): boolean {
  return text.length >= 1 && text.length <= maxTransformText && instruction.length <= maxTransformInstruction;
}

export function transformBody(text: string, mode: TransformMode, instruction: string): TransformRequest {
  return mode === "custom" ? { text, mode, instruction: instruction.trim() } : { text, mode };
}

/** Sends one transform; ends with the caller's signal or after 40 s, and never retries. */
export async function transformText(
  settings: Pick<Settings, "apiUrl" | "appLanguage">,
  request: TransformRequest,
  signal?: AbortSignal,
  session: ServiceSession = hostedBackend,
): Promise<string> {
  const owner = session.getCurrentUser()?.id ?? null;
  const headers = await serviceHeaders(settings.appLanguage, session);
  const current = () => session.getCurrentUser()?.id ?? null;
  if (!owner || current() !== owner || signal?.aborted) throw new Error(sessionChanged);

  const controller = new AbortController();
  const abort = () => controller.abort(signal?.reason);
  signal?.addEventListener("abort", abort, { once: true });
  const timer = setTimeout(() => controller.abort(new DOMException("The transform took too long", "TimeoutError")), transformTimeoutMs);
  try {
    const response = await fetch(serviceUrl(settings, transformPath), {
      method: "POST",
      headers: { ...headers, "Content-Type": "application/json", "X-Request-ID": crypto.randomUUID() },
      body: JSON.stringify(request),
      signal: controller.signal,
    });
    if (!response.ok) throw await apiErrorFromResponse(response, settings.appLanguage);
    const body: unknown = await readReplyJson(response);
    if (current() !== owner) throw new Error(sessionChanged);
    const given = body && typeof body === "object" ? (body as { text?: unknown }).text : undefined;
    const text = typeof given === "string" ? cleanReplyText(given) : "";
    if (!text.trim()) throw new Error(emptyTransformResponse);
    return text;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", abort);
  }
}
