import { describe, expect, it, vi } from "vitest";
import { createUpdater, shellUpdater, type DownloadEvent, type UpdateHandle, type UpdaterShell } from "../../../web/account/updater";

const handle = (version: string, rid = 1): UpdateHandle => ({ rid, version, body: `notes ${version}`, currentVersion: "0.1.8", date: null, rawJson: null });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function fakeShell(overrides: Partial<UpdaterShell> = {}) {
  const shell: { [K in keyof UpdaterShell]: ReturnType<typeof vi.fn<UpdaterShell[K]>> } = {
    available: vi.fn(() => true),
    check: vi.fn(async (): Promise<UpdateHandle | null> => null),
    downloadAndInstall: vi.fn(async (_handle: UpdateHandle, _onEvent: (event: DownloadEvent) => void) => {}),
    close: vi.fn(async (_handle: UpdateHandle) => {}),
    restart: vi.fn(async () => {}),
    ...(overrides as object),
  };
  return shell;
}

describe("update check", () => {
  it("shares one shell check between callers and answers both with the final state", async () => {
    const answer = deferred<UpdateHandle | null>();
    const shell = fakeShell({ check: vi.fn(() => answer.promise) });
    const updater = createUpdater(shell);
    const first = updater.checkForUpdate();
    const second = updater.checkForUpdate();
    expect(updater.getState()).toEqual({ status: "checking" });
    answer.resolve(handle("0.2.0"));
    const states = await Promise.all([first, second]);
    expect(shell.check).toHaveBeenCalledTimes(1);
    expect(states[0]).toEqual({ status: "available", version: "0.2.0", notes: "notes 0.2.0" });
    expect(states[1]).toBe(states[0]);
    // Once settled, a new call checks again.
    await updater.checkForUpdate();
    expect(shell.check).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["no update", async () => null, { status: "up-to-date" }],
    ["a failure", async () => Promise.reject(new Error("feed unreachable")), { status: "error", message: "feed unreachable" }],
  ])("turns %s into its state and never fails", async (_name, check, expected) => {
    const updater = createUpdater(fakeShell({ check: vi.fn(check) }));
    await expect(updater.checkForUpdate()).resolves.toEqual(expected);
  });

  it("does nothing outside the shell", async () => {
    const shell = fakeShell({ available: vi.fn(() => false) });
    const updater = createUpdater(shell);
    await expect(updater.checkForUpdate()).resolves.toEqual({ status: "idle" });
    await updater.installUpdate();
    expect(shell.check).not.toHaveBeenCalled();
    expect(shell.downloadAndInstall).not.toHaveBeenCalled();
  });

  it("closes an outdated handle, ignoring a failure to close, and keeps the pending update after a failed check", async () => {
    const old = handle("0.2.0", 1);
    const newer = handle("0.3.0", 2);
    const check = vi.fn<() => Promise<UpdateHandle | null>>().mockResolvedValueOnce(old).mockRejectedValueOnce(new Error("offline")).mockResolvedValueOnce(newer);
    const shell = fakeShell({ check, close: vi.fn(async () => Promise.reject(new Error("gone"))) });
    const updater = createUpdater(shell);
    await updater.checkForUpdate();
    await updater.checkForUpdate();
    expect(updater.getState().status).toBe("error");
    expect(shell.close).not.toHaveBeenCalled();
    // The failed check kept the old handle, so the install would still use it.
    await expect(updater.checkForUpdate()).resolves.toMatchObject({ status: "available", version: "0.3.0" });
    expect(shell.close).toHaveBeenCalledWith(old);
    await updater.installUpdate();
    expect(shell.downloadAndInstall.mock.calls[0][0]).toBe(newer);
  });
});

