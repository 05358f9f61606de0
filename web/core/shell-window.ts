// The platform's window module: queries and controls of the page's own window and of the other
// web views. Loaded on first use (it is its own script under /assets/), so a page outside the
// shell never loads it.
import { builtin, invoke, shellIpc } from "./ipc";

export function ownLabel(): string {
  const ipc = shellIpc();
  if (!ipc) throw new Error("Not running inside the desktop shell");
  const label = ipc.label;
  if (typeof label !== "string" || label === "") throw new Error("Window label unavailable");
  return label;
}

export async function startDragging(): Promise<void> {
  await invoke(builtin.windowStartDragging, { label: ownLabel() });
}

export async function minimize(): Promise<void> {
  await invoke(builtin.windowMinimize, { label: ownLabel() });
}

export async function toggleMaximize(): Promise<void> {
  await invoke(builtin.windowToggleMaximize, { label: ownLabel() });
}

export async function isMaximized(label: string = ownLabel()): Promise<boolean> {
  return (await invoke<boolean>(builtin.windowIsMaximized, { label })) === true;
}

export async function isFocused(label: string): Promise<boolean> {
  return (await invoke<boolean>(builtin.windowIsFocused, { label })) === true;
}

export interface WebviewInfo {
  label: string;
  windowLabel: string;
}

/** The web views of the application; entries may be plain labels or objects. */
export async function allWebviews(): Promise<WebviewInfo[]> {
  const answer = await invoke<unknown>(builtin.webviewGetAll, {});
  if (!Array.isArray(answer)) return [];
  const views: WebviewInfo[] = [];
  for (const entry of answer) {
    if (typeof entry === "string") views.push({ label: entry, windowLabel: entry });
    else if (entry && typeof entry === "object" && typeof (entry as WebviewInfo).label === "string") {
      const view = entry as Partial<WebviewInfo> & { label: string };
      views.push({ label: view.label, windowLabel: typeof view.windowLabel === "string" ? view.windowLabel : view.label });
    }
  }
  return views;
}
