import { afterEach, describe, expect, it, vi } from "vitest";
import { mirrorRecordingState, openDesktopStateChannel, postAuthChannelMessage, openAuthChannelReceiver } from "../../web/core/desktop-state";
import { defaultSettings } from "../../web/core/settings";

const closers: Array<() => void> = [];
afterEach(() => closers.splice(0).forEach((c) => c()));

const tick = () => new Promise((r) => setTimeout(r, 30));

describe("desktop-state channel", () => {
  it("delivers settings and history only to a page signed in as the message's user", async () => {
    let signedIn: string | null = "u1";
    const onSettings = vi.fn();
    const onHistory = vi.fn();
    const receiver = openDesktopStateChannel({ currentUserId: () => signedIn, onSettings, onHistory });
    const sender = openDesktopStateChannel({ currentUserId: () => "u1", onSettings: vi.fn(), onHistory: vi.fn() });
    closers.push(receiver.close, sender.close);

    sender.post({ type: "settings", userId: "u1", value: { ...defaultSettings, soundEffects: false } });
    sender.post({ type: "history", userId: "u2", value: [] });
    await tick();
    expect(onSettings).toHaveBeenCalledWith(expect.objectContaining({ soundEffects: false }));
    expect(onHistory).not.toHaveBeenCalled();
    signedIn = null;
    sender.post({ type: "history", userId: "u1", value: [] });
    await tick();
    expect(onHistory).not.toHaveBeenCalled();
  });

  it("a page does not receive its own messages", async () => {
    const onSettings = vi.fn();
    const self = openDesktopStateChannel({ currentUserId: () => "u1", onSettings, onHistory: vi.fn() });
    closers.push(self.close);
    self.post({ type: "settings", userId: "u1", value: defaultSettings });
    await tick();
    expect(onSettings).not.toHaveBeenCalled();
  });

  it("sign-in notices carry only their type", async () => {
    const seen: string[] = [];
    closers.push(openAuthChannelReceiver((t) => seen.push(t)));
    postAuthChannelMessage("SIGNED_IN");
    postAuthChannelMessage("SIGNED_OUT");
    await tick();
    expect(seen).toEqual(["SIGNED_IN", "SIGNED_OUT"]);
  });
});

describe("recording-state mirror", () => {
  it("copies another window's state only for the signed-in user, with defaults for missing fields", () => {
    expect(mirrorRecordingState(null, { userId: "u1", status: "recording" })).toBeNull();
    expect(mirrorRecordingState("u1", { userId: "u2", status: "recording" })).toBeNull();
    expect(mirrorRecordingState("u1", { userId: "u1", status: "recording", volume: 0.4, scratchpadTarget: "yes" })).toEqual({
      status: "recording", volume: 0.4, durationSec: 0, lastCleanText: "", errorMessage: "", cancelUndoUntil: 0,
      retryUntil: 0, retryAt: 0, scratchpadTarget: false, scratchpadDictation: null,
    });
  });
});
