import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import {
  afterLayout,
  collectPaintedRects,
  collectPillRegions,
  isAtDockTarget,
  pointerInsideCapsule,
  readDockPreset,
  regionRect,
  roundedBoxRows,
  waveformBar,
  waveformScale,
  easeInOut,
} from "../../../web/dictation/pill-geometry";
import { nextLanguage, withLanguageChoice } from "../../../web/dictation/pill-language";
import { placeBox } from "./fake-shell";

const viewport = { width: 480, height: 500 };

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("regionRect", () => {
  it.each([
    ["inside the window", { left: 100, top: 200, right: 150, bottom: 230 }, 0, { x: 100, y: 200, width: 50, height: 30 }],
    ["grown by 8", { left: 100, top: 200, right: 150, bottom: 230 }, 8, { x: 92, y: 192, width: 66, height: 46 }],
    ["touching the right edge, cut at the viewport", { left: 440, top: 10, right: 480, bottom: 40 }, 8, { x: 432, y: 2, width: 48, height: 46 }],
    ["past the top-left corner, clamped at 0", { left: 3, top: -20, right: 30, bottom: 6 }, 8, { x: 0, y: 0, width: 38, height: 14 }],
    ["zero-sized", { left: 60, top: 70, right: 60, bottom: 70 }, 0, { x: 60, y: 70, width: 1, height: 1 }],
    ["wholly outside to the right", { left: 600, top: 10, right: 640, bottom: 20 }, 0, { x: 600, y: 10, width: 1, height: 10 }],
  ])("%s", (_name, box, growth, expected) => {
    expect(regionRect(box, growth, viewport)).toEqual(expected);
  });
});

describe("collectPillRegions", () => {
  function fixture(html: string, boxes: Record<string, [number, number, number, number]>) {
    document.body.innerHTML = html;
    for (const [id, [left, top, width, height]] of Object.entries(boxes)) placeBox(document.getElementById(id)!, left, top, width, height);
  }

  it("lists interactive elements in document order, then the visible ones after them, grown", () => {
    fixture(
      `<div id="tip" data-pill-visual="true"></div>
       <div id="capsule" data-pill-interactive="true"><span id="chevron" data-pill-interactive="true"></span></div>
       <div id="off" data-pill-interactive="false"></div>
       <div id="other" data-pill-visual="yes"></div>`,
      { tip: [200, 400, 80, 20], capsule: [216, 472, 48, 22], chevron: [264, 473, 24, 20], off: [0, 0, 10, 10], other: [0, 0, 10, 10] },
    );
    expect(collectPillRegions(document.body, viewport)).toEqual({
      regions: [
        { x: 216, y: 472, width: 48, height: 22 },
        { x: 264, y: 473, width: 24, height: 20 },
      ],
      visualRegions: [
        { x: 208, y: 464, width: 64, height: 36 },
        { x: 256, y: 465, width: 40, height: 35 },
        { x: 192, y: 392, width: 96, height: 36 },
      ],
    });
  });

  it("answers nothing when no element is interactive, even with visible ones", () => {
    fixture(`<div id="tip" data-pill-visual="true"></div>`, { tip: [10, 10, 10, 10] });
    expect(collectPillRegions(document.body, viewport)).toBeNull();
  });
});

