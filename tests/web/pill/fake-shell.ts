// A stand-in for the shell's page bridge: records every command, answers scripted ones, and
// delivers events to the page.
import { act } from "@testing-library/react";
import { vi } from "vitest";

export interface ShellCall {
  name: string;
  args: Record<string, unknown>;
}

export function installFakeShell(label = "main") {
  const calls: ShellCall[] = [];
  const answers = new Map<string, (args: Record<string, unknown>) => unknown>();
  const ipc = {
    label,
    invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
      calls.push({ name, args });
      const answer = answers.get(name);
      if (answer) return answer(args);
      if (name === "dock_pill_position") return args.preset;
      if (name === "open_pill_flyout") return "bottom-center";
      return null;
    }),
    onEvent: null as ((name: string, payload: unknown) => void) | null,
  };
  window.__ZELVON_IPC__ = ipc;
  return {
    calls,
    named: (name: string) => calls.filter((call) => call.name === name),
    last: (name: string) => calls.filter((call) => call.name === name).at(-1),
    answer(name: string, fn: (args: Record<string, unknown>) => unknown) {
      answers.set(name, fn);
    },
    emit(name: string, payload: unknown = null) {
      act(() => ipc.onEvent?.(name, payload));
    },
  };
}

export type FakeShell = ReturnType<typeof installFakeShell>;

/** Gives an element a fixed box on screen. */
export function placeBox(element: Element, left: number, top: number, width: number, height: number) {
  const rect = { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) };
  vi.spyOn(element, "getBoundingClientRect").mockReturnValue(rect as DOMRect);
}
