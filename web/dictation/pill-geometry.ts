// The pill page's half of the window-region contract with the shell: which elements are visible
// or clickable and their rectangles, the hover test behind click-through, where the capsule sits
// for each dock preset, and the drop targets of a dock drag.
import type { InteractionRect } from "../core/native-bridge";

export const dockPresetKey = "skiv_dock_preset";
export const defaultDockPreset = "bottom-center";
export const dockPresets = ["left-center", "bottom-center", "right-center"] as const;

export const leaveGraceMs = 320;
export const dragThresholdPx = 5;
export const visualGrowthPx = 8;
export const dockPollMs = 500;
export const capsuleEdgeGapPx = 6;
export const panelGapPx = 14;

export const interactiveSelector = '[data-pill-interactive="true"]';
export const visualSelector = '[data-pill-visual="true"]';

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Viewport {
  width: number;
  height: number;
}

export function currentViewport(): Viewport {
  return { width: window.innerWidth, height: window.innerHeight };
}

/** The stored preset; an absent or empty value (or unreadable storage) is the bottom dock. */
export function readDockPreset(storage: Storage | null = safeLocalStorage()): string {
  try {
    const value = storage?.getItem(dockPresetKey);
    return value ? value : defaultDockPreset;
  } catch {
    return defaultDockPreset;
  }
}

export function storeDockPreset(preset: string, storage: Storage | null = safeLocalStorage()): void {
  try {
    storage?.setItem(dockPresetKey, preset);
  } catch (error) {
    console.warn("[Pill] Could not store the dock position:", error);
  }
}

function safeLocalStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function isVerticalPreset(preset: string): boolean {
  return preset === "left-center" || preset === "right-center";
}

/** The docked side; every preset other than the two side docks lays out as the bottom dock. */
export function dockSide(preset: string): "left" | "right" | "bottom" {
  if (preset === "left-center") return "left";
  if (preset === "right-center") return "right";
  return "bottom";
}

/** One reported rectangle: the box grown by `growth`, cut to the viewport, at least 1 x 1. */
export function regionRect(box: Box, growth: number, viewport: Viewport): InteractionRect {
  const x = Math.max(0, box.left - growth);
  const y = Math.max(0, box.top - growth);
  const width = Math.max(1, Math.min(viewport.width, box.right + growth) - x);
  const height = Math.max(1, Math.min(viewport.height, box.bottom + growth) - y);
  return { x, y, width, height };
}

export interface PillRegions {
  regions: InteractionRect[];
  visualRegions: InteractionRect[];
}

/**
 * The interactive rectangles (marked elements in document order) and the visible ones (the same
 * elements followed by the visible-only ones, grown); null when nothing is interactive, in which
 * case nothing is to be sent.
 */
export function collectPillRegions(root: ParentNode, viewport: Viewport): PillRegions | null {
  const interactive = [...root.querySelectorAll(interactiveSelector)];
  if (interactive.length === 0) return null;
  const visual = [...interactive, ...root.querySelectorAll(visualSelector)];
  const boxOf = (element: Element) => element.getBoundingClientRect();
  return {
    regions: interactive.map((element) => regionRect(boxOf(element), 0, viewport)),
    visualRegions: visual.map((element) => regionRect(boxOf(element), visualGrowthPx, viewport)),
  };
}

// ---- what the page paints ----
// Without a compositing manager the shell cannot blend the window's clear pixels, and during a
// dock drag the engine's image keeps what was once drawn where the page turns clear: there the
// window's shape keeps to what is painted, the rounded boxes of elements with a background or a
// border, each as rows of rectangles that follow its corners.

export interface CornerRadii {
  topLeft: number;
  topRight: number;
  bottomRight: number;
  bottomLeft: number;
}