describe("roundedBoxRows", () => {
  // The rows drawn into a grid of whole pixels, against the box's true outline: a pixel whose
  // centre lies a pixel or more inside the outline is covered, one a pixel or more outside is not.
  function check(box: { left: number; top: number; right: number; bottom: number }, radius: number) {
    const rows = roundedBoxRows(box, { topLeft: radius, topRight: radius, bottomRight: radius, bottomLeft: radius });
    const r = Math.min(radius, (box.right - box.left) / 2, (box.bottom - box.top) / 2);
    // Signed distance of a point from the rounded box's outline (negative inside).
    const distance = (x: number, y: number) => {
      const cx = Math.min(Math.max(x, box.left + r), box.right - r);
      const cy = Math.min(Math.max(y, box.top + r), box.bottom - r);
      return Math.hypot(x - cx, y - cy) - r;
    };
    const covered = (x: number, y: number) => rows.some((row) => x >= row.x && x < row.x + row.width && y >= row.y && y < row.y + row.height);
    const wrong: string[] = [];
    for (let y = box.top - 3; y < box.bottom + 3; y++)
      for (let x = box.left - 3; x < box.right + 3; x++) {
        const d = distance(x + 0.5, y + 0.5);
        if (d <= -1 && !covered(x + 0.5, y + 0.5)) wrong.push(`${x},${y} uncovered`);
        if (d >= 1 && covered(x + 0.5, y + 0.5)) wrong.push(`${x},${y} covered`);
      }
    expect(wrong).toEqual([]);
    return rows;
  }

  it.each([
    ["a collapsed capsule", { left: 216, top: 472, right: 264, bottom: 494 }, 11],
    ["a vertical capsule, its radius far past half its width", { left: 20, top: 200, right: 42, bottom: 248 }, 9999],
    ["a panel with 16 px corners", { left: 60, top: 50, right: 420, bottom: 330 }, 16],
    ["a square box", { left: 10, top: 10, right: 50, bottom: 30 }, 0],
  ])("%s follows its outline", (_name, box, radius) => {
    check(box, radius);
  });

  it("keeps the box's extent, one rectangle for a square box, and nothing for an empty one", () => {
    const rows = check({ left: 216, top: 472, right: 264, bottom: 494 }, 11);
    expect(Math.min(...rows.map((row) => row.y))).toBe(472);
    expect(Math.max(...rows.map((row) => row.y + row.height))).toBe(494);
    expect(Math.min(...rows.map((row) => row.x))).toBe(216);
    expect(Math.max(...rows.map((row) => row.x + row.width))).toBe(264);
    expect(roundedBoxRows({ left: 10, top: 10, right: 50, bottom: 30 }, { topLeft: 0, topRight: 0, bottomRight: 0, bottomLeft: 0 })).toEqual([
      { x: 10, y: 10, width: 40, height: 20 },
    ]);
    expect(roundedBoxRows({ left: 10, top: 10, right: 10, bottom: 30 }, { topLeft: 4, topRight: 4, bottomRight: 4, bottomLeft: 4 })).toEqual([]);
  });
});

describe("collectPaintedRects", () => {
  function fixture(html: string, boxes: Record<string, [number, number, number, number]>) {
    document.body.innerHTML = html;
    for (const [id, [left, top, width, height]] of Object.entries(boxes)) placeBox(document.getElementById(id)!, left, top, width, height);
  }
  const extent = (rects: { x: number; y: number; width: number; height: number }[]) =>
    rects.length === 0
      ? null
      : [Math.min(...rects.map((r) => r.x)), Math.min(...rects.map((r) => r.y)), Math.max(...rects.map((r) => r.x + r.width)), Math.max(...rects.map((r) => r.y + r.height))];

  it("takes what has a background or a border, not clear wrappers, hidden parts or what lies inside a painted box", () => {
    fixture(
      `<div id="capsule">
         <span id="bar" style="background-color: rgba(23, 23, 23, 0.85)"></span>
         <div id="faded" style="opacity: 0"><b id="faded-button" style="background-color: white"></b></div>
         <i id="gone" style="display: none; background-color: white"></i>
         <i id="clear" style="background-color: rgba(0, 0, 0, 0)"></i>
       </div>
       <div id="panel" style="background-color: rgb(255, 255, 255)"><button id="inner" style="background-color: red"></button></div>
       <div id="target" style="border-top-width: 2px; border-top-style: dashed; border-top-color: white"></div>`,
      {
        capsule: [208, 464, 64, 38],
        bar: [219, 477, 42, 12],
        faded: [220, 470, 40, 20],
        "faded-button": [220, 470, 10, 10],
        gone: [0, 0, 10, 10],
        clear: [100, 100, 10, 10],
        panel: [60, 50, 360, 200],
        inner: [70, 60, 20, 20],
        target: [18, 204, 42, 92],
      },
    );
    const rects = collectPaintedRects(document.body);
    const within = (x: number, y: number, w: number, h: number) =>
      rects.filter((r) => r.x >= x && r.y >= y && r.x + r.width <= x + w && r.y + r.height <= y + h);
    expect(extent(within(219, 477, 42, 12))).toEqual([219, 477, 261, 489]);
    expect(extent(within(60, 50, 360, 200))).toEqual([60, 50, 420, 250]);
    expect(extent(within(18, 204, 42, 92))).toEqual([18, 204, 60, 296]);
    // Nothing else: every rectangle belongs to one of the three.
    expect(within(219, 477, 42, 12).length + within(60, 50, 360, 200).length + within(18, 204, 42, 92).length).toBe(rects.length);
  });

  it("follows rounded corners, its radius cut to half the box", () => {
    fixture(`<span id="bar" style="background-color: black; border-top-left-radius: 9999px; border-top-right-radius: 9999px; border-bottom-right-radius: 9999px; border-bottom-left-radius: 50%"></span>`, { bar: [219, 477, 42, 12] });
    const rects = collectPaintedRects(document.body);
    expect(rects.length).toBeGreaterThan(2);
    expect(rects[0].y).toBe(477);
    expect(rects[0].x).toBeGreaterThan(219 + 2);
    expect(extent(rects)).toEqual([219, 477, 261, 489]);
  });
});

