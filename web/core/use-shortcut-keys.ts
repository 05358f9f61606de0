// Key presses while a screen records a new shortcut: every press of the window goes to the
// capture first and no further.
import { useLayoutEffect, useRef } from "react";
import { shortcutFromKeyEvent } from "./shortcut";

const modifierKeyNames = new Set(["Control", "Alt", "Shift", "Meta", "OS", "Super"]);

export interface ShortcutKeyHandlers {
  onEscape(): void;
  /** A valid shortcut; `withKey` is false while only modifiers are held. */
  onShortcut(normalized: string, withKey: boolean): void;
  /** A key that makes no valid shortcut (modifier presses never report one). */
  onInvalid(message: string): void;
}

export function useShortcutKeys(capturing: boolean, language: string, handlers: ShortcutKeyHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  // Listening from the same commit that shows the capture, so no press slips through before it.
  useLayoutEffect(() => {
    if (!capturing) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.repeat) return;
      if (event.key === "Escape") {
        latest.current.onEscape();
        return;
      }
      const result = shortcutFromKeyEvent(event, language);
      const modifier = modifierKeyNames.has(event.key);
      if (result.valid) latest.current.onShortcut(result.normalized, !modifier);
      else if (!modifier) latest.current.onInvalid(result.message);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [capturing, language]);
}
