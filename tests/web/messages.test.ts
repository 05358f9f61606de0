import { describe, expect, it } from "vitest";
import { formatMessage, messagesForFlag, messagesForLanguage, repeatedKeys, sourceTables } from "../../web/core/messages";

const placeholders = (value: unknown): string[] => {
  const texts = typeof value === "string" ? [value] : Array.isArray(value) ? value : value && typeof value === "object" ? Object.values(value) : [];
  return texts.flatMap((text) => [...String(text).matchAll(/\{(\w+)\}/g)].map((m) => m[1])).sort();
};

describe("message tables", () => {
  it("has every key in both languages, with the same shape and placeholders", () => {
    const id = messagesForLanguage("id");
    const en = messagesForLanguage("en");
    expect(Object.keys(en).sort()).toEqual(Object.keys(id).sort());
    for (const key of Object.keys(id)) {
      const a = id[key];
      const b = en[key];
      expect(typeof b, key).toBe(typeof a);
      expect(Array.isArray(b), key).toBe(Array.isArray(a));
      if (a && typeof a === "object" && !Array.isArray(a)) expect(Object.keys(b as object).sort(), key).toEqual(Object.keys(a).sort());
      if (Array.isArray(a)) expect((b as readonly string[]).length, key).toBe(a.length);
      expect(placeholders(b), key).toEqual(placeholders(a));
    }
  });

  it("defines no key in two source tables", () => {
    const seen = new Map<string, number>();
    sourceTables.forEach((table, index) => {
      for (const key of Object.keys(table.id)) {
        expect(seen.has(key), `${key} in tables ${seen.get(key)} and ${index}`).toBe(false);
        seen.set(key, index);
      }
      expect(Object.keys(table.en).sort()).toEqual(Object.keys(table.id).sort());
    });
    expect(repeatedKeys).toEqual([]);
  });

  it.each([
    ["en", "Close"],
    ["id", "Tutup"],
    ["EN", "Tutup"],
    ["de", "Tutup"],
    [undefined, "Tutup"],
  ])("messagesForLanguage(%s) picks the right table", (language, close) => {
    expect(messagesForLanguage(language).ui_authmodal_close).toBe(close);
  });

  it("messagesForFlag picks English only for true", () => {
    expect(messagesForFlag(true).numberLocale).toBe("en-US");
    expect(messagesForFlag(false).numberLocale).toBe("id-ID");
  });
});

