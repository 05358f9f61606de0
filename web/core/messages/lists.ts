// Lists and mappings that screens index further.
export const listMessages = {
  id: {
    saveStatusLabels: {
      local: "Tersimpan di perangkat ini · Sinkronisasi cloud nonaktif",
      pending: "Tersimpan di perangkat · Menunggu sinkronisasi",
      syncing: "Menyinkronkan…",
      synced: "Tersinkron dengan akunmu",
      error: "Cloud belum tersinkron. Perubahan lokal tetap tersimpan.",
      "storage-error": "Penyimpanan perangkat gagal. Salin teksmu sebelum menutup.",
    },
  },
  en: {
    saveStatusLabels: {
      local: "Saved on this device · Cloud sync off",
      pending: "Saved on this device · Sync pending",
      syncing: "Syncing…",
      synced: "Synced to your account",
      error: "Cloud sync failed. Local changes are saved.",
      "storage-error": "Device save failed. Copy your text before closing.",
    },
  },
} as const;
