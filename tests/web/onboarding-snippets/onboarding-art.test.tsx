import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LOOP_PLAY_SECONDS, OnboardingArt, type OnboardingScene } from "../../../web/dashboard/onboarding-art";

// jsdom draws no SVG animations; the page's calls to pause and resume them are what counts.
const proto = SVGSVGElement.prototype as unknown as { pauseAnimations?: () => void; unpauseAnimations?: () => void };

function setHidden(hidden: boolean) {
  Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
  document.dispatchEvent(new Event("visibilitychange"));
}

afterEach(() => {
  delete proto.pauseAnimations;
  delete proto.unpauseAnimations;
  Object.defineProperty(document, "hidden", { configurable: true, get: () => false });
});

describe("onboarding drawings", () => {
  it("rest while the page is hidden and move again once it is seen", () => {
    const calls: string[] = [];
    proto.pauseAnimations = vi.fn(() => calls.push("pause"));
    proto.unpauseAnimations = vi.fn(() => calls.push("resume"));
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    const view = render(<OnboardingArt scene="voice" active />);
    expect(calls).toEqual(["pause"]);
    act(() => setHidden(false));
    act(() => setHidden(true));
    expect(calls).toEqual(["pause", "resume", "pause"]);
    view.unmount();
    act(() => setHidden(false));
    expect(calls).toEqual(["pause", "resume", "pause"]);
  });

  it("an inactive page draws nothing to pause", () => {
    proto.pauseAnimations = vi.fn();
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    const { container } = render(<OnboardingArt scene="microphone" active={false} />);
    expect(container.querySelector("svg")).toBeNull();
    expect(proto.pauseAnimations).not.toHaveBeenCalled();
  });

  it.each<OnboardingScene>(["voice", "microphone", "shortcut"])("the %s drawing's loops play a few seconds and rest as drawn", (scene) => {
    const { container } = render(<OnboardingArt scene={scene} active />);
    const loops = [...container.querySelectorAll("animate")];
    expect(loops.length).toBeGreaterThan(0);
    for (const loop of loops) {
      const cycles = Number(loop.getAttribute("repeatCount"));
      expect(Number.isInteger(cycles) && cycles >= 1).toBe(true);
      const ends = parseFloat(loop.getAttribute("begin") ?? "0") + cycles * parseFloat(loop.getAttribute("dur") ?? "");
      expect(ends).toBeLessThanOrEqual(LOOP_PLAY_SECONDS + 1.5);
      // Once played, the drawing shows the element's own value: no jump when the loop ends.
      const name = loop.getAttribute("attributeName") ?? "";
      const values = (loop.getAttribute("values") ?? "").split(";");
      expect(Number(values[values.length - 1])).toBeCloseTo(Number(loop.parentElement?.getAttribute(name)));
    }
  });
});
