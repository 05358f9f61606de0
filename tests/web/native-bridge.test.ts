import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { builtin, type ShellIpc } from "../../web/core/ipc";
import { NativeBridge, getWindowRole, isInsideShell, resetBrowserShortcutState, type ShortcutEventPayload } from "../../web/core/native-bridge";

type Call = [string, Record<string, unknown>];

const ungranted = /^window\|(minimize|toggle_maximize|start_dragging)$/;

/** A stand-in for the shell's global: records calls, answers from a table, refuses what the capability does not grant. */
function installShell(label = "main", answers: Record<string, unknown> = {}, refuse: (name: string) => string | null = (name) => (ungranted.test(name) ? "not granted" : null)) {
  const calls: Call[] = [];
  const ipc: ShellIpc = {
    label,
    invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
      calls.push([name, args]);
      const refusal = refuse(name);
      if (refusal !== null) throw new Error(refusal);
      return name in answers ? answers[name] : null;
    }),
    onEvent: null,
  };
  window.__ZELVON_IPC__ = ipc;
  return { ipc, calls };
}

beforeEach(() => {
  resetBrowserShortcutState();
  Object.defineProperty(window, "innerWidth", { configurable: true, value: 480 });
  Object.defineProperty(window, "innerHeight", { configurable: true, value: 500 });
});
afterEach(() => vi.restoreAllMocks());

