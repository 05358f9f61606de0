// Texts about the device's own storage (the profile folder), one part for each source table.
export const storageMessages = {
  topic: {
    id: {
      storageFull: "Disk penuh: teks terbarumu belum tersimpan di perangkat. Kosongkan ruang disk (folder data: {folder}), lalu lanjutkan mengetik; salin teksmu sebelum menutup.",
      storageReadOnly: "Folder data aplikasi tidak dapat ditulis: perubahan belum tersimpan di perangkat. Periksa folder {folder} (izin tulis, disk terpasang), lalu mulai ulang aplikasi; salin teksmu sebelum menutup.",
      storageUnavailable: "Folder data aplikasi tidak dapat dipakai: perubahan belum tersimpan di perangkat. Periksa folder {folder}, lalu mulai ulang aplikasi; salin teksmu sebelum menutup.",
      storageStartTitle: "Penyimpanan perangkat tidak dapat dipakai",
      storageStartBody: "Zelvon AI tidak dapat membaca atau menulis folder datanya ({folder}), jadi akun dan catatanmu tidak dapat dimuat. Kamu tidak keluar dari akun. Periksa folder itu (izin tulis, ruang disk, disk terpasang), lalu mulai ulang aplikasi.",
      storageRestart: "Mulai ulang aplikasi",
      storageSetAside: "File penyimpanan lokal rusak, jadi disisihkan (tidak dihapus) sebagai {file}. Yang sudah tersinkron kembali setelah kamu masuk; yang belum tersinkron ada di file itu.",
      storageSetAsideDismiss: "Mengerti",
    },
    en: {
      storageFull: "The disk is full: your latest text is not saved on this device. Free some disk space (data folder: {folder}), then keep typing; copy your text before closing.",
      storageReadOnly: "The app's data folder cannot be written: changes are not saved on this device. Check the folder {folder} (write permission, mounted disk), then restart the app; copy your text before closing.",
      storageUnavailable: "The app's data folder cannot be used: changes are not saved on this device. Check the folder {folder}, then restart the app; copy your text before closing.",
      storageStartTitle: "Device storage cannot be used",
      storageStartBody: "Zelvon AI cannot read or write its data folder ({folder}), so your account and notes cannot be loaded. You are not signed out. Check that folder (write permission, disk space, mounted disk), then restart the app.",
      storageRestart: "Restart the app",
      storageSetAside: "The local storage file was damaged, so it was set aside (not deleted) as {file}. What was synced comes back when you sign in; what was not is in that file.",
      storageSetAsideDismiss: "Got it",
    },
  },
  generated: { id: {}, en: {} },
  lists: { id: {}, en: {} },
  toasts: { id: {}, en: {} },
} as const;
