// Texts of the pill screens, one part for each source table.
export const pillMessages = {
  topic: { id: {}, en: {} },
  generated: { id: {}, en: {} },
  lists: { id: {}, en: {} },
  toasts: { id: {}, en: {} },
} as const;
