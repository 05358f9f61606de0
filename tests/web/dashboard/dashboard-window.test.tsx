import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeBridge, openScratchpadEvent } from "../../../web/core/native-bridge";
import { idleRecordingState } from "../../../web/core/recording-state";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { TooltipProvider } from "../../../web/core/ui/tooltip";
import { DashboardWindow, type DashboardWindowProps } from "../../../web/dashboard/dashboard-window";
import { historyStats } from "../../../web/dashboard/history-stats";

// The settings dialog and the scratchpad editor stand in with the properties they are given.
const shown = vi.hoisted(() => ({ settings: [] as Record<string, unknown>[], scratchpad: [] as Record<string, unknown>[] }));
vi.mock("../../../web/account/settings-modal", () => ({
  SettingsModal: (props: Record<string, unknown>) => {
    shown.settings.push(props);
    return props.isOpen ? <div data-testid="settings-modal" data-section={String(props.initialTab)} /> : null;
  },
}));
vi.mock("../../../web/scratchpad/scratchpad-window", () => ({
  ScratchpadWindow: (props: Record<string, unknown>) => {
    shown.scratchpad.push(props);
    return <div data-testid="scratchpad-window" />;
  },
}));

const { cancelUndoUntil: _unused, ...recording } = idleRecordingState;
void _unused;

function renderWindow(overrides: Partial<DashboardWindowProps> = {}, settings: Partial<Settings> = {}) {
  const props: DashboardWindowProps = {
    ...recording,
    settings: { ...defaultSettings, appLanguage: "en", userName: "Dewi Lestari", ...settings } as Settings,
    history: [],
    onDeleteHistoryItem: vi.fn(async () => true),
    onClearHistory: vi.fn(async () => {}),
    onSaveSettings: vi.fn(async () => {}),
    onSwitchToPill: vi.fn(),
    ...overrides,
  };
  const view = render(
    <TooltipProvider>
      <DashboardWindow {...props} />
    </TooltipProvider>,
  );
  return { ...view, props };
}

const currentView = () => document.querySelector("main [data-view]")?.getAttribute("data-view");
const titleBar = () => screen.getByTestId("dashboard-title-bar");
const lastSettingsProps = () => shown.settings[shown.settings.length - 1];

