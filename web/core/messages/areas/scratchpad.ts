// Texts of the scratchpad screens, one part for each source table.
export const scratchpadMessages = {
  topic: { id: {}, en: {} },
  generated: {
    id: {
      ui_constants_untitled: "Tanpa Judul",
      ui_constants_just_now: "baru saja",
      ui_constants_yesterday: "kemarin",
    },
    en: {
      ui_constants_untitled: "Untitled",
      ui_constants_just_now: "just now",
      ui_constants_yesterday: "yesterday",
    },
  },
  lists: { id: {}, en: {} },
  toasts: { id: {}, en: {} },
} as const;