describe("shared texts", () => {
  const id = messagesForLanguage("id");
  const en = messagesForLanguage("en");

  it.each([
    ["dict_modal_cancel", "Batal", "Cancel"],
    ["ui_authmodal_close", "Tutup", "Close"],
    ["delete", "Hapus", "Delete"],
    ["ui_floatingpill_retry", "Coba lagi", "Retry"],
    ["ui_floatingpill_copy_text", "Salin teks", "Copy text"],
    ["ui_floatingpill_copied", "Disalin!", "Copied!"],
    ["ui_onboardingflow_copied", "Tersalin", "Copied"],
    ["ui_floatingpill_clear_history_2", "Hapus riwayat", "Clear history"],
    ["ui_authscreen_minimize", "Minimalkan", "Minimize"],
    ["nav_settings", "Pengaturan", "Settings"],
    ["nav_snippets", "Cuplikan", "Snippets"],
    ["nav_scratchpad", "Catatan Cepat", "Scratchpad"],
    ["scratchpad_words", "kata", "words"],
    ["ui_dictationfeedview_days", "hari", "days"],
    ["ui_dictationfeedview_close_search", "Tutup pencarian", "Close search"],
    ["ui_dictationfeedview_read_text_aloud", "Bacakan teks", "Read text aloud"],
    ["ui_dictationfeedview_stop_playback", "Hentikan audio", "Stop playback"],
    ["ui_dictationfeedview_could_not_play_audio", "Audio tidak dapat diputar.", "Could not play audio."],
    ["ui_dictationlanguagesdialog_auto_detect", "Deteksi otomatis", "Auto-detect"],
    ["ui_dictationlanguagesdialog_dictation_languages", "Bahasa diktasi", "Dictation languages"],
    ["ui_dictationlanguagesdialog_saving", "Menyimpan…", "Saving…"],
    ["ui_onboardingflow_processing", "Memproses…", "Processing…"],
    ["ui_onboardingflow_microphone", "Mikrofon", "Microphone"],
    ["ui_onboardingflow_system_default", "Default sistem", "System default"],
    ["ui_onboardingflow_capture_shortcut", "Rekam pintasan", "Capture shortcut"],
    ["ui_onboardingflow_save_shortcut", "Simpan pintasan", "Save shortcut"],
    ["ui_onboardingflow_waiting_for_keys", "Menunggu tombol…", "Waiting for keys…"],
    ["numberLocale", "id-ID", "en-US"],
    ["copy", "Salin", "Copy"],
    ["ui_app_loading_zelvon", "Memuat Zelvon", "Loading Zelvon"],
    ["ui_app_history_cloud_sync_pending", "Riwayat dikte belum tersinkron ke cloud. Periksa koneksi; aplikasi akan mencoba lagi.", "Dictation history has not synced to the cloud yet. Check your connection; the app will retry."],
    ["ui_shortcut_invalid_shortcut_format", "Format pintasan tidak valid.", "Invalid shortcut format."],
    ["ui_shortcut_use_a_function_key_at_least_two", "Gunakan tombol fungsi, minimal dua modifier, atau modifier dengan satu tombol utama.", "Use a function key, at least two modifiers, or a modifier with one primary key."],
    ["ui_shortcut_this_system_combination_cannot_be_used", "Kombinasi sistem ini tidak dapat digunakan.", "This system combination cannot be used."],
    ["shortcutRegistrationError", "Shortcut {shortcut} tidak dapat didaftarkan: {reason}", "Could not register shortcut {shortcut}: {reason}"],
    ["minutesAgo", "{count} menit lalu", "{count}m ago"],
    ["hoursAgo", "{count} jam lalu", "{count}h ago"],
    ["daysAgo", "{count} hari lalu", "{count}d ago"],
  ])("%s reads %j / %j", (key, indonesian, english) => {
    expect([id[key], en[key]]).toEqual([indonesian, english]);
  });

  it.each([
    ["textCopied", "Teks tersalin", "Text copied"],
    ["copyFailed", "Teks tidak dapat disalin. Coba lagi.", "Could not copy text. Try again."],
    ["audioFailed", "Audio tidak dapat diputar. Coba lagi.", "Could not play audio. Try again."],
    ["historyDeleted", "Riwayat dikte dihapus", "Dictation deleted"],
    ["historyDeleteFailed", "Riwayat dikte tidak dapat dihapus", "Could not delete dictation"],
    ["historyCleared", "Riwayat dikte dihapus", "Dictation history cleared"],
    ["snippetAdded", "Cuplikan disimpan di perangkat", "Snippet saved on this device"],
    ["snippetUpdated", "Cuplikan diperbarui di perangkat", "Snippet updated on this device"],
    ["snippetDeleted", "Cuplikan dihapus dari perangkat", "Snippet deleted from this device"],
    ["snippetSaveFailed", "Cuplikan tidak dapat disimpan di perangkat", "Could not save snippet on this device"],
    ["snippetDeleteFailed", "Cuplikan tidak dapat dihapus dari perangkat", "Could not delete snippet from this device"],
    ["noteDeleted", "Catatan dihapus dari perangkat", "Note deleted from this device"],
    ["noteSaveFailed", "Catatan tidak dapat dibuat di perangkat", "Could not create note on this device"],
    ["noteDeleteFailed", "Catatan tidak dapat dihapus dari perangkat", "Could not delete note from this device"],
    ["preferenceSaved", "Pengaturan disimpan", "Settings saved"],
    ["saveFailed", "Perubahan tidak dapat disimpan. Coba lagi.", "Could not save changes. Try again."],
    ["termSaved", "Istilah disimpan di perangkat", "Term saved on this device"],
    ["termDeleted", "Istilah dihapus dari perangkat", "Term deleted from this device"],
    ["termSaveFailed", "Istilah tidak dapat disimpan di perangkat", "Could not save term on this device"],
    ["termDeleteFailed", "Istilah tidak dapat dihapus dari perangkat", "Could not delete term from this device"],
    ["languageSaved", "Bahasa dikte disimpan", "Dictation languages saved"],
    ["profileSaved", "Profil disimpan", "Profile saved"],
    ["avatarSaved", "Foto profil disimpan", "Profile photo saved"],
    ["cloudAudioDeleted", "Semua audio cloud dihapus", "All cloud audio deleted"],
    ["cloudHistoryDeleted", "Riwayat cloud dihapus", "Cloud history deleted"],
    ["noteTransformed", "Perubahan AI diterapkan ke catatan", "AI changes applied to note"],
  ])("actionToast.%s reads %j / %j", (name, indonesian, english) => {
    expect([id.actionToast[name as keyof typeof id.actionToast], en.actionToast[name as keyof typeof en.actionToast]]).toEqual([indonesian, english]);
  });
});

describe("formatMessage", () => {
  const template = messagesForLanguage("id").minutesAgo;
  it.each([
    [template, { count: 5 }, "5 menit lalu"],
    [template, {}, "{count} menit lalu"],
    [template, { count: "{count}" }, "{count} menit lalu"],
    ["{a}{b} {a}", { a: 1, b: "x" }, "1x 1"],
    ["{not-a-name} {n}", { "not-a-name": 1, n: 1234.5 }, "{not-a-name} 1234.5"],
    ["{count} and {missing}", { count: 0 }, "0 and {missing}"],
  ])("fills %s", (text, values, expected) => {
    expect(formatMessage(text, values)).toBe(expected);
  });
});