beforeEach(() => {
  shown.settings.length = 0;
  shown.scratchpad.length = 0;
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("sidebar navigation", () => {
  it("starts on the feed", () => {
    renderWindow();
    expect(currentView()).toBe("dictation");
    expect(screen.getByRole("button", { name: "Dictation" }).getAttribute("aria-current")).toBe("page");
  });

  it.each([
    ["Snippets", "snippets"],
    ["Scratchpad", "scratchpad"],
    ["Insights", "insights"],
  ])("the %s entry selects its view", (label, view) => {
    renderWindow();
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(currentView()).toBe(view);
    expect(screen.getByRole("button", { name: label }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByRole("button", { name: "Dictation" }).getAttribute("aria-current")).toBeNull();
  });

  it("settings opens the dialog on general and keeps the view; the account chip opens it on account", () => {
    renderWindow();
    fireEvent.click(screen.getByRole("button", { name: "Insights" }));
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(screen.getByTestId("settings-modal").dataset.section).toBe("general");
    expect(currentView()).toBe("insights");
    act(() => (lastSettingsProps().onClose as () => void)());
    expect(screen.queryByTestId("settings-modal")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Account & Profile Settings" }));
    expect(screen.getByTestId("settings-modal").dataset.section).toBe("account");
  });

  it.each([
    ["recording", true],
    ["processing", true],
    ["requesting_permission", true],
    ["idle", false],
    ["error", false],
  ] as const)("tells the settings dialog a %s dictation is busy: %s", (status, busy) => {
    renderWindow({ status });
    expect(lastSettingsProps().dictationBusy).toBe(busy);
  });

  it("a language button saves a copy of the settings with that language", () => {
    const { props } = renderWindow();
    fireEvent.click(screen.getByRole("button", { name: "ID" }));
    expect(props.onSaveSettings).toHaveBeenCalledWith({ ...props.settings, appLanguage: "id" });
    expect(screen.getByRole("button", { name: "EN" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("a refused language change is swallowed and the interface keeps its language", async () => {
    const { props } = renderWindow({ onSaveSettings: vi.fn(async () => Promise.reject(new Error("refused"))) });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "ID" })));
    expect(props.onSaveSettings).toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Dictation" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "EN" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("the pill entry and the close button switch to the pill", () => {
    const { props } = renderWindow();
    fireEvent.click(screen.getByRole("button", { name: "Minimize to Floating HUD Pill" }));
    fireEvent.click(screen.getByRole("button", { name: "Close to Background" }));
    expect(props.onSwitchToPill).toHaveBeenCalledTimes(2);
  });

  it("the sidebar toggle closes the column and takes it out of input", () => {
    renderWindow();
    fireEvent.click(screen.getByRole("button", { name: "Close Sidebar" }));
    const column = screen.getByTestId("dashboard-sidebar");
    expect(column.dataset.open).toBe("false");
    expect(column.hasAttribute("inert")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Open Sidebar" }));
    expect(column.dataset.open).toBe("true");
  });

  it("outside the shell, open in new window shows the scratchpad dialog over the same view", () => {
    renderWindow();
    fireEvent.click(screen.getByRole("button", { name: "Insights" }));
    fireEvent.click(screen.getByRole("button", { name: "Open in New Window" }));
    expect(screen.getByTestId("scratchpad-window")).toBeTruthy();
    expect(shown.scratchpad[shown.scratchpad.length - 1]).toMatchObject({ isEmbedded: true, status: "idle", scratchpadTarget: false });
    expect(currentView()).toBe("insights");
    act(() => (shown.scratchpad[shown.scratchpad.length - 1].onClose as () => void)());
    expect(screen.queryByTestId("scratchpad-window")).toBeNull();
  });

  it.each([
    ["en", "Open in New Window", "Scratchpad"],
    ["id", "Buka di Jendela Baru", "Catatan Cepat"],
  ] as const)("the scratchpad dialog is named in the interface language (%s)", (appLanguage, open, name) => {
    renderWindow({}, { appLanguage });
    fireEvent.click(screen.getByRole("button", { name: open }));
    expect(screen.getByRole("dialog", { name })).toBeTruthy();
  });

  it("inside the shell the scratchpad event opens no dialog", async () => {
    const invoke = vi.fn(async () => false);
    window.__ZELVON_IPC__ = { label: "dashboard", invoke };
    renderWindow();
    fireEvent.click(screen.getByRole("button", { name: "Open in New Window" }));
    act(() => void window.dispatchEvent(new Event(openScratchpadEvent)));
    expect(screen.queryByTestId("scratchpad-window")).toBeNull();
    await act(async () => {});
    expect(invoke).toHaveBeenCalledWith("open_scratchpad", {});
  });
});

describe("all-time figures", () => {
  const entry = (id: string, timestamp: number) => ({ id, timestamp, rawText: "a b c", cleanText: "a b c d", durationMs: 0, wordCount: 4, hasAudio: false });

  it("are computed from the whole history when the host gives none, and the host's win when given", () => {
    const old = entry("old", new Date(2020, 0, 1).getTime());
    const { rerender, props } = renderWindow({ history: [entry("now", Date.now() - 1000), old] });
    expect(within(screen.getByTestId("all-time-figures")).getByText("8")).toBeTruthy();
    rerender(
      <TooltipProvider>
        <DashboardWindow {...props} stats={{ ...historyStats([old], "all"), totalWords: 1500 }} />
      </TooltipProvider>,
    );
    expect(within(screen.getByTestId("all-time-figures")).getByText("1.5k")).toBeTruthy();
  });
});

describe("account chip", () => {
  it.each([
    [{ userName: "dewi", firstName: "Dewi" }, "en", "dewi", "D"],
    [{ userName: "", firstName: "Bayu" }, "en", "Bayu", "B"],
    [{ userName: "", firstName: "", email: "rani.p@example.com" }, "en", "rani.p", "R"],
    [{ userName: "", firstName: "", email: "" }, "id", "Pengguna", "P"],
    [{ userName: "", firstName: "", email: "" }, "en", "User", "U"],
  ] as const)("%o in %s reads %s with initial %s", (names, appLanguage, name, initial) => {
    renderWindow({}, { ...names, appLanguage });
    expect(screen.getByTestId("account-name").textContent).toBe(name);
    expect(screen.getByTestId("account-initial").textContent).toBe(initial);
  });

  it("shows the saved photo in place of the initial, and the initial again for a photo that cannot load", () => {
    const photo = "data:image/webp;base64,UklGRg==";
    const { rerender, props } = renderWindow({}, { userName: "Dewi" });
    expect(screen.getByTestId("account-initial").textContent).toBe("D");
    rerender(
      <TooltipProvider>
        <DashboardWindow {...props} settings={{ ...props.settings, avatarUrl: photo }} />
      </TooltipProvider>,
    );
    expect(screen.queryByTestId("account-initial")).toBeNull();
    const avatar = screen.getByTestId("account-avatar") as HTMLImageElement;
    expect(avatar.getAttribute("src")).toBe(photo);
    fireEvent.error(avatar);
    expect(screen.getByTestId("account-initial").textContent).toBe("D");
  });
});

describe("title bar", () => {
  let clock = 10_000;
  beforeEach(() => {
    clock = 10_000;
    vi.spyOn(Date, "now").mockImplementation(() => clock);
  });
  const press = (at: number, target: Element = titleBar(), detail = 1) => {
    clock = at;
    fireEvent.mouseDown(target, { button: 0, detail });
  };

  it("a second press within 300 ms toggles maximise instead of dragging", () => {
    const drag = vi.spyOn(NativeBridge, "startDragging").mockResolvedValue();
    const toggle = vi.spyOn(NativeBridge, "toggleMaximizeDashboard").mockResolvedValue();
    renderWindow();
    press(10_000);
    press(10_250);
    expect(drag).toHaveBeenCalledTimes(1);
    expect(toggle).toHaveBeenCalledTimes(1);
    // The label follows at once, before the platform answers.
    expect(screen.getByRole("button", { name: "Restore Window" })).toBeTruthy();
    // The double click that the second press belonged to does not toggle again.
    fireEvent.doubleClick(titleBar());
    expect(toggle).toHaveBeenCalledTimes(1);
  });

  it("presses 300 ms or more apart each start a drag", () => {
    const drag = vi.spyOn(NativeBridge, "startDragging").mockResolvedValue();
    const toggle = vi.spyOn(NativeBridge, "toggleMaximizeDashboard").mockResolvedValue();
    renderWindow();
    press(10_000);
    press(10_300);
    press(10_700);
    expect(drag).toHaveBeenCalledTimes(3);
    expect(toggle).not.toHaveBeenCalled();
  });

  it("the platform's click count of 2 toggles even after a long gap", () => {
    const toggle = vi.spyOn(NativeBridge, "toggleMaximizeDashboard").mockResolvedValue();
    vi.spyOn(NativeBridge, "startDragging").mockResolvedValue();
    renderWindow();
    press(10_000, titleBar(), 2);
    expect(toggle).toHaveBeenCalledTimes(1);
  });

  it("presses on controls, the account chip or with another button do nothing", () => {
    const drag = vi.spyOn(NativeBridge, "startDragging").mockResolvedValue();
    const toggle = vi.spyOn(NativeBridge, "toggleMaximizeDashboard").mockResolvedValue();
    vi.spyOn(NativeBridge, "minimizeDashboard").mockResolvedValue();
    renderWindow();
    const bar = within(titleBar());
    press(10_000, bar.getByRole("button", { name: "Minimize" }));
    press(10_100, bar.getByTestId("account-name"));
    press(10_200, bar.getByRole("button", { name: "Close Sidebar" }));
    clock = 10_300;
    fireEvent.mouseDown(titleBar(), { button: 2 });
    fireEvent.doubleClick(bar.getByRole("button", { name: "Maximize Window" }).querySelector("svg") as Element);
    expect(drag).not.toHaveBeenCalled();
    expect(toggle).not.toHaveBeenCalled();
  });

  it("a double click that no press handled toggles once", () => {
    const toggle = vi.spyOn(NativeBridge, "toggleMaximizeDashboard").mockResolvedValue();
    renderWindow();
    fireEvent.doubleClick(titleBar());
    expect(toggle).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Restore Window" })).toBeTruthy();
  });

  it("minimise and the maximise button reach the bridge", () => {
    const minimize = vi.spyOn(NativeBridge, "minimizeDashboard").mockResolvedValue();
    const toggle = vi.spyOn(NativeBridge, "toggleMaximizeDashboard").mockResolvedValue();
    renderWindow();
    fireEvent.click(screen.getByRole("button", { name: "Minimize" }));
    fireEvent.click(screen.getByRole("button", { name: "Maximize Window" }));
    fireEvent.click(screen.getByRole("button", { name: "Restore Window" }));
    expect(minimize).toHaveBeenCalledTimes(1);
    expect(toggle).toHaveBeenCalledTimes(2);
  });
});

describe("maximised state inside the shell", () => {
  it("asks once, follows resizes and keeps its state when a query fails", async () => {
    let answer: boolean | Error = true;
    const invoke = vi.fn(async (name: string) => {
      if (name !== "window|is_maximized") return null;
      if (answer instanceof Error) throw answer;
      return answer;
    });
    window.__ZELVON_IPC__ = { label: "dashboard", invoke };
    renderWindow();
    // The platform's window module loads on first use: allow for a slow machine.
    expect(await screen.findByRole("button", { name: "Restore Window" }, { timeout: 10_000 })).toBeTruthy();
    answer = false;
    await act(async () => void window.dispatchEvent(new Event("resize")));
    expect(await screen.findByRole("button", { name: "Maximize Window" }, { timeout: 10_000 })).toBeTruthy();
    answer = new Error("window gone");
    await act(async () => void window.dispatchEvent(new Event("resize")));
    expect(screen.getByRole("button", { name: "Maximize Window" })).toBeTruthy();
  }, 30_000);

  it("stops following resizes once the window content is gone", async () => {
    const invoke = vi.fn(async () => false);
    window.__ZELVON_IPC__ = { label: "dashboard", invoke };
    const { unmount } = renderWindow();
    await waitFor(() => expect(invoke).toHaveBeenCalledWith("window|is_maximized", { label: "dashboard" }), { timeout: 10_000 });
    const asked = invoke.mock.calls.length;
    unmount();
    window.dispatchEvent(new Event("resize"));
    await act(async () => {});
    expect(invoke.mock.calls.length).toBe(asked);
  }, 30_000);
});

describe("recovery notice", () => {
  it("offers retry and discard of a held recording, requested from the recording window by default", async () => {
    const request = vi.spyOn(NativeBridge, "requestRecordingAction").mockResolvedValue();
    renderWindow({ retryUntil: Date.now() + 600_000, retryAt: 0 });
    const notice = within(screen.getByRole("region", { name: "Recording recovery" }));
    fireEvent.click(notice.getAllByRole("button")[0]);
    fireEvent.click(notice.getAllByRole("button")[1]);
    expect(request.mock.calls).toEqual([["retry"], ["discard"]]);
  });

  it("uses the root's actions when given and is busy while processing", () => {
    const onRetry = vi.fn();
    renderWindow({ retryUntil: Date.now() + 600_000, retryAt: 0, onRetry, status: "processing" });
    const notice = within(screen.getByRole("region", { name: "Recording recovery" }));
    expect((notice.getAllByRole("button")[0] as HTMLButtonElement).disabled).toBe(true);
  });
});
