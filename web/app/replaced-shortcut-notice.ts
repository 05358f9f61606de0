// The one notice that a stored shortcut was replaced by the default on loading (see
// SettingsStore.load). The dashboard page tells it; whichever window loaded the record first
// left the old text for it.
import { useEffect } from "react";
import { toast } from "sonner";
import { formatMessage, messagesForLanguage } from "../core/messages";
import { SettingsStore, replacedShortcutKey } from "../core/settings";
import { defaultShortcut, formatShortcut } from "../core/shortcut";

export function replacedShortcutText(replaced: string, language: unknown): string {
  return formatMessage(String(messagesForLanguage(language).ui_app_your_saved_shortcut_shortcut_can_no_longer), {
    shortcut: formatShortcut(replaced),
    default: formatShortcut(defaultShortcut),
  });
}

/** While `active` (the page hosts toasts and the user's settings are loaded), tells the notice once. */
export function useReplacedShortcutNotice(active: boolean, userId: string | null, language: unknown): void {
  useEffect(() => {
    if (!active || userId === null) return;
    const tell = () => {
      const replaced = SettingsStore.takeReplacedShortcut(userId);
      // Kept until closed: the dashboard may be hidden behind the pill when it arrives.
      if (replaced !== null) toast.warning(replacedShortcutText(replaced, language), { duration: Infinity });
    };
    tell();
    const key = replacedShortcutKey(userId);
    const onStorage = (event: StorageEvent) => {
      if (event.key === key && event.newValue !== null) tell();
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [active, userId, language]);
}
