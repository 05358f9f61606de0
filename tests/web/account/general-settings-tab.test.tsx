import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { toast } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import { GeneralSettingsTab, languageSummary } from "../../../web/account/general-settings-tab";
import { buildDefaultSettings, type Settings } from "../../../web/core/settings";
import { messagesForLanguage } from "../../../web/core/messages";
import { AppToaster } from "../../../web/core/ui/toaster";
import { signedIn, useStandin } from "../support/standin";
import { testBackend } from "./backend-stub";

vi.mock("../../../web/core/hosted-backend", async (original) => (await import("./backend-stub")).replaceHostedBackend(original));

// The microphone is the platform's; the section only starts, stops and lists it.
const mic = vi.hoisted(() => ({
  devices: [] as Array<{ deviceId: string; label: string }>,
  events: [] as string[],
  startGate: null as Promise<void> | null,
  failStart: false,
  recorders: [] as Array<{ level?: (v: number) => void; ended?: () => void; deviceId?: string; released: boolean }>,
}));

vi.mock("../../../web/dictation/audio-recorder", () => ({
  AudioRecorder: class {
    level?: (v: number) => void;
    ended?: () => void;
    deviceId?: string;
    released = false;
    static async getAudioDevices() {
      return mic.devices;
    }
    constructor() {
      mic.recorders.push(this);
    }
    async start(level: (v: number) => void, deviceId: string, ended: () => void) {
      this.level = level;
      this.deviceId = deviceId;
      this.ended = ended;
      mic.events.push(`start ${deviceId}`);
      if (mic.startGate) await mic.startGate;
      if (mic.failStart) throw Object.assign(new Error("Permission denied"), { name: "NotAllowedError" });
    }
    cleanup() {
      this.released = true;
      mic.events.push("cleanup");
    }
  },
}));

const env = useStandin();
// Real sign-ins hash passwords; on a loaded machine they take seconds.
configure({ asyncUtilTimeout: 20_000 });
const id = messagesForLanguage("id");
const en = messagesForLanguage("en");

afterEach(async () => {
  toast.dismiss();
  // A dismissed toast leaves on a timer of its own: it must be gone while the page still is.
  await waitFor(() => expect(document.querySelector("[data-sonner-toast]")).toBeNull());
  Object.assign(mic, { devices: [], events: [], startGate: null, failStart: false, recorders: [] });
});

function settingsWith(change: Partial<Settings> = {}): Settings {
  return { ...buildDefaultSettings(), appLanguage: "en", ...change };
}

interface Harness {
  onSave: ReturnType<typeof vi.fn<(settings: Settings) => Promise<void>>>;
  forms: Settings[];
}

function Host({ initial, harness }: { initial: Settings; harness: Harness }) {
  const [formData, setFormData] = useState(initial);
  return (
    <>
      <AppToaster closeLabel="Dismiss toast" />
      <GeneralSettingsTab
        formData={formData}
        setFormData={(next) => {
          const value = typeof next === "function" ? next(formData) : next;
          harness.forms.push(value);
          setFormData(value);
        }}
        onSave={harness.onSave}
        lang={formData.appLanguage === "en" ? "en" : "id"}
      />
    </>
  );
}

function showTab(initial: Settings = settingsWith(), onSave: (settings: Settings) => Promise<void> = async () => {}) {
  const harness: Harness = { onSave: vi.fn(onSave), forms: [] };
  const view = render(<Host initial={initial} harness={harness} />);
  return { ...harness, view };
}

function choose(selectName: string, optionName: string) {
  fireEvent.click(screen.getByRole("combobox", { name: selectName }));
  fireEvent.click(screen.getByRole("option", { name: optionName }));
}

function optionsOf(selectName: string): string[] {
  fireEvent.click(screen.getByRole("combobox", { name: selectName }));
  const names = screen.getAllByRole("option").map((o) => o.textContent ?? "");
  fireEvent.click(screen.getByRole("combobox", { name: selectName }));
  return names;
}

