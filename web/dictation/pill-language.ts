// The pill's quick language switch: the cycle "auto" then the user's languages, and the settings
// record that a choice saves.
import { normalizeLanguageSettings } from "../core/languages";
import type { Settings } from "../core/settings";

export function currentLanguage(settings: Settings): string {
  const languages = normalizeLanguageSettings(settings);
  return languages.dictationAutoDetect ? "auto" : languages.dictationLanguage;
}

export function languageCycle(settings: Settings): string[] {
  return ["auto", ...normalizeLanguageSettings(settings).dictationLanguages];
}

/** The entry after the current one, wrapping to "auto"; a current value not in the cycle gives "auto". */
export function nextLanguage(settings: Settings): string {
  const cycle = languageCycle(settings);
  const index = cycle.indexOf(currentLanguage(settings));
  return index < 0 ? "auto" : cycle[(index + 1) % cycle.length];
}

/** The settings with `code` ("auto" or a language) chosen, language fields normalised again. */
export function withLanguageChoice(settings: Settings, code: string): Settings {
  const auto = code === "auto";
  const languages = normalizeLanguageSettings({
    ...settings,
    dictationAutoDetect: auto,
    dictationLanguage: auto ? settings.dictationLanguage : code,
  });
  return { ...settings, ...languages };
}
