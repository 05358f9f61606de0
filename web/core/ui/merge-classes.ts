import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Joins the truthy class names; of two utilities that set one property, the later wins. */
export function mergeClasses(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