/** A page inside the shell whose capture commands are recorded and answered by `answers`. */
function inShell(answers: { captureOn?: () => unknown; chord?: () => string | null } = {}) {
  const calls: Array<[string, unknown]> = [];
  window.__ZELVON_IPC__ = {
    label: "dashboard",
    invoke: async (name: string, args?: Record<string, unknown>) => {
      calls.push([name, args]);
      if (name === "set_shortcut_capture" && args?.active === true && answers.captureOn) return answers.captureOn();
      if (name === "get_pressed_modifier_shortcut") return answers.chord?.() ?? null;
      return null;
    },
  };
  return calls;
}

const captureCalls = (calls: Array<[string, unknown]>) => calls.filter(([name]) => name === "set_shortcut_capture").map(([, args]) => (args as { active: boolean }).active);
const panel = () => screen.queryByRole("group", { name: en.ui_onboardingflow_capture_shortcut as string });

describe("settings controls", () => {
  it.each([
    ["F9", ["Ctrl + Shift + D", "F8", "F9", "F10", "Alt + Space"]],
    ["CommandOrControl+Alt+K", ["Ctrl + Shift + D", "F8", "F9", "F10", "Alt + Space", "Ctrl + Alt + K"]],
  ])("with the shortcut %s the select offers %j", (hotkey, shown) => {
    showTab(settingsWith({ hotkey }));
    expect(optionsOf(en.ui_generaltab_global_trigger_key as string)).toEqual(shown);
  });

  it("saves the whole form with one field changed and adopts it only after the save", async () => {
    const initial = settingsWith({ dictationMode: "toggle", formattingMode: "auto" });
    const { onSave, forms } = showTab(initial);
    choose(en.ui_generaltab_dictation_mode as string, en.ui_generaltab_push_to_talk_hold_the_shortcut as string);
    await screen.findByText(en.actionToast.preferenceSaved);
    expect(onSave).toHaveBeenCalledWith({ ...initial, dictationMode: "push_to_talk" });
    expect(forms).toEqual([{ ...initial, dictationMode: "push_to_talk" }]);
    expect(screen.getByText(en.ui_generaltab_hold_to_record as string)).toBeTruthy();
  });

  it("a refused save shows the apply operation's message and leaves the control on the stored value", async () => {
    const refusal = "Pintasan F8 sedang dipakai aplikasi lain. Tutup aplikasi tersebut atau pilih kombinasi lain.";
    const { forms } = showTab(settingsWith({ hotkey: "F9" }), async () => {
      throw new Error(refusal);
    });
    choose(en.ui_generaltab_global_trigger_key as string, "F8");
    await screen.findByText(refusal);
    expect(forms).toEqual([]);
    expect(screen.getByRole("combobox", { name: en.ui_generaltab_global_trigger_key as string }).textContent).toBe("F9");
    await waitFor(() => expect(screen.queryByText(en.ui_dictationlanguagesdialog_saving as string)).toBeNull());
  });

  it("a failure without a message says the save failed", async () => {
    showTab(settingsWith(), () => Promise.reject(new Error("")));
    fireEvent.click(screen.getByRole("switch", { name: en.ui_generaltab_auto_paste as string }));
    await screen.findByText(en.actionToast.saveFailed);
  });

  it("refuses a second save while one runs and disables the controls meanwhile", async () => {
    let finish!: () => void;
    const { onSave } = showTab(settingsWith({ autoPaste: true }), () => new Promise<void>((resolve) => (finish = resolve)));
    const autoPaste = screen.getByRole("switch", { name: en.ui_generaltab_auto_paste as string });
    fireEvent.click(autoPaste);
    // The same press again before the controls are drawn disabled.
    fireEvent.click(autoPaste);
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(await screen.findByText(en.ui_dictationlanguagesdialog_saving as string)).toBeTruthy();
    expect((screen.getByRole("combobox", { name: en.ui_generaltab_dictation_mode as string }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
    expect(screen.getByRole("switch", { name: en.ui_generaltab_auto_paste as string }).getAttribute("aria-checked")).toBe("false");
  });

  it("switching the interface to English confirms in English", async () => {
    showTab(settingsWith({ appLanguage: "id" }));
    choose(id.ui_generaltab_app_language as string, "English");
    await screen.findByText(en.actionToast.preferenceSaved);
    expect(screen.getByRole("heading", { name: en.ui_generaltab_general as string })).toBeTruthy();
  });

  it.each([
    [{ dictationAutoDetect: true, dictationLanguages: ["id", "en"] }, "Auto-detect · Indonesian, English"],
    [{ dictationAutoDetect: false, dictationLanguages: ["en", "ja"], dictationLanguage: "ja" }, "Japanese · English, Japanese"],
  ])("sums up the dictation languages %j as %s", (languages, summary) => {
    expect(languageSummary(settingsWith(languages), en.ui_dictationlanguagesdialog_auto_detect as string)).toBe(summary);
  });
});

describe("shortcut capture", () => {
  it("takes a modifier-only chord from the shell until a key chord is pressed", async () => {
    let chord: string | null = null;
    const calls = inShell({ chord: () => chord });
    const { onSave } = showTab();
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_custom_shortcut as string }));
    await waitFor(() => expect(panel()).not.toBeNull());
    expect(within(panel()!).getByText(en.ui_onboardingflow_waiting_for_keys as string)).toBeTruthy();
    expect((screen.getByRole("combobox", { name: en.ui_generaltab_global_trigger_key as string }) as HTMLButtonElement).disabled).toBe(true);

    chord = "CommandOrControl+Shift";
    await within(panel()!).findByText("Ctrl + Shift");
    fireEvent.keyDown(window, { key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    await within(panel()!).findByText("Ctrl + Shift + K");
    chord = "CommandOrControl+Alt";
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(within(panel()!).getByText("Ctrl + Shift + K")).toBeTruthy();

    fireEvent.click(within(panel()!).getByRole("button", { name: en.ui_onboardingflow_save_shortcut as string }));
    await waitFor(() => expect(panel()).toBeNull());
    expect(onSave.mock.calls[0][0].hotkey).toBe("CommandOrControl+Shift+K");
    // The new shortcut is applied while the shell still captures; capture ends afterwards.
    expect(captureCalls(calls)).toEqual([true, false]);
  });

  it("shows the key's label in the current layout and saves the key's place, which the shell grabs", async () => {
    inShell();
    const { onSave } = showTab();
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_custom_shortcut as string }));
    await waitFor(() => expect(panel()).not.toBeNull());
    // German: the key labelled Z sits where a US keyboard has Y.
    fireEvent.keyDown(window, { key: "Z", code: "KeyY", ctrlKey: true, shiftKey: true });
    await within(panel()!).findByText("Ctrl + Shift + Z");
    fireEvent.click(within(panel()!).getByRole("button", { name: en.ui_onboardingflow_save_shortcut as string }));
    await waitFor(() => expect(panel()).toBeNull());
    expect(onSave.mock.calls[0][0].hotkey).toBe("CommandOrControl+Shift+Y");
  });

  it("a single modifier shows nothing, a bare letter the validation message, Escape ends capture", async () => {
    const calls = inShell();
    showTab();
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_custom_shortcut as string }));
    await waitFor(() => expect(panel()).not.toBeNull());
    fireEvent.keyDown(window, { key: "Shift", code: "ShiftLeft", shiftKey: true });
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.keyDown(window, { key: "a", code: "KeyA" });
    expect(screen.getByRole("alert").textContent).toBe(en.ui_shortcut_use_a_function_key_at_least_two);
    fireEvent.keyDown(window, { key: "F7", code: "F7", repeat: true });
    expect(within(panel()!).getByText(en.ui_onboardingflow_waiting_for_keys as string)).toBeTruthy();
    fireEvent.keyDown(window, { key: "F7", code: "F7" });
    expect(within(panel()!).getByText("F7")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.keyDown(window, { key: "Escape", code: "Escape" });
    await waitFor(() => expect(panel()).toBeNull());
    await waitFor(() => expect(captureCalls(calls)).toEqual([true, false]));
  });

  it("while capturing, no other part of the page receives key presses", async () => {
    inShell();
    showTab();
    const term = screen.getByRole("textbox", { name: en.ui_generaltab_custom_term as string });
    const heard = vi.fn();
    term.addEventListener("keydown", heard);
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_custom_shortcut as string }));
    await waitFor(() => expect(panel()).not.toBeNull());
    expect(fireEvent.keyDown(term, { key: "b", code: "KeyB" })).toBe(false);
    expect(heard).not.toHaveBeenCalled();
    fireEvent.click(within(panel()!).getByRole("button", { name: en.dict_modal_cancel }));
    await waitFor(() => expect(panel()).toBeNull());
    expect(fireEvent.keyDown(term, { key: "b", code: "KeyB" })).toBe(true);
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("a shortcut the system refuses keeps the panel and the captured keys; capture stays on in the shell", async () => {
    const calls = inShell();
    showTab(settingsWith(), async () => {
      throw new Error("Pintasan F6 ditolak sistem: busy");
    });
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_custom_shortcut as string }));
    await waitFor(() => expect(panel()).not.toBeNull());
    fireEvent.keyDown(window, { key: "F6", code: "F6" });
    fireEvent.click(within(panel()!).getByRole("button", { name: en.ui_onboardingflow_save_shortcut as string }));
    await screen.findByText("Pintasan F6 ditolak sistem: busy");
    expect(within(panel()!).getByText("F6")).toBeTruthy();
    expect(captureCalls(calls)).toEqual([true]);
  });

  it("the shell's refusal to start (a dictation records) shows why and opens no panel", async () => {
    inShell({
      captureOn: () => {
        throw new Error("Hentikan dikte sebelum memilih pintasan");
      },
    });
    showTab();
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_custom_shortcut as string }));
    expect((await screen.findByRole("alert")).textContent).toBe(en.ui_generaltab_stop_dictation_before_changing_the_shortcut);
    expect(panel()).toBeNull();
  });

  it("leaving the section ends the capture with the shell", async () => {
    const calls = inShell();
    const { view } = showTab();
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_custom_shortcut as string }));
    await waitFor(() => expect(panel()).not.toBeNull());
    view.unmount();
    await waitFor(() => expect(captureCalls(calls)).toEqual([true, false]));
  });
});

