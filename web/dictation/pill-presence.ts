// Panels of the pill fade out before they leave the page; meanwhile they stay in place, unclickable.
import { useEffect, useState } from "react";

export const panelExitMs = 150;

export function prefersReducedMotion(): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return false;
  }
}

/** `mounted`: the panel is on screen; `closing`: it is on screen only for its closing animation. */
export function usePresence(open: boolean, exitMs: number = panelExitMs): { mounted: boolean; closing: boolean } {
  const [mounted, setMounted] = useState(open);
  useEffect(() => {
    if (open) {
      setMounted(true);
      return;
    }
    if (!mounted) return;
    const delay = prefersReducedMotion() ? 0 : exitMs;
    const timer = setTimeout(() => setMounted(false), delay);
    return () => clearTimeout(timer);
  }, [open, mounted, exitMs]);
  const shown = open || mounted;
  return { mounted: shown, closing: shown && !open };
}
