// Topic keys: the older, short keys (a topic word and a name).
export const topicMessages = {
  id: {
    dict_modal_cancel: "Batal",
    copy: "Salin",
    delete: "Hapus",
    nav_settings: "Pengaturan",
    nav_snippets: "Cuplikan",
    nav_scratchpad: "Catatan Cepat",
    scratchpad_words: "kata",
    shortcutRegistrationError: "Shortcut {shortcut} tidak dapat didaftarkan: {reason}",
  },
  en: {
    dict_modal_cancel: "Cancel",
    copy: "Copy",
    delete: "Delete",
    nav_settings: "Settings",
    nav_snippets: "Snippets",
    nav_scratchpad: "Scratchpad",
    scratchpad_words: "words",
    shortcutRegistrationError: "Could not register shortcut {shortcut}: {reason}",
  },
} as const;
