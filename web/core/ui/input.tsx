import { forwardRef, type InputHTMLAttributes, type TextareaHTMLAttributes } from "react";
import { mergeClasses } from "./merge-classes";

const fieldLook = {
  default: "border border-neutral-200 bg-white text-neutral-900 placeholder:text-neutral-400 focus:border-neutral-900",
  dark: "border border-white/10 bg-neutral-900 text-neutral-100 placeholder:text-neutral-500 focus:border-sky-400",
} as const;

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  variant?: keyof typeof fieldLook;
}

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input({ type = "text", variant = "default", className, ...rest }, ref) {
  return (
    <input
      ref={ref}
      type={type}
      className={mergeClasses(
        "h-9 w-full rounded-xl px-3 text-sm outline-none transition disabled:cursor-not-allowed disabled:opacity-50",
        fieldLook[variant] ?? fieldLook.default,
        className,
      )}
      {...rest}
    />
  );
});

export const Textarea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function Textarea({ className, ...rest }, ref) {
  return (
    <textarea
      ref={ref}
      className={mergeClasses(
        "min-h-20 w-full resize-none rounded-xl px-3 py-2 text-sm outline-none transition disabled:cursor-not-allowed disabled:opacity-50",
        fieldLook.default,
        className,
      )}
      {...rest}
    />
  );
});
