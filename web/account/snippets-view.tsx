import type { Settings } from "../core/settings";

export interface SnippetsViewProps {
  settings: Settings;
}

export function SnippetsView({ settings }: SnippetsViewProps) {
  return <section data-view="snippets" lang={settings.appLanguage === "en" ? "en" : "id"} />;
}
