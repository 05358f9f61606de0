// The drawings at the top of the onboarding pages. Each one is drawn only while its page is the
// active one and replays its entrance whenever it becomes active again.
import { useEffect, useRef, useState } from "react";

export type OnboardingScene = "voice" | "microphone" | "shortcut";

export interface OnboardingArtProps {
  scene: OnboardingScene;
  active: boolean;
  caption?: string;
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/**
 * How long the drawings' loops play after a page comes in. Each frame of a loop repaints the
 * page on the CPU (about a fifth of a core here), so a page left open rests instead of
 * animating for hours.
 */
export const LOOP_PLAY_SECONDS = 4;

/** Whole cycles of a loop of `seconds` that fit the play time; at least one. */
export function loopCycles(seconds: number): number {
  return Math.max(1, Math.round(LOOP_PLAY_SECONDS / seconds));
}

/**
 * A looping attribute animation, left out under reduced motion. Its values end on the element's
 * own attribute, which is what the drawing shows once the loop has played.
 */
function Loop({ on, attributeName, values, seconds, begin = 0 }: { on: boolean; attributeName: string; values: string; seconds: number; begin?: number }) {
  return on ? <animate attributeName={attributeName} values={values} dur={`${seconds}s`} begin={`${begin}s`} repeatCount={loopCycles(seconds)} /> : null;
}

function VoiceScene({ motion }: { motion: boolean }) {
  const bars = [10, 18, 26, 16, 22, 12];
  return (
    <svg viewBox="0 0 240 140" className="h-full w-full" aria-hidden="true" focusable="false">
      <rect x="120" y="14" width="96" height="112" rx="12" fill="#ffffff" stroke="#e5e5e5" strokeWidth="2" />
      {[64, 52, 60, 40, 28].map((width, i) => (
        <rect key={i} x="134" y={34 + i * 16} width={width} height="6" rx="3" fill="#d4d4d4">
          <Loop on={motion} attributeName="width" values={`0;${width};${width}`} seconds={3} begin={i * 0.3} />
        </rect>
      ))}
      <rect x="18" y="40" width="86" height="58" rx="20" fill="#0a0a0a" />
      <path d="M40 98 l-6 16 20-16z" fill="#0a0a0a" />
      {bars.map((h, i) => (
        <rect key={i} x={36 + i * 9} y={69 - h / 2} width="5" height={h} rx="2.5" fill="#38bdf8">
          <Loop on={motion} attributeName="height" values={`${h};${h * 0.4};${h}`} seconds={0.9} begin={i * 0.12} />
          <Loop on={motion} attributeName="y" values={`${69 - h / 2};${69 - h * 0.2};${69 - h / 2}`} seconds={0.9} begin={i * 0.12} />
        </rect>
      ))}
    </svg>
  );
}

function MicrophoneScene({ motion }: { motion: boolean }) {
  return (
    <svg viewBox="0 0 240 140" className="h-full w-full" aria-hidden="true" focusable="false">
      {[34, 50].map((r, i) => {
        const rest = 0.5 - i * 0.2;
        return (
          <circle key={r} cx="120" cy="62" r={r} fill="none" stroke="#38bdf8" strokeWidth="3" opacity={rest}>
            <Loop on={motion} attributeName="opacity" values={`${rest};0.6;0;${rest}`} seconds={1.8} begin={i * 0.6} />
          </circle>
        );
      })}
      <rect x="104" y="26" width="32" height="60" rx="16" fill="#0a0a0a" />
      <path d="M92 66 a28 28 0 0 0 56 0" fill="none" stroke="#0a0a0a" strokeWidth="5" strokeLinecap="round" />
      <path d="M120 94 v18 M104 114 h32" stroke="#0a0a0a" strokeWidth="5" strokeLinecap="round" />
    </svg>
  );
}

function ShortcutScene({ motion }: { motion: boolean }) {
  const key = (x: number, begin: number, mic: boolean) => (
    <g>
      <rect x={x} y="40" width="64" height="60" rx="12" fill="#ffffff" stroke="#0a0a0a" strokeWidth="3">
        <Loop on={motion} attributeName="y" values="40;46;40;40" seconds={1.6} begin={begin} />
      </rect>
      {mic ? (
        <g>
          <rect x={x + 26} y="56" width="12" height="20" rx="6" fill="#0a0a0a" />
          <path d={`M${x + 21} 72 a11 11 0 0 0 22 0`} fill="none" stroke="#0a0a0a" strokeWidth="3" />
        </g>
      ) : (
        <rect x={x + 18} y="66" width="28" height="6" rx="3" fill="#0a0a0a" />
      )}
    </g>
  );
  return (
    <svg viewBox="0 0 240 140" className="h-full w-full" aria-hidden="true" focusable="false">
      {key(44, 0, false)}
      <path d="M116 70 h8" stroke="#a3a3a3" strokeWidth="4" strokeLinecap="round" />
      {key(132, 0.4, true)}
    </svg>
  );
}

export function OnboardingArt({ scene, active, caption }: OnboardingArtProps) {
  const figure = useRef<HTMLElement>(null);
  const [motion] = useState(() => !prefersReducedMotion());

  useEffect(() => {
    const node = figure.current;
    if (!active || !motion || !node || typeof node.animate !== "function") return undefined;
    const entrance = node.animate(
      [
        { opacity: 0, transform: "translateY(12px)", filter: "blur(4px)" },
        { opacity: 1, transform: "translateY(0)", filter: "blur(0)" },
      ],
      { duration: 500, easing: "cubic-bezier(0.2, 0.8, 0.2, 1)" },
    );
    return () => entrance.cancel();
  }, [active, scene, motion]);

  // The drawings' loops run on the page's own clock even where nobody sees them (a hidden
  // window, a window behind others), so they rest while the page is hidden.
  useEffect(() => {
    const node = figure.current;
    if (!active || !motion || !node) return undefined;
    const follow = () => {
      const svg = node.querySelector("svg");
      if (!svg || typeof svg.pauseAnimations !== "function") return;
      if (document.hidden) svg.pauseAnimations();
      else svg.unpauseAnimations();
    };
    follow();
    document.addEventListener("visibilitychange", follow);
    return () => document.removeEventListener("visibilitychange", follow);
  }, [active, scene, motion]);

  return (
    <figure ref={figure} data-scene={scene} className="mx-auto h-[120px] w-[206px]" aria-hidden="true" data-caption={caption}>
      {active && (scene === "voice" ? <VoiceScene motion={motion} /> : scene === "microphone" ? <MicrophoneScene motion={motion} /> : <ShortcutScene motion={motion} />)}
    </figure>
  );
}
