// Presses on a window's own title bar (the windows have no system frame): the free area drags
// the window, and a quick second press toggles maximise instead of dragging.
import { useRef, type MouseEvent } from "react";
import { NativeBridge } from "./native-bridge";

/** A second press within this many milliseconds counts as a double click. */
export const doublePressMs = 300;

/** What on a title bar is a control: presses there neither drag nor toggle. */
const controlSelector = "button, input, select, textarea, a, [role='button'], [role='tab']";

function onControl(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(controlSelector) !== null;
}

export interface TitleBarPress {
  onMouseDown: (event: MouseEvent<HTMLElement>) => void;
  onDoubleClick: (event: MouseEvent<HTMLElement>) => void;
}

export function useTitleBarPress(onToggleMaximize: () => void, onDragStart?: () => void): TitleBarPress {
  const lastPress = useRef(0);
  // The second press of a double click has toggled already; its double-click event must not.
  const toggledByPress = useRef(false);

  const onMouseDown = (event: MouseEvent<HTMLElement>) => {
    if (event.button !== 0 || onControl(event.target)) return;
    const now = Date.now();
    const gap = now - lastPress.current;
    lastPress.current = now;
    if (event.detail === 2 || gap < doublePressMs) {
      toggledByPress.current = true;
      onToggleMaximize();
      return;
    }
    toggledByPress.current = false;
    void NativeBridge.startDragging();
    onDragStart?.();
  };

  const onDoubleClick = (event: MouseEvent<HTMLElement>) => {
    if (onControl(event.target)) return;
    if (toggledByPress.current) {
      toggledByPress.current = false;
      return;
    }
    onToggleMaximize();
  };

  return { onMouseDown, onDoubleClick };
}