describe("microphone", () => {
  it("lists the devices, tests the chosen one and stops the test before saving another", async () => {
    mic.devices = [
      { deviceId: "", label: "" },
      { deviceId: "usb", label: "USB Mic" },
      { deviceId: "jack", label: "" },
    ];
    const { onSave } = showTab(settingsWith({ selectedAudioDeviceId: "usb" }));
    await waitFor(() => expect(optionsOf(en.ui_onboardingflow_microphone as string)).toEqual(["System default", "USB Mic", "Mic 3"]));
    onSave.mockImplementation(async () => {
      mic.events.push("save");
    });
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_test_microphone as string }));
    await waitFor(() => expect(mic.events).toEqual(["start usb"]));
    act(() => mic.recorders[0].level?.(0.5));
    expect((screen.getByRole("meter", { name: en.ui_generaltab_input_level as string }) as HTMLMeterElement).value).toBe(0.5);
    choose(en.ui_onboardingflow_microphone as string, "Mic 3");
    await waitFor(() => expect(mic.events).toEqual(["start usb", "cleanup", "save"]));
    expect(screen.queryByRole("meter")).toBeNull();
  });

  it("an unavailable microphone ends the test with an explanation", async () => {
    mic.failStart = true;
    showTab();
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_test_microphone as string }));
    expect((await screen.findByRole("alert")).textContent).toBe(en.ui_generaltab_microphone_unavailable_check_windows_microphone_permissions_an);
    expect(mic.recorders[0].released).toBe(true);
    expect(screen.getByRole("button", { name: en.ui_generaltab_test_microphone as string })).toBeTruthy();
  });

  it("a test stopped while its recorder was still starting releases it once the start completes", async () => {
    let open!: () => void;
    mic.startGate = new Promise<void>((resolve) => (open = resolve));
    showTab();
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_test_microphone as string }));
    fireEvent.click(await screen.findByRole("button", { name: en.ui_generaltab_stop_test as string }));
    const cleanups = mic.events.filter((e) => e === "cleanup").length;
    await act(async () => open());
    expect(mic.events.filter((e) => e === "cleanup").length).toBe(cleanups + 1);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("losing the window's focus or the microphone's track stops the test", async () => {
    showTab();
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_test_microphone as string }));
    await screen.findByRole("meter");
    fireEvent.blur(window);
    await waitFor(() => expect(screen.queryByRole("meter")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_test_microphone as string }));
    await screen.findByRole("meter");
    act(() => mic.recorders[1].ended?.());
    expect(screen.queryByRole("meter")).toBeNull();
    expect(mic.recorders.every((r) => r.released)).toBe(true);
  });
});

