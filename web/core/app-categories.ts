// The categories a dictation's target application can have (history rows carry one).
export const appCategoryValues = ["personal", "work", "email", "ai", "code", "notes", "browser", "other"] as const;
export type AppCategory = (typeof appCategoryValues)[number];

export function isAppCategory(value: unknown): value is AppCategory {
  return typeof value === "string" && (appCategoryValues as readonly string[]).includes(value);
}
