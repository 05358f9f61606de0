import { act, renderHook, waitFor } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import type { HistoryItem } from "../../../web/core/history";
import { useRootData } from "../../../web/app/root-data";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { userStorageKey } from "../../../web/core/storage-keys";

// Two roots in one test process talk over the same broadcast channels, like two windows.
function useWindow(userId: string) {
  const [settings, setSettings] = useState<Settings>({ ...defaultSettings, localDataStorage: "store_locally" });
  const [history, setHistory] = useState<readonly HistoryItem[]>([]);
  const [, setErrorMessage] = useState("");
  const data = useRootData({
    role: "dashboard",
    userId,
    settingsLoaded: true,
    settings,
    history,
    status: "idle",
    setSettings,
    setHistory,
    setErrorMessage: (update) => setErrorMessage(update),
  });
  return { data, settings, history };
}

const item = (n: number): HistoryItem => ({ id: crypto.randomUUID(), timestamp: n, rawText: "r", cleanText: "c", durationMs: 1, wordCount: 1, hasAudio: false });

describe("root data exchange between windows", () => {
  it("a saved settings change and a committed history reach the other window, which saves neither", async () => {
    const a = renderHook(() => useWindow("u-root"));
    const b = renderHook(() => useWindow("u-root"));
    const other = renderHook(() => useWindow("someone-else"));
    const key = userStorageKey("u-root", "settings");
    await act(async () => {
      await a.result.current.data.applySettings({ ...a.result.current.settings, soundEffects: false });
      // Marks the stored record: a receiver that saved again would overwrite it.
      window.localStorage.setItem(key, "sent");
    });
    await waitFor(() => expect(b.result.current.settings.soundEffects).toBe(false));
    expect(window.localStorage.getItem(key)).toBe("sent");
    expect(other.result.current.settings.soundEffects).toBe(true);

    const list = [item(2), item(1)];
    act(() => {
      a.result.current.data.commitHistory(list);
      window.localStorage.setItem(userStorageKey("u-root", "history"), "sent");
    });
    await waitFor(() => expect(b.result.current.history).toEqual(list));
    expect(window.localStorage.getItem(userStorageKey("u-root", "history"))).toBe("sent");
    expect(other.result.current.history).toEqual([]);
    [a, b, other].forEach((h) => h.unmount());
  });
});
