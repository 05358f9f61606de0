// Texts of the dictation screens, one part for each source table.
export const dictationMessages = {
  topic: { id: {}, en: {} },
  generated: {
    id: {
      ui_app_microphone_permission_denied_allow_microphone_access_for: "Izin mikrofon ditolak. Izinkan mikrofon untuk Zelvon di Windows Settings.",
      ui_app_microphone_not_found_connect_an_audio_input: "Mikrofon tidak ditemukan. Sambungkan perangkat lalu coba lagi.",
      ui_app_microphone_disconnected_while_recording: "Mikrofon terputus saat merekam.",
      ui_app_could_not_read_vocabulary_or_snippets_from: "Kosakata atau cuplikan gagal dibaca dari perangkat.",
      ui_app_retry_or_discard_the_pending_recording_before: "Coba ulang atau buang rekaman tertunda sebelum membuat rekaman baru.",
      ui_app_sign_in_to_your_zelvon_account_before: "Masuk ke akun Zelvon sebelum mulai mendikte.",
      ui_app_dictation_saved_in_history_but_copying_failed: "Dikte tersimpan di riwayat, tetapi gagal disalin. Salin kembali dari riwayat.",
      ui_app_recovery_expired_please_record_again: "Waktu pemulihan habis. Silakan rekam ulang.",
      ui_app_dictation_processing_failed_please_try_again: "Dikte gagal diproses. Silakan coba lagi.",
      ui_app_window_could_not_be_shown: "Sebagian isi jendela ini gagal ditampilkan.",
      ui_app_window_show_again: "Tampilkan lagi",
    },
    en: {
      ui_app_microphone_permission_denied_allow_microphone_access_for: "Microphone permission denied. Allow microphone access for Zelvon in Windows Settings.",
      ui_app_microphone_not_found_connect_an_audio_input: "Microphone not found. Connect an audio input device and try again.",
      ui_app_microphone_disconnected_while_recording: "Microphone disconnected while recording.",
      ui_app_could_not_read_vocabulary_or_snippets_from: "Could not read vocabulary or snippets from this device.",
      ui_app_retry_or_discard_the_pending_recording_before: "Retry or discard the pending recording before starting a new one.",
      ui_app_sign_in_to_your_zelvon_account_before: "Sign in to your Zelvon account before dictating.",
      ui_app_dictation_saved_in_history_but_copying_failed: "Dictation saved in history, but copying failed. Copy it again from history.",
      ui_app_recovery_expired_please_record_again: "Recovery expired. Please record again.",
      ui_app_dictation_processing_failed_please_try_again: "Dictation processing failed. Please try again.",
      ui_app_window_could_not_be_shown: "Part of this window could not be shown.",
      ui_app_window_show_again: "Show again",
    },
  },
  lists: { id: {}, en: {} },
  toasts: { id: {}, en: {} },
} as const;