/** A box with rounded corners as rectangles: one row per pixel where a corner cuts in, merged. */
export function roundedBoxRows(box: Box, radii: CornerRadii): InteractionRect[] {
  const width = box.right - box.left;
  const height = box.bottom - box.top;
  if (!(width > 0) || !(height > 0)) return [];
  const most = Math.min(width, height) / 2;
  const r = (value: number) => Math.max(0, Math.min(Number.isFinite(value) ? value : 0, most));
  const tl = r(radii.topLeft), tr = r(radii.topRight), br = r(radii.bottomRight), bl = r(radii.bottomLeft);
  // How far a corner of radius `radius` cuts into the row whose middle is `along` from its edge.
  const inset = (radius: number, along: number) => {
    if (along >= radius) return 0;
    const d = radius - along;
    return radius - Math.sqrt(radius * radius - d * d);
  };
  const rows: InteractionRect[] = [];
  const push = (y: number, h: number, left: number, right: number) => {
    const last = rows[rows.length - 1];
    const x = box.left + left;
    const w = width - left - right;
    if (w <= 0 || h <= 0) return;
    if (last && last.x === x && last.width === w && last.y + last.height === y) last.height += h;
    else rows.push({ x, y, width: w, height: h });
  };
  const half = Math.floor(height / 2);
  const topRows = Math.min(Math.ceil(Math.max(tl, tr)), half);
  const bottomRows = Math.min(Math.ceil(Math.max(bl, br)), half);
  const cut = Math.round;
  for (let i = 0; i < topRows; i++) push(box.top + i, 1, cut(inset(tl, i + 0.5)), cut(inset(tr, i + 0.5)));
  push(box.top + topRows, height - topRows - bottomRows, 0, 0);
  for (let i = bottomRows - 1; i >= 0; i--) push(box.bottom - i - 1, 1, cut(inset(bl, i + 0.5)), cut(inset(br, i + 0.5)));
  return rows;
}

function alphaOf(color: string): number {
  const match = /^rgba?\(([^)]*)\)$/.exec(color.trim());
  if (!match) return color === "" || color === "transparent" ? 0 : 1;
  const parts = match[1].split(/[\s,/]+/).filter(Boolean);
  if (parts.length < 4) return 1;
  const a = parts[3];
  return a.endsWith("%") ? parseFloat(a) / 100 : parseFloat(a);
}

function radiusOf(value: string, box: Box): number {
  const first = value.trim().split(/\s+/)[0] ?? "";
  const n = parseFloat(first);
  if (!Number.isFinite(n)) return 0;
  return first.endsWith("%") ? (n / 100) * Math.min(box.right - box.left, box.bottom - box.top) : n;
}

function paints(style: CSSStyleDeclaration): boolean {
  if (alphaOf(style.backgroundColor) > 0 || (style.backgroundImage && style.backgroundImage !== "none")) return true;
  return (["Top", "Right", "Bottom", "Left"] as const).some(
    (side) =>
      parseFloat(style.getPropertyValue(`border-${side.toLowerCase()}-width`)) > 0 &&
      !["none", "hidden"].includes(style.getPropertyValue(`border-${side.toLowerCase()}-style`)) &&
      alphaOf(style.getPropertyValue(`border-${side.toLowerCase()}-color`)) > 0,
  );
}

/**
 * What the elements under `root` paint, as rectangles in viewport pixels: every shown element
 * with a background or border (not one inside a painting ancestor's box), its corners followed.
 */
export function collectPaintedRects(root: Element): InteractionRect[] {
  const hidden = new Map<Element, boolean>();
  const isHidden = (element: Element | null): boolean => {
    if (!element) return false;
    const known = hidden.get(element);
    if (known !== undefined) return known;
    const style = getComputedStyle(element);
    const value = style.display === "none" || parseFloat(style.opacity) === 0 || isHidden(element.parentElement);
    hidden.set(element, value);
    return value;
  };
  const painted: { element: Element; box: Box }[] = [];
  const rects: InteractionRect[] = [];
  for (const element of [root, ...root.querySelectorAll("*")]) {
    const style = getComputedStyle(element);
    if (style.visibility !== "visible" && style.visibility !== "") continue;
    if (!paints(style) || isHidden(element)) continue;
    const r = element.getBoundingClientRect();
    const box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    if (!(box.right > box.left) || !(box.bottom > box.top)) continue;
    const inside = painted.some(
      (p) => p.element.contains(element) && p.box.left <= box.left && p.box.top <= box.top && p.box.right >= box.right && p.box.bottom >= box.bottom,
    );
    if (inside) continue;
    painted.push({ element, box });
    const corner = (value: string) => radiusOf(value, box);
    rects.push(
      ...roundedBoxRows(box, {
        topLeft: corner(style.borderTopLeftRadius),
        topRight: corner(style.borderTopRightRadius),
        bottomRight: corner(style.borderBottomRightRadius),
        bottomLeft: corner(style.borderBottomLeftRadius),
      }),
    );
  }
  return rects;
}

export function pointInBox(point: Point, box: Box | null | undefined): boolean {
  return !!box && point.x >= box.left && point.x <= box.right && point.y >= box.top && point.y <= box.bottom;
}

export interface CapsuleHitAreas {
  capsule: Box | null;
  undo: Box | null;
  chevron: Box | null;
  /** The language widget is hovered, holds focus or has its flyout open. */
  languageWidgetActive: boolean;
}