describe("inside the shell: operation → command and arguments", () => {
  const rect = { x: 1, y: 2, width: 3, height: 4 };
  const table: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
    ["autoPaste", () => NativeBridge.autoPaste("hi", 77), "auto_paste", { text: "hi", expectedTarget: 77 }],
    ["autoPaste without target", () => NativeBridge.autoPaste("hi"), "auto_paste", { text: "hi", expectedTarget: null }],
    ["copyText", () => NativeBridge.copyText("hi"), "clipboard|write_text", { text: "hi" }],
    ["captureForegroundTarget", () => NativeBridge.captureForegroundTarget(), "capture_foreground_target", {}],
    ["describeForegroundApp", () => NativeBridge.describeForegroundApp(5), "describe_foreground_app", { target: 5 }],
    ["openDashboard", () => NativeBridge.openDashboard(), "open_dashboard", {}],
    ["hideDashboard", () => NativeBridge.hideDashboard(), "hide_dashboard", {}],
    ["showPill", () => NativeBridge.showPill(), "show_pill", {}],
    ["hidePill", () => NativeBridge.hidePill(), "hide_pill", {}],
    ["openScratchpad", () => NativeBridge.openScratchpad(), "open_scratchpad", {}],
    ["hideScratchpad", () => NativeBridge.hideScratchpad(), "hide_scratchpad", {}],
    ["closeScratchpad", () => NativeBridge.closeScratchpad(), "close_scratchpad", {}],
    ["startDragging", () => NativeBridge.startDragging(), "start_dragging", {}],
    ["minimizeDashboard", () => NativeBridge.minimizeDashboard(), "minimize_dashboard", {}],
    ["minimizeScratchpad", () => NativeBridge.minimizeScratchpad(), "minimize_scratchpad", {}],
    ["toggleMaximizeDashboard", () => NativeBridge.toggleMaximizeDashboard(), "toggle_maximize_dashboard", {}],
    ["toggleMaximizeScratchpad", () => NativeBridge.toggleMaximizeScratchpad(), "toggle_maximize_scratchpad", {}],
    ["setWindowMode", () => NativeBridge.setWindowMode("pill"), "set_window_mode", { mode: "pill" }],
    ["resizeWindow", () => NativeBridge.resizeWindow(10, 20), "resize_window", { width: 10, height: 20 }],
    ["minimizeWindow", () => NativeBridge.minimizeWindow(), "minimize_window", {}],
    ["closeWindow", () => NativeBridge.closeWindow(), "close_window", {}],
    ["setCursorPassthrough", () => NativeBridge.setCursorPassthrough(true), "set_cursor_passthrough", { ignore: true }],
    ["setPillExpanded", () => NativeBridge.setPillExpanded(false), "set_pill_expanded", { expanded: false }],
    ["setPillInteractionRegions", () => NativeBridge.setPillInteractionRegions([rect]), "set_pill_interaction_regions", { regions: [rect], visualRegions: [rect], viewportWidth: 480, viewportHeight: 500 }],
    ["setPillInteractionRegions visual", () => NativeBridge.setPillInteractionRegions([rect], []), "set_pill_interaction_regions", { regions: [rect], visualRegions: [], viewportWidth: 480, viewportHeight: 500 }],
    ["openPillFlyout", () => NativeBridge.openPillFlyout(), "open_pill_flyout", {}],
    ["closePillFlyout", () => NativeBridge.closePillFlyout(), "close_pill_flyout", {}],
    ["getPillDockState", () => NativeBridge.getPillDockState(), "get_pill_dock_state", {}],
    ["startDockDrag", () => NativeBridge.startDockDrag(), "start_dock_drag", {}],
    ["revealDockDragOverlay", () => NativeBridge.revealDockDragOverlay(), "reveal_dock_drag_overlay", { viewportWidth: 480, viewportHeight: 500 }],
    ["finishDockDrag", () => NativeBridge.finishDockDrag("left-center"), "finish_dock_drag", { preset: "left-center" }],
    ["dockPillPosition", () => NativeBridge.dockPillPosition("right-center"), "dock_pill_position", { preset: "right-center" }],
    ["snapToNearestEdge", () => NativeBridge.snapToNearestEdge(), "snap_to_nearest_edge", {}],
    ["applyShortcut", () => NativeBridge.applyShortcut("F9"), "apply_global_shortcut", { shortcut: "F9" }],
    ["getActiveShortcut", () => NativeBridge.getActiveShortcut(), "get_active_shortcut", {}],
    ["setShortcutCapture", () => NativeBridge.setShortcutCapture(true), "set_shortcut_capture", { active: true }],
    ["getPressedModifierShortcut", () => NativeBridge.getPressedModifierShortcut(), "get_pressed_modifier_shortcut", {}],
    ["requestRecordingAction", () => NativeBridge.requestRecordingAction("stop"), "request_recording_action", { action: "stop" }],
    ["broadcastRecordingState", () => NativeBridge.broadcastRecordingState({ status: "idle", userId: "u" }), "broadcast_recording_state", { payload: { status: "idle", userId: "u" } }],
    ["setAutostart", () => NativeBridge.setAutostart(true), "set_autostart", { enabled: true }],
    ["isAutostartEnabled", () => NativeBridge.isAutostartEnabled(), "is_autostart_enabled", {}],
    ["muteMediaPlayback", () => NativeBridge.muteMediaPlayback(false), "mute_media_playback", { mute: false }],
    ["showNotification", () => NativeBridge.showNotification("T", "B"), "show_system_notification", { title: "T", body: "B" }],
  ];
  it.each(table)("%s", async (_name, run, command, args) => {
    const { calls } = installShell("main", { get_pill_dock_state: [false, "bottom-center"] });
    await run();
    const shellCalls = calls.filter(([name]) => !name.startsWith("window|"));
    expect(shellCalls.at(-1)).toEqual([command, args]);
  });

  it("asks the platform first for window controls and falls back only when refused", async () => {
    const { calls } = installShell("dashboard", {}, () => null);
    await NativeBridge.minimizeDashboard();
    await NativeBridge.toggleMaximizeDashboard();
    await NativeBridge.startDragging();
    expect(calls.map(([name]) => name)).toEqual(["window|minimize", "window|toggle_maximize", "window|start_dragging"]);
    expect(calls[0][1]).toEqual({ label: "dashboard" });
  });

  it("copies before it pastes, and does nothing for an empty text", async () => {
    const { calls } = installShell();
    await NativeBridge.autoPaste("", 1);
    await NativeBridge.copyText("");
    expect(calls).toEqual([]);
    await NativeBridge.autoPaste("x", 1);
    expect(calls.map(([name]) => name)).toEqual(["clipboard|write_text", "auto_paste"]);
  });

  it.each([
    ["copyText", () => NativeBridge.copyText("x")],
    ["autoPaste", () => NativeBridge.autoPaste("x", 1)],
    ["captureForegroundTarget", () => NativeBridge.captureForegroundTarget()],
    ["describeForegroundApp", () => NativeBridge.describeForegroundApp(null)],
    ["getPillDockState", () => NativeBridge.getPillDockState()],
    ["startDockDrag", () => NativeBridge.startDockDrag()],
    ["applyShortcut", () => NativeBridge.applyShortcut("F9")],
    ["getActiveShortcut", () => NativeBridge.getActiveShortcut()],
    ["setShortcutCapture", () => NativeBridge.setShortcutCapture(true)],
    ["getPressedModifierShortcut", () => NativeBridge.getPressedModifierShortcut()],
    ["requestRecordingAction", () => NativeBridge.requestRecordingAction("toggle")],
    ["broadcastRecordingState", () => NativeBridge.broadcastRecordingState({})],
    ["setAutostart", () => NativeBridge.setAutostart(false)],
  ])("%s passes the shell's failure on with its text", async (_name, run) => {
    installShell("main", {}, () => "Hentikan dikte sebelum memilih pintasan");
    await expect(run()).rejects.toThrow("Hentikan dikte sebelum memilih pintasan");
  });

  it.each([
    ["openDashboard", () => NativeBridge.openDashboard(), undefined],
    ["hideDashboard", () => NativeBridge.hideDashboard(), undefined],
    ["showPill", () => NativeBridge.showPill(), undefined],
    ["hidePill", () => NativeBridge.hidePill(), undefined],
    ["minimizeDashboard", () => NativeBridge.minimizeDashboard(), undefined],
    ["toggleMaximizeScratchpad", () => NativeBridge.toggleMaximizeScratchpad(), undefined],
    ["openScratchpad", () => NativeBridge.openScratchpad(), undefined],
    ["closeScratchpad", () => NativeBridge.closeScratchpad(), undefined],
    ["setWindowMode", () => NativeBridge.setWindowMode("pill"), undefined],
    ["setCursorPassthrough", () => NativeBridge.setCursorPassthrough(false), undefined],
    ["setPillExpanded", () => NativeBridge.setPillExpanded(true), undefined],
    ["setPillInteractionRegions", () => NativeBridge.setPillInteractionRegions([]), undefined],
    ["openPillFlyout", () => NativeBridge.openPillFlyout(), "bottom-center"],
    ["closePillFlyout", () => NativeBridge.closePillFlyout(), undefined],
    ["revealDockDragOverlay", () => NativeBridge.revealDockDragOverlay(), false],
    ["finishDockDrag", () => NativeBridge.finishDockDrag("left-center"), "left-center"],
    ["dockPillPosition", () => NativeBridge.dockPillPosition("right-center"), "right-center"],
    ["snapToNearestEdge", () => NativeBridge.snapToNearestEdge(), "bottom-center"],
  ])("%s logs a failure and resolves", async (name, run, answer) => {
    installShell("main", {}, () => "Pill window unavailable");
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(run()).resolves.toBe(answer);
    expect(errors).toHaveBeenCalledWith(`[NativeBridge] ${name} error:`, expect.objectContaining({ message: "Pill window unavailable" }));
  });

  it.each([
    ["startDragging", () => NativeBridge.startDragging(), undefined, "[NativeBridge] startDragging warning:"],
    ["isAutostartEnabled", () => NativeBridge.isAutostartEnabled(), false, "[NativeBridge] isAutostartEnabled error:"],
    ["muteMediaPlayback", () => NativeBridge.muteMediaPlayback(false), undefined, "[NativeBridge] muteMediaPlayback error:"],
    ["showNotification", () => NativeBridge.showNotification("a", "b"), undefined, "[NativeBridge] showNotification error:"],
  ])("%s warns on failure and resolves", async (_name, run, answer, prefix) => {
    installShell("main", {}, () => "broken");
    const warnings = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(run()).resolves.toBe(answer);
    expect(warnings).toHaveBeenCalledWith(prefix, expect.any(Error));
  });

  it("answers the shell's results", async () => {
    installShell("main", {
      capture_foreground_target: 4242,
      describe_foreground_app: { exeName: "code.exe", title: "x" },
      open_pill_flyout: "left-center",
      get_pill_dock_state: [true, "right-center"],
      reveal_dock_drag_overlay: true,
      apply_global_shortcut: "Alt+Shift",
      get_pressed_modifier_shortcut: "Alt+Shift",
      is_autostart_enabled: true,
    });
    expect(await NativeBridge.captureForegroundTarget()).toBe(4242);
    expect(await NativeBridge.describeForegroundApp(4242)).toEqual({ exeName: "code.exe", title: "x" });
    expect(await NativeBridge.openPillFlyout()).toBe("left-center");
    expect(await NativeBridge.getPillDockState()).toEqual([true, "right-center"]);
    expect(await NativeBridge.revealDockDragOverlay()).toBe(true);
    expect(await NativeBridge.applyShortcut("alt+shift")).toBe("Alt+Shift");
    expect(await NativeBridge.getPressedModifierShortcut()).toBe("Alt+Shift");
    expect(await NativeBridge.isAutostartEnabled()).toBe(true);
  });

  it("delivers only the subscribed events' payloads, until unsubscribed", async () => {
    const { ipc } = installShell();
    const shortcuts: ShortcutEventPayload[] = [];
    const commands: string[] = [];
    const states: unknown[] = [];
    const offShortcut = await NativeBridge.onShortcutEvent((p) => shortcuts.push(p));
    await NativeBridge.onRecordingCommand((a) => commands.push(a));
    await NativeBridge.onRecordingState((s) => states.push(s));
    ipc.onEvent!("zelvon://shortcut", { shortcut: "F8", state: "Pressed" });
    ipc.onEvent!("zelvon://recording-command", "cancel");
    ipc.onEvent!("zelvon://recording-state", { status: "recording" });
    ipc.onEvent!("zelvon://pill-shown", null);
    offShortcut();
    ipc.onEvent!("zelvon://shortcut", { shortcut: "F8", state: "Released" });
    expect(shortcuts).toEqual([{ shortcut: "F8", state: "Pressed" }]);
    expect(commands).toEqual(["cancel"]);
    expect(states).toEqual([{ status: "recording" }]);
  });

  it("keeps delivering to the other listeners when one throws", async () => {
    const { ipc } = installShell();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    await NativeBridge.onRecordingCommand(() => {
      throw new Error("boom");
    });
    await NativeBridge.onRecordingCommand((a) => seen.push(a));
    ipc.onEvent!("zelvon://recording-command", "undo");
    expect(seen).toEqual(["undo"]);
  });

  it("finds the scratchpad window through the web-view list", async () => {
    installShell("main", { "webview|get_all": [{ label: "main", windowLabel: "main" }, { label: "scratchpad", windowLabel: "scratchpad" }], "window|is_focused": true }, () => null);
    expect(await NativeBridge.isScratchpadDictationTarget()).toBe(true);
    installShell("main", { "webview|get_all": ["main", "dashboard"], "window|is_focused": true }, () => null);
    expect(await NativeBridge.isScratchpadDictationTarget()).toBe(false);
    installShell("main", {}, () => "refused");
    expect(await NativeBridge.isScratchpadDictationTarget()).toBe(false);
  });

  describe("the scratchpad's focus at a dictation's start", () => {
    const views = [{ label: "main", windowLabel: "main" }, { label: "scratchpad", windowLabel: "scratchpad" }];
    const focusQuery: Call = ["window|is_focused", { label: "scratchpad" }];
    const listQuery: Call = ["webview|get_all", {}];

    /** A recording page whose shortcut subscription has learnt the scratchpad's window. */
    async function subscribedPage(answers: Record<string, unknown>, refuse?: (name: string) => string | null) {
      const shell = installShell("main", answers, refuse);
      await NativeBridge.onShortcutEvent(() => {});
      await vi.waitFor(() => expect(shell.calls).toEqual([listQuery]));
      // The stand-in answers at once: one turn of the event loop takes the answer in.
      await new Promise((resolve) => setTimeout(resolve, 0));
      shell.calls.length = 0;
      return shell;
    }

    it("sends only the focus query, before the call returns, and answers the window's focus as it is now", async () => {
      const answers: Record<string, unknown> = { "webview|get_all": views, "window|is_focused": true };
      const { calls } = await subscribedPage(answers);
      const first = NativeBridge.isScratchpadDictationTarget();
      // Sent in the caller's task: it leaves ahead of whatever the caller sends next.
      expect(calls).toEqual([focusQuery]);
      expect(await first).toBe(true);
      answers["window|is_focused"] = false;
      expect(await NativeBridge.isScratchpadDictationTarget()).toBe(false);
      answers["window|is_focused"] = true;
      expect(await NativeBridge.isScratchpadDictationTarget()).toBe(true);
      expect(calls).toEqual([focusQuery, focusQuery, focusQuery]);
    });

    it("asks the list again after a focus query fails, and for another shell", async () => {
      let refused = false;
      const { calls } = await subscribedPage({ "webview|get_all": views, "window|is_focused": true }, (name) => (refused && name === "window|is_focused" ? "window not found: scratchpad" : null));
      refused = true;
      expect(await NativeBridge.isScratchpadDictationTarget()).toBe(false);
      refused = false;
      expect(await NativeBridge.isScratchpadDictationTarget()).toBe(true);
      expect(calls).toEqual([focusQuery, listQuery, focusQuery]);

      const other = installShell("main", { "webview|get_all": ["main", "dashboard"], "window|is_focused": true });
      expect(await NativeBridge.isScratchpadDictationTarget()).toBe(false);
      expect(other.calls).toEqual([listQuery]);
    });
  });
});

