import type { AppLanguage } from "../core/messages";

export type AuthScreenMode = "signin" | "signup" | "recovery";

export interface AuthScreenProps {
  initialMode?: AuthScreenMode;
  onAuthSuccess?: (email: string, displayName: string) => void;
  lang?: AppLanguage;
}

export function AuthScreen(_props: AuthScreenProps) {
  return <div data-screen="AuthScreen" className="h-full w-full bg-[#f7f7f6]" />;
}
