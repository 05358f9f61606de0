import type { AppLanguage } from "../core/messages";

export interface AuthModalProps {
  isOpen: boolean;
  onClose: () => void;
  onAuthSuccess: (email: string, displayName: string) => void;
  lang?: AppLanguage;
}

export function AuthModal(_props: AuthModalProps) {
  return null;
}