describe("built-in operations", () => {
  // The shell's permission table is the authority on the identifiers: a name it does not list is
  // refused, so a misspelt one silently turns a query into its failure answer.
  const granted = new Set(readFileSync(resolve(__dirname, "../../shell/context/capability.cpp"), "utf8").match(/"[a-z_]+\|[a-z_]+"/g)!.map((text) => text.slice(1, -1)));

  it.each(Object.entries(builtin))("%s (%s) is granted, or deliberately left to the shell's own command", (_name, id) => {
    expect(granted.has(id) || ungranted.test(id), id).toBe(true);
  });

  it.each(["window|start_dragging", "window|minimize", "window|toggle_maximize"])("%s stays ungranted", (id) => {
    expect(granted.has(id)).toBe(false);
  });
});

describe("role probe", () => {
  it.each([
    ["main", "main"],
    ["dashboard", "dashboard"],
    ["scratchpad", "scratchpad"],
    ["somewhere", "main"],
    ["", "main"],
  ])("label %j gives role %j", async (label, role) => {
    installShell(label);
    expect(await getWindowRole()).toBe(role);
  });

  it("is 'browser' outside the shell", async () => {
    expect(isInsideShell()).toBe(false);
    expect(await getWindowRole()).toBe("browser");
  });
});

describe("outside the shell", () => {
  it("uses the browser's clipboard, and auto-paste copies before it refuses", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
    await NativeBridge.copyText("");
    expect(writeText).not.toHaveBeenCalled();
    await expect(NativeBridge.autoPaste("hello", 3)).rejects.toThrow("Auto-paste hanya tersedia di aplikasi Windows.");
    expect(writeText).toHaveBeenCalledWith("hello");
  });

  it.each([
    ["captureForegroundTarget", () => NativeBridge.captureForegroundTarget(), null],
    ["describeForegroundApp", () => NativeBridge.describeForegroundApp(1), null],
    ["openPillFlyout", () => NativeBridge.openPillFlyout(), "bottom-center"],
    ["snapToNearestEdge", () => NativeBridge.snapToNearestEdge(), "bottom-center"],
    ["finishDockDrag", () => NativeBridge.finishDockDrag("left-center"), "left-center"],
    ["dockPillPosition", () => NativeBridge.dockPillPosition("right-center"), "right-center"],
    ["revealDockDragOverlay", () => NativeBridge.revealDockDragOverlay(), false],
    ["getPressedModifierShortcut", () => NativeBridge.getPressedModifierShortcut(), null],
    ["isAutostartEnabled", () => NativeBridge.isAutostartEnabled(), false],
    ["applyShortcut accepts any text", () => NativeBridge.applyShortcut("not a shortcut"), "not a shortcut"],
    ["getActiveShortcut", () => NativeBridge.getActiveShortcut(), "CommandOrControl+Shift+D"],
    ["showPill", () => NativeBridge.showPill(), undefined],
    ["minimizeScratchpad", () => NativeBridge.minimizeScratchpad(), undefined],
    ["startDragging", () => NativeBridge.startDragging(), undefined],
    ["setAutostart", () => NativeBridge.setAutostart(true), undefined],
  ])("%s falls back", async (_name, run, answer) => {
    await expect(run()).resolves.toEqual(answer);
  });

  it("carries recording actions and the scratchpad as window events", async () => {
    const actions: string[] = [];
    const off = await NativeBridge.onRecordingCommand((a) => actions.push(a));
    const opened = vi.fn();
    window.addEventListener("skiv:open-scratchpad", opened);
    await NativeBridge.requestRecordingAction("toggle");
    await NativeBridge.openScratchpad();
    off();
    await NativeBridge.requestRecordingAction("stop");
    expect(actions).toEqual(["toggle"]);
    expect(opened).toHaveBeenCalledTimes(1);
    window.removeEventListener("skiv:open-scratchpad", opened);
  });

  it("finds the scratchpad by the focused element", async () => {
    document.body.innerHTML = `<div data-scratchpad-theme="paper"><textarea id="note"></textarea></div><input id="other">`;
    (document.getElementById("note") as HTMLElement).focus();
    expect(await NativeBridge.isScratchpadDictationTarget()).toBe(true);
    (document.getElementById("other") as HTMLElement).focus();
    expect(await NativeBridge.isScratchpadDictationTarget()).toBe(false);
  });

  describe("shortcut emulation", () => {
    const key = (type: "keydown" | "keyup", init: KeyboardEventInit) => {
      const event = new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init });
      window.dispatchEvent(event);
      return event;
    };
    const ctrlShiftD = { key: "D", code: "KeyD", ctrlKey: true, shiftKey: true };

    it("reports one press however long it is held, and a release of the key or a modifier", async () => {
      const seen: string[] = [];
      const off = await NativeBridge.onShortcutEvent((p) => seen.push(`${p.shortcut}:${p.state}`));
      const press = key("keydown", ctrlShiftD);
      expect(press.defaultPrevented).toBe(true);
      key("keydown", { ...ctrlShiftD, repeat: true });
      key("keyup", { key: "D", code: "KeyD", ctrlKey: true, shiftKey: true });
      key("keydown", ctrlShiftD);
      key("keyup", { key: "Shift", code: "ShiftLeft", ctrlKey: true });
      key("keyup", { key: "Control", code: "ControlLeft" });
      off();
      key("keydown", ctrlShiftD);
      expect(seen).toEqual([
        "CommandOrControl+Shift+D:Pressed",
        "CommandOrControl+Shift+D:Released",
        "CommandOrControl+Shift+D:Pressed",
        "CommandOrControl+Shift+D:Released",
      ]);
    });

    it("follows the applied shortcut and stays silent during capture", async () => {
      const seen: string[] = [];
      const off = await NativeBridge.onShortcutEvent((p) => seen.push(`${p.shortcut}:${p.state}`));
      await NativeBridge.applyShortcut("F9");
      expect(key("keydown", ctrlShiftD).defaultPrevented).toBe(false);
      await NativeBridge.setShortcutCapture(true);
      key("keydown", { key: "F9", code: "F9" });
      await NativeBridge.setShortcutCapture(false);
      key("keydown", { key: "F9", code: "F9" });
      key("keyup", { key: "a", code: "KeyA" });
      key("keyup", { key: "F9", code: "F9" });
      off();
      expect(seen).toEqual(["F9:Pressed", "F9:Released"]);
    });
  });
});
