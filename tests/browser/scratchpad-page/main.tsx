// The real scratchpad window on a page of its own, signed in against the stand-in server, with
// the mirrored recording state under the test's control.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { hostedBackend } from "../../../web/core/hosted-backend";
import type { RecordingStatus } from "../../../web/core/recording-state";
import { defaultSettings } from "../../../web/core/settings";
import { ScratchpadWindow } from "../../../web/scratchpad/scratchpad-window";
import "../../../web/assets/styles.css";

interface Recording {
  status: RecordingStatus;
  scratchpadTarget: boolean;
  scratchpadDictation: unknown;
}

declare global {
  interface Window {
    __scratchpad: { setRecording(next: Partial<Recording>): Promise<void>; userId: string | null };
  }
}

let setRecordingState: (next: Partial<Recording>) => void = () => {};
// A change answers once the window has rendered it and run its effects (the page's own effect
// runs after the window's), as the shell's next step comes only after the window has taken it in.
let committed: Array<() => void> = [];
window.__scratchpad = {
  setRecording: (next) =>
    new Promise<void>((resolve) => {
      committed.push(resolve);
      setRecordingState(next);
    }),
  userId: null,
};

function Page() {
  const [recording, setRecording] = useState<Recording>({ status: "idle", scratchpadTarget: false, scratchpadDictation: null });
  useEffect(() => {
    setRecordingState = (next) => setRecording((current) => ({ ...current, ...next }));
  }, []);
  useEffect(() => {
    const done = committed;
    committed = [];
    for (const resolve of done) resolve();
  }, [recording]);
  return <ScratchpadWindow settings={{ ...defaultSettings, appLanguage: "en", privateCloudSync: false }} {...recording} />;
}

async function start() {
  const params = new URLSearchParams(location.search);
  await hostedBackend.waitForInitialSession();
  const email = params.get("email") ?? "";
  // The pages of one browser share the stored sign-in: each test page signs in its own user.
  if (hostedBackend.getCurrentUser()?.email !== email) {
    if (hostedBackend.getCurrentUser()) await hostedBackend.signOut();
    await hostedBackend.signIn(email, params.get("password") ?? "");
  }
  window.__scratchpad.userId = hostedBackend.getCurrentUser()?.id ?? null;
  createRoot(document.getElementById("root") as HTMLElement).render(<Page />);
}

void start();
