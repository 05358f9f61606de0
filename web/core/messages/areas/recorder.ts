// Texts of the recorder screens, one part for each source table.
export const recorderMessages = {
  topic: { id: {}, en: {} },
  generated: { id: {}, en: {} },
  lists: { id: {}, en: {} },
  toasts: { id: {}, en: {} },
} as const;
