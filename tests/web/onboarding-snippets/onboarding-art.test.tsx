import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { OnboardingArt } from "../../../web/dashboard/onboarding-art";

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
});
