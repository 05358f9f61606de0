// Texts of the auth-general screens, one part for each source table.
export const authGeneralMessages = {
  topic: { id: {}, en: {} },
  generated: { id: {}, en: {} },
  lists: { id: {}, en: {} },
  toasts: { id: {}, en: {} },
} as const;
