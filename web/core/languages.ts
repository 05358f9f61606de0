// The dictation languages: the codes the dictation service takes, and the rules that keep the
// four language fields of the settings consistent.

export const dictationLanguageNames: Readonly<Record<string, string>> = Object.freeze({
  en: "English", zh: "Chinese", de: "German", es: "Spanish", ru: "Russian", ko: "Korean",
  fr: "French", ja: "Japanese", pt: "Portuguese", tr: "Turkish", pl: "Polish", ca: "Catalan",
  nl: "Dutch", ar: "Arabic", sv: "Swedish", it: "Italian", id: "Indonesian", hi: "Hindi",
  fi: "Finnish", vi: "Vietnamese", he: "Hebrew", uk: "Ukrainian", el: "Greek", ms: "Malay",
  cs: "Czech", ro: "Romanian", da: "Danish", hu: "Hungarian", ta: "Tamil", no: "Norwegian",
  th: "Thai", ur: "Urdu", hr: "Croatian", bg: "Bulgarian", lt: "Lithuanian", la: "Latin",
  mi: "Maori", ml: "Malayalam", cy: "Welsh", sk: "Slovak", te: "Telugu", fa: "Persian",
  lv: "Latvian", bn: "Bengali", sr: "Serbian", az: "Azerbaijani", sl: "Slovenian", kn: "Kannada",
  et: "Estonian", mk: "Macedonian", br: "Breton", eu: "Basque", is: "Icelandic", hy: "Armenian",
  ne: "Nepali", mn: "Mongolian", bs: "Bosnian", kk: "Kazakh", sq: "Albanian", sw: "Swahili",
  gl: "Galician", mr: "Marathi", pa: "Punjabi", si: "Sinhala", km: "Khmer", sn: "Shona",
  yo: "Yoruba", so: "Somali", af: "Afrikaans", oc: "Occitan", ka: "Georgian", be: "Belarusian",
  tg: "Tajik", sd: "Sindhi", gu: "Gujarati", am: "Amharic", yi: "Yiddish", lo: "Lao",
  uz: "Uzbek", fo: "Faroese", ht: "Haitian Creole", ps: "Pashto", tk: "Turkmen", nn: "Nynorsk",
  mt: "Maltese", sa: "Sanskrit", lb: "Luxembourgish", my: "Myanmar", bo: "Tibetan", tl: "Tagalog",
  mg: "Malagasy", as: "Assamese", tt: "Tatar", haw: "Hawaiian", ln: "Lingala", ha: "Hausa",
  ba: "Bashkir", jw: "Javanese", su: "Sundanese", yue: "Cantonese",
});

export interface LanguageSettings {
  dictationLanguages: string[];
  dictationAutoDetect: boolean;
  dictationLanguage: string;
  selectedLanguage: string;
}

export function isDictationLanguage(value: unknown): value is string {
  return typeof value === "string" && Object.prototype.hasOwnProperty.call(dictationLanguageNames, value);
}

export function languageName(code: string): string {
  return isDictationLanguage(code) ? dictationLanguageNames[code] : code;
}


export function nativeLanguageName(code: string): string {
  if (code === "id") return "Bahasa Indonesia";
  if (code === "jw") return "Basa Jawa";
  try {
    const names = new Intl.DisplayNames([code], { type: "language", fallback: "none" });
    const name = names.of(code);
    if (name && name !== code) return name;
  } catch {
    // no locale data for this code
  }
  return languageName(code);
}

export interface DictationLanguageEntry {
  code: string;
  name: string;
  nativeName: string;
}

let languageList: readonly DictationLanguageEntry[] | null = null;

/**
 * Every dictation language, English and Indonesian first and the rest by name. Built on first
 * use: the native names read each language's locale data, which no page needs to start.
 */
export function dictationLanguageList(): readonly DictationLanguageEntry[] {
  if (languageList) return languageList;
  const collator = new Intl.Collator();
  const entries = Object.entries(dictationLanguageNames).map(([code, name]) => ({ code, name, nativeName: nativeLanguageName(code) }));
  const first = ["en", "id"].map((code) => entries.find((entry) => entry.code === code)!);
  const rest = entries.filter((entry) => entry.code !== "en" && entry.code !== "id").sort((a, b) => collator.compare(a.name, b.name));
  languageList = Object.freeze([...first, ...rest]);
  return languageList;
}

export function normalizeLanguageSettings(record: Record<string, unknown>): LanguageSettings {
  const selected = isDictationLanguage(record.selectedLanguage) ? record.selectedLanguage : null;
  const hasList = Array.isArray(record.dictationLanguages);
  const source: unknown[] = hasList
    ? (record.dictationLanguages as unknown[])
    : Array.isArray(record.customLanguages)
      ? (record.customLanguages as unknown[])
      : [];
  const languages: string[] = [];
  for (const code of source) if (isDictationLanguage(code) && !languages.includes(code)) languages.push(code);
  if (!hasList && selected !== null && !languages.includes(selected)) languages.unshift(selected);
  if (languages.length === 0) languages.push("id", "en");
  const preferred = isDictationLanguage(record.dictationLanguage) ? record.dictationLanguage : selected;
  const active = preferred !== null && languages.includes(preferred) ? preferred : languages[0];
  const autoDetect = typeof record.dictationAutoDetect === "boolean" ? record.dictationAutoDetect : selected === null;
  return {
    dictationLanguages: languages,
    dictationAutoDetect: autoDetect,
    dictationLanguage: active,
    selectedLanguage: autoDetect ? "auto" : active,
  };
}

export function requestLanguage(record: Record<string, unknown>): string {
  return normalizeLanguageSettings(record).selectedLanguage;
}