describe("install", () => {
  async function availableUpdater(shell: ReturnType<typeof fakeShell>) {
    shell.check.mockResolvedValue(handle("0.2.0"));
    const updater = createUpdater(shell);
    await updater.checkForUpdate();
    return updater;
  }

  it("reports progress, never above 100, then installs and restarts", async () => {
    const seen: unknown[] = [];
    const shell = fakeShell({
      downloadAndInstall: vi.fn(async (_h: UpdateHandle, onEvent: (event: DownloadEvent) => void) => {
        onEvent({ event: "Started", data: { contentLength: 200 } });
        onEvent({ event: "Progress", data: { chunkLength: 1 } }); // 0.5 % rounds up to 1
        onEvent({ event: "Progress", data: { chunkLength: 99 } });
        onEvent({ event: "Progress", data: { chunkLength: 150 } }); // beyond the announced total
        onEvent({ event: "Finished" });
      }),
    });
    const updater = await availableUpdater(shell);
    updater.subscribe(() => seen.push(updater.getState()));
    await updater.installUpdate();
    expect(seen).toEqual([
      { status: "downloading", version: "0.2.0", progress: null },
      { status: "downloading", version: "0.2.0", progress: 1 },
      { status: "downloading", version: "0.2.0", progress: 50 },
      { status: "downloading", version: "0.2.0", progress: 100 },
      { status: "installing" },
    ]);
    expect(shell.restart).toHaveBeenCalledTimes(1);
  });

  it("leaves progress null without a content length", async () => {
    const shell = fakeShell({
      downloadAndInstall: vi.fn(async (_h: UpdateHandle, onEvent: (event: DownloadEvent) => void) => {
        onEvent({ event: "Started", data: {} });
        onEvent({ event: "Progress", data: { chunkLength: 500 } });
        expect(updater.getState()).toEqual({ status: "downloading", version: "0.2.0", progress: null });
      }),
    });
    const updater = await availableUpdater(shell);
    await updater.installUpdate();
    expect(shell.downloadAndInstall).toHaveBeenCalled();
  });

  it.each([
    ["the download", { downloadAndInstall: vi.fn(async () => Promise.reject(new Error("signature mismatch"))) }, "signature mismatch"],
    ["the restart", { restart: vi.fn(async () => Promise.reject(new Error("cannot restart"))) }, "cannot restart"],
  ])("a failure of %s becomes the error state", async (_name, overrides, message) => {
    const shell = fakeShell(overrides);
    const updater = await availableUpdater(shell);
    await updater.installUpdate();
    expect(updater.getState()).toEqual({ status: "error", message });
  });

  it("refuses a second install and a check while one runs, and does nothing without a pending update", async () => {
    const download = deferred<void>();
    const shell = fakeShell({ downloadAndInstall: vi.fn(() => download.promise) });
    const none = createUpdater(shell);
    await none.installUpdate();
    expect(shell.downloadAndInstall).not.toHaveBeenCalled();

    const updater = await availableUpdater(shell);
    const running = updater.installUpdate();
    await updater.installUpdate();
    const during = await updater.checkForUpdate();
    expect(during.status).toBe("downloading");
    expect(shell.downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(shell.check).toHaveBeenCalledTimes(1);
    download.resolve();
    await running;
  });
});

describe("an install during a check", () => {
  it.each([
    ["finds an update", (c: ReturnType<typeof deferred<UpdateHandle | null>>) => c.resolve(handle("0.2.0", 2))],
    ["fails", (c: ReturnType<typeof deferred<UpdateHandle | null>>) => c.reject(new Error("feed unreachable"))],
  ])("goes on when the check %s, with the handle it took", async (_name, answer) => {
    const download = deferred<void>();
    const checks = [deferred<UpdateHandle | null>(), deferred<UpdateHandle | null>()];
    let n = 0;
    const shell = fakeShell({ check: vi.fn(() => checks[n++].promise), downloadAndInstall: vi.fn(() => download.promise) });
    const updater = createUpdater(shell);
    const first = updater.checkForUpdate();
    checks[0].resolve(handle("0.2.0", 1));
    await first;

    const periodic = updater.checkForUpdate();
    const install = updater.installUpdate();
    expect(updater.getState()).toEqual({ status: "downloading", version: "0.2.0", progress: null });
    answer(checks[1]);
    expect((await periodic).status).toBe("downloading");
    expect(updater.getState().status).toBe("downloading");
    // The handle being downloaded stays open; the check's own is released.
    expect(shell.close.mock.calls.map(([h]) => h.rid)).not.toContain(1);
    // Pressing install again, as the panel would offer it had the check taken over, does nothing.
    await updater.installUpdate();
    expect(shell.downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(shell.downloadAndInstall.mock.calls[0][0].rid).toBe(1);
    download.resolve();
    await install;
    expect(shell.restart).toHaveBeenCalledTimes(1);
  });
});

describe("the shell's updater through the page bridge", () => {
  function installBridge(handler: (name: string, args: Record<string, unknown>) => unknown) {
    const calls: Array<[string, Record<string, unknown>]> = [];
    const ipc = {
      label: "dashboard",
      onEvent: null as ((name: string, payload: unknown) => void) | null,
      invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
        calls.push([name, args]);
        return handler(name, args);
      }),
    };
    window.__ZELVON_IPC__ = ipc;
    return { ipc, calls };
  }

  it("checks, downloads with progress events on the name it passed, and closes by resource id", async () => {
    const { ipc, calls } = installBridge((name, args) => {
      if (name === "updater|check") return { rid: 7, version: "0.2.0", body: "fixes", currentVersion: "0.1.8", date: "2026-12-01", rawJson: {} };
      if (name === "updater|download_and_install") {
        const channel = String(args.onEvent);
        ipc.onEvent?.(channel, { event: "Started", data: { contentLength: 10 } });
        ipc.onEvent?.("updater://download/other", { event: "Progress", data: { chunkLength: 9 } });
        ipc.onEvent?.(channel, JSON.stringify({ event: "Progress", data: { chunkLength: 4 } }));
        return null;
      }
      return null;
    });
    expect(shellUpdater.available()).toBe(true);
    const found = await shellUpdater.check();
    expect(found).toMatchObject({ rid: 7, version: "0.2.0", body: "fixes" });
    const events: DownloadEvent[] = [];
    await shellUpdater.downloadAndInstall(found!, (event) => events.push(event));
    expect(events.map((event) => event.event)).toEqual(["Started", "Progress"]);
    expect(calls[1]).toEqual(["updater|download_and_install", { rid: 7, onEvent: expect.stringMatching(/^updater:\/\/download\/7-/) }]);
    await shellUpdater.close(found!);
    await shellUpdater.restart();
    expect(calls.slice(2)).toEqual([
      ["resources|close", { rid: 7 }],
      ["process|restart", {}],
    ]);
  });

  it.each([
    [null, null],
    [{ version: "0.2.0" }, "unreadable"],
  ])("reads the check's answer %j", async (answer, failure) => {
    installBridge(() => answer);
    if (failure) await expect(shellUpdater.check()).rejects.toThrow(failure);
    else await expect(shellUpdater.check()).resolves.toBeNull();
  });
});
