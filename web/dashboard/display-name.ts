// How the dashboard names the signed-in user.
import type { Settings } from "../core/settings";

type NameField = "userName" | "firstName" | "email";

const emailPart = (email: unknown) => (typeof email === "string" ? email.split("@")[0] : "");

/** The first non-empty of the given fields (an e-mail counts by its part before the "@"), else `fallback`. */
export function displayName(settings: Settings, order: readonly NameField[], fallback: string): string {
  for (const field of order) {
    const value = field === "email" ? emailPart(settings.email) : settings[field];
    if (typeof value === "string" && value !== "") return value;
  }
  return fallback;
}
