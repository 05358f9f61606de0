// The dictation controller's real neighbours: the microphone recorder, the dictation-service
// client, the tones, the bridge and the hosted backend's sign-out.
import { hostedBackend } from "../core/hosted-backend";
import { NativeBridge } from "../core/native-bridge";
import { SettingsStore } from "../core/settings";
import { AudioRecorder } from "./audio-recorder";
import { nextPaint, vocabularySnapshot, type DictationDeps, type MicrophoneList } from "./dictation-controller";
import { requestDictation } from "./dictation-service-client";
import { shellCaptureOffered, shellInputs } from "./shell-capture";
import { soundPlayer } from "./sound-effects";

/** How often the device list is read while a microphone fault shows. */
const microphoneCheckMs = 2000;

/**
 * The platform's audio inputs and its notice of their changes, where it has both. One web
 * engine notices a change only once the list is read, so it is read now and then as well.
 */
function platformMicrophones(): MicrophoneList | undefined {
  const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
  if (!media?.enumerateDevices || typeof media.addEventListener !== "function") return undefined;
  // Where the shell captures, its inputs are the ones a recording can open.
  const shell = shellCaptureOffered();
  return {
    list: async () =>
      shell ? (await shellInputs()).map((input) => input.deviceId) : (await media.enumerateDevices()).filter((device) => device.kind === "audioinput").map((device) => device.deviceId),
    onChange: (listener) => {
      media.addEventListener("devicechange", listener);
      const poll = setInterval(listener, microphoneCheckMs);
      return () => {
        media.removeEventListener("devicechange", listener);
        clearInterval(poll);
      };
    },
  };
}

export function defaultDictationDeps(): DictationDeps {
  return {
    bridge: NativeBridge,
    createRecorder: () => new AudioRecorder(),
    requestDictation: (audio, settings, options) => requestDictation(audio, settings, options),
    sounds: soundPlayer,
    signOut: () => hostedBackend.signOut(),
    isResetting: (userId) => SettingsStore.isResetting(userId),
    vocabularySnapshot: (userId, legacy) => vocabularySnapshot(userId, legacy),
    now: () => Date.now(),
    newRequestId: () => crypto.randomUUID(),
    waitForPaint: nextPaint,
    microphones: platformMicrophones(),
  };
}
