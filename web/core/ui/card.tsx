import { forwardRef, type HTMLAttributes } from "react";
import { mergeClasses } from "./merge-classes";

export const cardVariants = {
  default: "border border-neutral-200 bg-white shadow-sm",
  glass: "border border-white/10 bg-neutral-950/95 text-neutral-100 shadow-2xl backdrop-blur-2xl",
  subtle: "border border-neutral-200 bg-neutral-50",
  floating: "border border-white/20 bg-neutral-950/95 text-neutral-100 shadow-2xl outline outline-1 outline-black/40 backdrop-blur-2xl",
} as const;

export interface SkivCardProps extends HTMLAttributes<HTMLDivElement> {
  variant?: keyof typeof cardVariants;
}

export const SkivCard = forwardRef<HTMLDivElement, SkivCardProps>(function SkivCard({ variant = "default", className, ...rest }, ref) {
  return <div ref={ref} className={mergeClasses("rounded-2xl", cardVariants[variant] ?? cardVariants.default, className)} {...rest} />;
});