/** Whether the last pointer position lies on the capsule (with its undo strip and chevron). */
export function pointerInsideCapsule(point: Point | null, areas: CapsuleHitAreas): boolean {
  if (!point) return false;
  if (pointInBox(point, areas.undo)) return true;
  if (areas.languageWidgetActive && pointInBox(point, areas.chevron)) return true;
  return pointInBox(point, areas.capsule);
}

export function pointerInsideFlyout(point: Point | null, flyout: Box | null): boolean {
  return !!point && pointInBox(point, flyout);
}

export function dragDistance(start: Point, now: Point): number {
  return Math.hypot(now.x - start.x, now.y - start.y);
}

// Drop targets of the full-monitor overlay.
const sideTarget = { width: 42, height: 92 };
const bottomTarget = { width: 92, height: 42 };
const targetEdgeGap = 18;

export function dockTargetBox(zone: string | null, viewport: Viewport): Box | null {
  if (zone === "bottom-center") {
    const left = (viewport.width - bottomTarget.width) / 2;
    const top = viewport.height - targetEdgeGap - bottomTarget.height;
    return { left, top, right: left + bottomTarget.width, bottom: top + bottomTarget.height };
  }
  if (zone === "left-center" || zone === "right-center") {
    const left = zone === "left-center" ? targetEdgeGap : viewport.width - targetEdgeGap - sideTarget.width;
    const top = (viewport.height - sideTarget.height) / 2;
    return { left, top, right: left + sideTarget.width, bottom: top + sideTarget.height };
  }
  return null;
}

/** The cursor is over the drop target of its zone, with a margin (border included). */
export function isAtDockTarget(zone: string | null, x: number, y: number, viewport: Viewport): boolean {
  const box = dockTargetBox(zone, viewport);
  if (!box) return false;
  const [across, along] = zone === "bottom-center" ? [27, 15] : [15, 27];
  return pointInBox({ x, y }, { left: box.left - across, right: box.right + across, top: box.top - along, bottom: box.bottom + along });
}

/**
 * Runs the callback once, after two animation frames or 250 ms, whichever comes first; answers
 * the cancel.
 */
export function afterLayout(callback: () => void): () => void {
  let done = false;
  let frame = 0;
  const run = () => {
    if (done) return;
    done = true;
    cancel();
    callback();
  };
  const timer = setTimeout(run, 250);
  const raf = typeof requestAnimationFrame === "function" ? requestAnimationFrame : null;
  if (raf) frame = raf(() => (frame = raf(run)));
  function cancel() {
    done = true;
    clearTimeout(timer);
    if (raf && frame) cancelAnimationFrame(frame);
  }
  return cancel;
}

/** Scale range and timing of waveform bar `index` (0 to 10) at the given input level. */
export function waveformBar(index: number, volume: number) {
  const v = Math.min(1, Math.max(0, Number.isFinite(volume) ? volume : 0));
  const s = Math.sin(((index + 1) * Math.PI) / 12);
  return {
    low: 0.12 + s * v * 0.22,
    high: 0.2 + s * (0.15 + v * 0.65),
    periodMs: 680 + (index % 4) * 95,
    delayMs: -93 * index,
  };
}

/** The CSS ease-in-out curve (cubic-bezier(0.42, 0, 0.58, 1)) at progress `x` in [0, 1]. */
export function easeInOut(x: number): number {
  const ax = 0.42, bx = 0.58;
  const curve = (t: number, p1: number, p2: number) => 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
  let lo = 0, hi = 1, t = x;
  for (let i = 0; i < 30; i += 1) {
    t = (lo + hi) / 2;
    if (curve(t, ax, bx) < x) lo = t;
    else hi = t;
  }
  return curve(t, 0, 1);
}

/**
 * The scale of waveform bar `index` at the given level `elapsedMs` after the meter appeared: it
 * swings between its low and high scale, back and forth, eased; without motion it rests at high.
 */
export function waveformScale(index: number, volume: number, elapsedMs: number | null): number {
  const bar = waveformBar(index, volume);
  if (elapsedMs === null) return bar.high;
  const half = bar.periodMs / 2;
  const local = Math.max(0, elapsedMs - bar.delayMs);
  const swing = Math.floor(local / half);
  const progress = (local - swing * half) / half;
  const eased = easeInOut(swing % 2 === 0 ? progress : 1 - progress);
  return bar.low + (bar.high - bar.low) * eased;
}
