// Texts of the system-account-privacy screens, one part for each source table.
export const systemAccountPrivacyMessages = {
  topic: { id: {}, en: {} },
  generated: { id: {}, en: {} },
  lists: { id: {}, en: {} },
  toasts: { id: {}, en: {} },
} as const;
