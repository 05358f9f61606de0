import type { Settings } from "../core/settings";

export interface SettingsModalProps {
  isOpen?: boolean;
  settings: Settings;
  dictationBusy?: boolean;
  onSave: (settings: Settings) => Promise<void>;
  onClearHistory: () => Promise<void> | void;
  onClose: () => void;
  initialTab?: string;
}

export function SettingsModal({ isOpen = true }: SettingsModalProps) {
  if (!isOpen) return null;
  return <div data-screen="SettingsModal" role="dialog" />;
}