describe("pointerInsideCapsule", () => {
  const areas = {
    capsule: { left: 200, top: 470, right: 280, bottom: 494 },
    undo: { left: 150, top: 420, right: 330, bottom: 450 },
    chevron: { left: 280, top: 472, right: 304, bottom: 492 },
    languageWidgetActive: false,
  };
  it.each([
    ["no recorded position", null, areas, false],
    ["on the capsule", { x: 240, y: 480 }, areas, true],
    ["on the capsule's border", { x: 280, y: 494 }, areas, true],
    ["in the undo strip", { x: 160, y: 430 }, areas, true],
    ["on the chevron while the widget is idle", { x: 290, y: 480 }, areas, false],
    ["on the chevron while the widget is active", { x: 290, y: 480 }, { ...areas, languageWidgetActive: true }, true],
    ["in the gap above", { x: 240, y: 460 }, areas, false],
    ["with no undo strip on screen", { x: 160, y: 430 }, { ...areas, undo: null }, false],
  ])("%s", (_name, point, given, expected) => {
    expect(pointerInsideCapsule(point, given)).toBe(expected);
  });
});

describe("isAtDockTarget", () => {
  const monitor = { width: 1920, height: 1080 };
  // Bottom target: 92 x 42, 18 px from the bottom, centred: x 914..1006, y 1020..1062.
  // Left target: 42 x 92, 18 px from the left: x 18..60, y 494..586.
  it.each([
    ["bottom, centre", "bottom-center", 960, 1040, true],
    ["bottom, 27 px beyond the left side", "bottom-center", 887, 1040, true],
    ["bottom, 28 px beyond the left side", "bottom-center", 886, 1040, false],
    ["bottom, 15 px above", "bottom-center", 960, 1005, true],
    ["bottom, 16 px above", "bottom-center", 960, 1004, false],
    ["left, 15 px right of it", "left-center", 75, 540, true],
    ["left, 16 px right of it", "left-center", 76, 540, false],
    ["left, 27 px above", "left-center", 40, 467, true],
    ["left, 28 px above", "left-center", 40, 466, false],
    ["right, on it", "right-center", 1880, 540, true],
    ["a point on the left target under another zone", "bottom-center", 40, 540, false],
    ["an unknown zone", "center", 960, 540, false],
  ])("%s", (_name, zone, x, y, expected) => {
    expect(isAtDockTarget(zone, x, y, monitor)).toBe(expected);
  });
});

