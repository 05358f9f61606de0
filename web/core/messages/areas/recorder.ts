// Texts of the recorder screens, one part for each source table.
export const recorderMessages = {
  topic: {
    id: {
      serverHttpError: "Server mengembalikan HTTP {status}.",
    },
    en: {
      serverHttpError: "Server returned HTTP {status}.",
    },
  },
  generated: {
    id: {
      ui_apiclient_login_session_expired_please_sign_in_again: "Sesi login sudah berakhir. Silakan masuk kembali.",
      ui_retrydictation_recording_recovery: "Pemulihan rekaman",
      ui_retrydictation_recording_held_temporarily_in_memory_retry_saves:
        "Rekaman disimpan sementara di memori. Coba ulang menyimpan hasil ke riwayat untuk disalin.",
      ui_retrydictation_available_for: "Tersedia selama",
      ui_retrydictation_min_cleared_on_sign_out_or_closing: "menit; dihapus saat keluar akun atau menutup aplikasi.",
      ui_retrydictation_retry_in: "Coba dalam",
      ui_retrydictation_retry_recording: "Coba ulang rekaman",
      ui_retrydictation_discard_recording: "Buang rekaman",
    },
    en: {
      ui_apiclient_login_session_expired_please_sign_in_again: "Login session expired. Please sign in again.",
      ui_retrydictation_recording_recovery: "Recording recovery",
      ui_retrydictation_recording_held_temporarily_in_memory_retry_saves:
        "Recording held temporarily in memory. Retry saves the result to history for copying.",
      ui_retrydictation_available_for: "Available for",
      ui_retrydictation_min_cleared_on_sign_out_or_closing: "min; cleared on sign-out or closing the app.",
      ui_retrydictation_retry_in: "Retry in",
      ui_retrydictation_retry_recording: "Retry recording",
      ui_retrydictation_discard_recording: "Discard recording",
    },
  },
  lists: { id: {}, en: {} },
  toasts: { id: {}, en: {} },
} as const;
