import { ScreenPlaceholder } from "../core/screen-placeholder";
import type { Settings } from "../core/settings";

export interface SignedOutRootProps {
  defaults: Settings;
}

export function SignedOutRoot(_props: SignedOutRootProps) {
  return <ScreenPlaceholder screen="SignedOutRoot" />;
}
