import type { MouseEventHandler } from "react";
import { mergeClasses } from "./merge-classes";

type Ink = { first: number; second: number };
const inks = { default: { first: 0.35, second: 0.65 }, light: { first: 0.25, second: 0.55 }, darkTile: { first: 0.3, second: 0.6 } } satisfies Record<string, Ink>;

/** Three rising bars and a chevron pointing left, drawn in the current colour. */
function Mark({ ink, x = 0 }: { ink: Ink; x?: number }) {
  return (
    <g transform={`translate(${x} 0)`} fill="none" stroke="currentColor" strokeLinecap="round" strokeLinejoin="round">
      <path d="M4 25v12" strokeWidth={5.2} strokeOpacity={ink.first} />
      <path d="M13 13v24" strokeWidth={5.2} strokeOpacity={ink.second} />
      <path d="M22 1v36" strokeWidth={5.2} />
      <path className="zelvon-chevron" d="M40 9l-10 10 10 10" strokeWidth={5.2} />
    </g>
  );
}

export interface BrandLogoProps {
  mode?: "mark" | "landscape";
  size?: number;
  width?: number;
  height?: number;
  withBadge?: boolean;
  badgeTheme?: "dark" | "light";
  showBadge?: boolean;
  className?: string;
}

export function BrandLogo({ mode = "mark", size, width, height, withBadge = false, badgeTheme, showBadge, className }: BrandLogoProps) {
  if (mode === "landscape") {
    return <BrandWordmark height={height ?? size ?? 26} width={width} theme={badgeTheme} showBadge={showBadge} withContainer={withBadge} className={className} />;
  }
  const side = size ?? 20;
  if (withBadge) {
    const dark = badgeTheme === "dark";
    return (
      <svg role="img" aria-label="Zelvon AI" data-brand-logo="true" viewBox="0 0 64 64" width={width ?? side} height={height ?? side} className={className}>
        <rect x="0.5" y="0.5" width="63" height="63" rx="16" fill={dark ? "#0b0b0f" : "#f7f7f5"} stroke={dark ? "rgba(255,255,255,0.12)" : "#e5e5e5"} />
        <g transform="translate(10 12)" color={dark ? "#fafafa" : "#0b0b0f"}>
          <Mark ink={dark ? inks.darkTile : inks.light} />
        </g>
      </svg>
    );
  }
  const h = height ?? side;
  return (
    <svg role="img" aria-label="Zelvon AI" data-brand-logo="true" viewBox="0 0 44 39" width={width ?? Math.round((h * 44) / 39)} height={h} className={className}>
      <Mark ink={inks.default} />
    </svg>
  );
}

export interface BrandWordmarkProps {
  height?: number;
  width?: number;
  theme?: "dark" | "light";
  showBadge?: boolean;
  withContainer?: boolean;
  className?: string;
  onClick?: MouseEventHandler<SVGSVGElement>;
}

export function BrandWordmark({ height = 28, width, theme, showBadge = false, withContainer = false, className, onClick }: BrandWordmarkProps) {
  const w = width ?? Math.round(height * (showBadge ? 5.5 : 4.72));
  const color = theme === "dark" ? "#f5f5f4" : theme === "light" ? "#0b0b0f" : "currentColor";
  const viewWidth = showBadge ? 220 : 189;
  return (
    <svg role="img" aria-label="Zelvon AI" data-brand-logo="true" viewBox={`0 0 ${viewWidth} 40`} width={w} height={height} className={mergeClasses(className)} color={color} onClick={onClick}>
      {withContainer && <rect width={viewWidth} height="40" rx="14" fill={theme === "dark" ? "#0b0b0f" : "#f7f7f5"} />}
      <Mark ink={theme === "light" ? inks.light : inks.default} x={4} />
      <text x="52" y="29" fill="currentColor" fontFamily="Inter, sans-serif" fontWeight="700" fontSize="26" letterSpacing="-0.5">
        Zelvon
      </text>
      {showBadge && (
        <g>
          <rect x="150" y="9" width="36" height="22" rx="11" fill="none" stroke="currentColor" strokeOpacity="0.35" />
          <text x="168" y="25" textAnchor="middle" fill="currentColor" fontFamily="'JetBrains Mono', monospace" fontWeight="700" fontSize="13">
            AI
          </text>
        </g>
      )}
    </svg>
  );
}
