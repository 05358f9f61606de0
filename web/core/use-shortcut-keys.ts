// Key presses while a screen records a new shortcut: every press of the window goes to the
// capture first and no further, except the keys a keyboard user needs to reach and press the
// capture panel's own buttons.
import { useLayoutEffect, useRef, type RefObject } from "react";
import { keyLabelFromEvent, keyNameFromEvent, shortcutFromKeyEvent } from "./shortcut";

const modifierKeyNames = new Set(["Control", "Alt", "Shift", "Meta", "OS", "Super"]);

export interface ShortcutKeyHandlers {
  onEscape(): void;
  /**
   * A valid shortcut; `withKey` is false while only modifiers are held. `labels` names the key
   * by its label in the current layout where that differs from its name (for display only).
   */
  onShortcut(normalized: string, withKey: boolean, labels: Record<string, string>): void;
  /** A key that makes no valid shortcut (modifier presses never report one). */
  onInvalid(message: string): void;
}

export interface CaptureFocus {
  /** The capture panel: it takes the focus when capture starts, and Tab stays inside it. */
  panel: RefObject<HTMLElement | null>;
  /** Where the focus goes back when capture ends with the panel gone (the start button). */
  restore?: RefObject<HTMLElement | null>;
}

function panelButtons(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>("button, [tabindex]")].filter(
    (element) => element.tabIndex >= 0 && !(element as HTMLButtonElement).disabled,
  );
}

export function useShortcutKeys(capturing: boolean, language: string, handlers: ShortcutKeyHandlers, focus?: CaptureFocus): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  const focusRef = useRef(focus);
  focusRef.current = focus;

  // The button that started the capture is disabled by it; the focus would fall to the page,
  // where a keyboard user could reach nothing.
  const wasCapturing = useRef(false);
  useLayoutEffect(() => {
    const current = focusRef.current;
    if (capturing && !wasCapturing.current) current?.panel.current?.focus();
    if (!capturing && wasCapturing.current) {
      const active = document.activeElement;
      if (!active || active === document.body) current?.restore?.current?.focus();
    }
    wasCapturing.current = capturing;
  }, [capturing]);

  // Listening from the same commit that shows the capture, so no press slips through before it.
  useLayoutEffect(() => {
    if (!capturing) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      const panel = focusRef.current?.panel.current ?? null;
      const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
      // Tab, Enter and Space make no shortcut on their own: they move among and press the
      // panel's buttons, and Tab never leaves the panel for another control.
      if (panel && plain && event.key === "Tab") {
        event.preventDefault();
        event.stopImmediatePropagation();
        const buttons = panelButtons(panel);
        if (buttons.length === 0) return;
        const at = buttons.indexOf(document.activeElement as HTMLElement);
        const step = event.shiftKey ? -1 : 1;
        const next = at < 0 ? (step > 0 ? 0 : buttons.length - 1) : (at + step + buttons.length) % buttons.length;
        buttons[next].focus();
        return;
      }
      if (panel && plain && !event.shiftKey && (event.key === "Enter" || event.key === " ")) {
        const active = document.activeElement;
        if (active instanceof HTMLButtonElement && panel.contains(active)) {
          event.stopImmediatePropagation();
          return;
        }
      }
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.repeat) return;
      if (event.key === "Escape") {
        latest.current.onEscape();
        return;
      }
      const result = shortcutFromKeyEvent(event, language);
      const modifier = modifierKeyNames.has(event.key);
      if (result.valid) {
        const label = modifier ? "" : keyLabelFromEvent(event.key, event.code, event.shiftKey);
        latest.current.onShortcut(result.normalized, !modifier, label ? { [keyNameFromEvent(event.key, event.code)]: label } : {});
      }
      else if (!modifier) latest.current.onInvalid(result.message);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [capturing, language]);
}
