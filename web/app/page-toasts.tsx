// The toast host of the pages that show toasts, with the one notice it tells at start. Loaded
// on demand: the toast library is code only these pages run.
import { AppToaster } from "../core/ui/toaster";
import { useReplacedShortcutNotice } from "./replaced-shortcut-notice";

export interface PageToastsProps {
  closeLabel: string;
  /** The replaced-shortcut notice may be told: the user's settings are loaded. */
  noticeActive: boolean;
  userId: string | null;
  appLanguage: unknown;
}

export function PageToasts({ closeLabel, noticeActive, userId, appLanguage }: PageToastsProps) {
  // Inside the host's own component: the host subscribes (its effect runs first) before the notice is raised.
  useReplacedShortcutNotice(noticeActive, userId, appLanguage);
  return <AppToaster closeLabel={closeLabel} />;
}