describe("custom vocabulary", () => {
  async function signIn(email: string) {
    const { backend, user } = await signedIn(env.standin, email);
    env.backends.push(backend);
    testBackend.current = backend;
    return { backend, user };
  }
  const termInput = () => screen.getByRole("textbox", { name: en.ui_generaltab_custom_term as string });
  const addTerm = (text: string) => {
    fireEvent.change(termInput(), { target: { value: text } });
    fireEvent.submit(termInput().closest("form")!);
  };
  const words = () => [...document.querySelectorAll("[data-settings-card=vocabulary] li")].map((li) => li.querySelector("span")?.textContent);

  it("copies the old settings list in once, normalises new terms and synchronises them", async () => {
    const { backend, user } = await signIn("vocab@example.com");
    showTab(settingsWith({ vocabulary: ["Zelvon", "zelvon", "Jakarta"] }));
    await waitFor(() => expect(words()).toEqual(["Zelvon", "Jakarta"]));
    addTerm("  Nadia \u3000  Putri  ");
    await screen.findByText(en.actionToast.termSaved);
    expect(words()).toEqual(["Zelvon", "Jakarta", "Nadia Putri"]);
    expect((termInput() as HTMLInputElement).value).toBe("");
    expect(screen.getByText("3/50")).toBeTruthy();
    await waitFor(async () => expect((await backend.fetchVocabularyItems(user.id)).map((i) => i.word).sort()).toEqual(["Jakarta", "Nadia Putri", "Zelvon"]), { timeout: 10_000 });
  });

  it.each([
    ["65 characters", "x".repeat(65), en.ui_generaltab_use_1_64_characters_per_term],
    ["a case variant of a stored term", "JAKARTA", en.ui_generaltab_this_term_is_already_saved],
    ["only blanks around a stored term", "  Jakarta ", en.ui_generaltab_this_term_is_already_saved],
  ])("refuses %s", async (_name, text, message) => {
    await signIn(`refuse-${crypto.randomUUID()}@example.com`);
    showTab(settingsWith({ vocabulary: ["Jakarta"] }));
    await waitFor(() => expect(words()).toEqual(["Jakarta"]));
    // The field stops typing at 64; a pasted longer text still meets the rule.
    fireEvent.change(termInput(), { target: { value: text } });
    fireEvent.submit(termInput().closest("form")!);
    expect(screen.getByRole("alert").textContent).toBe(message);
    expect(words()).toEqual(["Jakarta"]);
  });

  it("at 50 terms adding is refused, editing (also to another letter case) still works, deleting leaves editing", async () => {
    await signIn("full@example.com");
    const terms = Array.from({ length: 50 }, (_, i) => `term ${i}`);
    showTab(settingsWith({ vocabulary: terms }));
    await waitFor(() => expect(words()).toHaveLength(50));
    addTerm("one more");
    expect(screen.getByRole("alert").textContent).toBe(en.ui_generaltab_maximum_50_terms_edit_or_remove_a);

    fireEvent.click(screen.getByRole("button", { name: `${en.ui_generaltab_edit} term 7` }));
    expect((termInput() as HTMLInputElement).value).toBe("term 7");
    addTerm("TERM 7");
    await screen.findByText(en.actionToast.termSaved);
    expect(words()).toContain("TERM 7");
    expect(words()).toHaveLength(50);
    expect(screen.getByRole("button", { name: en.ui_generaltab_add as string })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: `${en.ui_generaltab_edit} term 3` }));
    fireEvent.click(screen.getByRole("button", { name: `${en.delete} term 3` }));
    await screen.findByText(en.actionToast.termDeleted);
    expect((termInput() as HTMLInputElement).value).toBe("");
    expect(screen.queryByRole("button", { name: en.ui_generaltab_save_term as string })).toBeNull();
    expect(screen.getByText("49/50")).toBeTruthy();
  });

  it("a term that cannot be written locally is reported and the input kept", async () => {
    await signIn("blocked@example.com");
    showTab();
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    addTerm("Bandung");
    await screen.findByText(en.actionToast.termSaveFailed);
    expect((termInput() as HTMLInputElement).value).toBe("Bandung");
    setItem.mockRestore();
    vi.mocked(console.warn).mockRestore();
  });
});