describe("readDockPreset", () => {
  it.each([
    [null, "bottom-center"],
    ["", "bottom-center"],
    ["right-center", "right-center"],
    ["tengah", "tengah"],
  ])("stored %j reads as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("skiv_dock_preset", stored);
    expect(readDockPreset()).toBe(expected);
  });
});

describe("afterLayout", () => {
  it("runs once, after two frames, and not at all when cancelled", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    const first = vi.fn();
    afterLayout(first);
    vi.advanceTimersByTime(20);
    expect(first).not.toHaveBeenCalled();
    vi.advanceTimersByTime(20);
    expect(first).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    expect(first).toHaveBeenCalledTimes(1);

    const cancelled = vi.fn();
    afterLayout(cancelled)();
    vi.advanceTimersByTime(1000);
    expect(cancelled).not.toHaveBeenCalled();
  });

  it("falls back to the timer when no frame is drawn", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    vi.stubGlobal("requestAnimationFrame", () => 1);
    vi.stubGlobal("cancelAnimationFrame", () => {});
    const callback = vi.fn();
    afterLayout(callback);
    vi.advanceTimersByTime(249);
    expect(callback).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(callback).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();
  });
});

describe("waveformBar", () => {
  it("spans low to high by the bar's place and the level, clamping the level", () => {
    const middle = waveformBar(5, 1);
    expect(middle.low).toBeCloseTo(0.34);
    expect(middle.high).toBeCloseTo(1);
    expect(waveformBar(5, 7)).toEqual(middle);
    expect(waveformBar(0, -1)).toEqual({ ...waveformBar(0, 0) });
    expect([waveformBar(3, 0).periodMs, waveformBar(4, 0).periodMs, waveformBar(10, 0).delayMs]).toEqual([965, 680, -930]);
  });
});

describe("waveformScale", () => {
  const bar = waveformBar(0, 1);
  const middle = bar.low + (bar.high - bar.low) / 2;
  it.each([
    ["starts at low", 0, bar.low],
    ["is halfway, eased, a quarter period in", 170, middle],
    ["reaches high after half the period", 340, bar.high],
    ["swings back to low after the whole period", 680, bar.low],
    ["rests at high without motion", null, bar.high],
  ])("%s", (_, elapsed, scale) => {
    expect(waveformScale(0, 1, elapsed)).toBeCloseTo(scale, 4);
  });

  it("starts a later bar further into its swing and eases as CSS ease-in-out", () => {
    const third = waveformBar(3, 1);
    expect(waveformScale(3, 1, 0)).toBeCloseTo(third.low + (third.high - third.low) * easeInOut(279 / 482.5), 6);
    expect([easeInOut(0), easeInOut(0.25), easeInOut(1)].map((v) => Number(v.toFixed(3)))).toEqual([0, 0.129, 1]);
  });
});

describe("language cycle", () => {
  const settings = (fields: Partial<Settings>) => ({ ...defaultSettings, ...fields }) as Settings;
  it.each([
    ["auto goes to the first language", { dictationLanguages: ["id", "en"], dictationAutoDetect: true, dictationLanguage: "en" }, "id"],
    ["a language goes to the next", { dictationLanguages: ["id", "en", "fr"], dictationAutoDetect: false, dictationLanguage: "en" }, "fr"],
    ["the last wraps to auto", { dictationLanguages: ["id", "en"], dictationAutoDetect: false, dictationLanguage: "en" }, "auto"],
  ])("%s", (_name, fields, expected) => {
    expect(nextLanguage(settings(fields))).toBe(expected);
  });

  it("saves auto without changing the active language, and keeps the other fields", () => {
    const base = settings({ dictationLanguages: ["id", "en"], dictationAutoDetect: false, dictationLanguage: "en", selectedLanguage: "en", hotkey: "F9" });
    expect(withLanguageChoice(base, "auto")).toMatchObject({ dictationAutoDetect: true, dictationLanguage: "en", selectedLanguage: "auto", hotkey: "F9" });
    expect(withLanguageChoice(base, "id")).toMatchObject({ dictationAutoDetect: false, dictationLanguage: "id", selectedLanguage: "id" });
  });
});
