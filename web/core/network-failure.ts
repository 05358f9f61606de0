// How browser engines word a request that never reached the server: Chromium, then WebKit (the
// desktop's own web views), then Gecko. The words are the engine's and in its language, so a
// screen shows its own connection-failure text in their place.
const unreachableWordings = ["Failed to fetch", "Load failed", "NetworkError when attempting to fetch resource"];

/** Whether a text is the engine's own wording of a request that found no connection. */
export function isEngineNetworkMessage(message: string): boolean {
  return unreachableWordings.some((wording) => message.includes(wording));
}

/** Whether a failure is the engine's network error (a fetch that found no connection). */
export function isEngineNetworkError(error: unknown): boolean {
  return error instanceof TypeError && isEngineNetworkMessage(error.message);
}
