import { cloneElement, forwardRef, isValidElement, type ButtonHTMLAttributes, type ReactElement } from "react";
import { mergeClasses } from "./merge-classes";

export const buttonVariants = {
  default: "bg-neutral-950 text-white hover:bg-neutral-800",
  dark: "bg-neutral-950 text-white hover:bg-neutral-800",
  primary: "bg-sky-400 font-bold text-neutral-950 hover:bg-sky-300",
  secondary: "border border-neutral-200 bg-neutral-100 text-neutral-900 hover:bg-neutral-200",
  outline: "border border-neutral-300 bg-white text-neutral-900 hover:border-neutral-500",
  destructive: "bg-red-600 text-white hover:bg-red-700",
  danger: "border border-red-300 bg-red-50 text-red-600 hover:bg-red-100",
  ghost: "bg-transparent text-neutral-800 hover:bg-neutral-100",
  link: "bg-transparent text-neutral-900 underline-offset-4 hover:underline",
  glass: "bg-white/10 text-white backdrop-blur-md hover:bg-white/20",
  amber: "bg-amber-400 font-bold text-neutral-950 hover:bg-amber-300",
} as const;

export const buttonSizes = {
  default: "h-9 px-4 rounded-xl",
  md: "h-9 px-4 rounded-xl",
  xs: "h-7 px-2.5 text-[11px] rounded-lg",
  sm: "h-8 px-3 rounded-lg",
  lg: "h-10 px-5 text-sm rounded-xl",
  icon: "h-9 w-9 rounded-xl",
  iconSm: "h-7 w-7 rounded-lg",
  iconXs: "h-6 w-6 rounded-lg",
} as const;

export type ButtonVariant = keyof typeof buttonVariants;
export type ButtonSize = keyof typeof buttonSizes;

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  asChild?: boolean;
}

export function buttonClasses(variant: ButtonVariant = "default", size: ButtonSize = "default", className?: string) {
  return mergeClasses(
    "inline-flex items-center justify-center gap-2 whitespace-nowrap select-none text-xs font-semibold transition",
    "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-sky-500",
    "active:scale-[0.98] disabled:pointer-events-none disabled:opacity-50",
    buttonVariants[variant] ?? buttonVariants.default,
    buttonSizes[size] ?? buttonSizes.default,
    className,
  );
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button({ variant, size, asChild, className, children, ...rest }, ref) {
  const classes = buttonClasses(variant, size, className);
  if (asChild && isValidElement(children)) {
    const child = children as ReactElement<{ className?: string }>;
    return cloneElement(child, { ...rest, className: mergeClasses(classes, child.props.className) } as Record<string, unknown>);
  }
  return (
    <button ref={ref} className={classes} {...rest}>
      {children}
    </button>
  );
});

export const SkivButton = forwardRef<HTMLButtonElement, ButtonProps>(function SkivButton({ variant = "default", size = "default", ...rest }, ref) {
  return <Button ref={ref} variant={variant} size={size} {...rest} />;
});
