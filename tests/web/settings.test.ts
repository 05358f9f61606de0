import { afterEach, describe, expect, it, vi } from "vitest";
import { dictationLanguageList, nativeLanguageName, normalizeLanguageSettings } from "../../web/core/languages";
import { serviceBaseUrl } from "../../web/core/config";
import { SettingsStore, defaultSettings, mapLegacySettings, normalizeSettings } from "../../web/core/settings";

const key = (userId: string, name: string) => `zelvon:v2:user:${userId}:${name}`;
const stored = (userId: string) => JSON.parse(localStorage.getItem(key(userId, "settings")) ?? "null");

afterEach(() => vi.useRealTimers());

describe("normalizeLanguageSettings", () => {
  it.each([
    [{ selectedLanguage: "fr" }, ["fr"], false, "fr", "fr"],
    [{ customLanguages: ["de", "xx", "de"], selectedLanguage: "auto" }, ["de"], true, "de", "auto"],
    [{ dictationLanguages: ["es"], selectedLanguage: "fr" }, ["es"], false, "es", "es"],
    [{ dictationLanguages: ["es", "fr"], dictationLanguage: "fr", dictationAutoDetect: false }, ["es", "fr"], false, "fr", "fr"],
    [{ dictationLanguages: [] }, ["id", "en"], true, "id", "auto"],
    [{}, ["id", "en"], true, "id", "auto"],
    [{ customLanguages: ["en"], selectedLanguage: "ja" }, ["ja", "en"], false, "ja", "ja"],
    [{ dictationLanguages: ["EN", "haw", "jw", "jv"], dictationAutoDetect: true }, ["haw", "jw"], true, "haw", "auto"],
  ])("%j", (record, languages, autoDetect, active, selected) => {
    expect(normalizeLanguageSettings(record)).toEqual({
      dictationLanguages: languages,
      dictationAutoDetect: autoDetect,
      dictationLanguage: active,
      selectedLanguage: selected,
    });
  });

  it("lists English first, Indonesian second, and names the two fixed native names", () => {
    expect(dictationLanguageList()).toHaveLength(100);
    expect(dictationLanguageList()).toBe(dictationLanguageList());
    expect(dictationLanguageList().slice(0, 2).map((entry) => entry.code)).toEqual(["en", "id"]);
    expect(nativeLanguageName("id")).toBe("Bahasa Indonesia");
    expect(nativeLanguageName("jw")).toBe("Basa Jawa");
  });
});

describe("normalizeSettings", () => {
  it("replaces exactly the fields it names and keeps the rest", () => {
    const result = normalizeSettings(
      {
        localDataStorage: "somewhere",
        apiUrl: "https://elsewhere.example",
        authToken: "secret",
        formattingMode: "fancy",
        vocabulary: Array.from({ length: 70 }, (_, i) => `w${i}`),
        settingsVersion: 1,
        someFutureField: { kept: true },
      },
      defaultSettings,
    );
    expect(result.localDataStorage).toBe("cloud_sync");
    expect(result.apiUrl).toBe(serviceBaseUrl);
    expect(result).not.toHaveProperty("authToken");
    expect(result.formattingMode).toBe("auto");
    expect(result.vocabulary).toHaveLength(50);
    expect(result.settingsVersion).toBe(3);
    expect(result.someFutureField).toEqual({ kept: true });
    expect(normalizeSettings({ vocabulary: "x", formattingMode: "raw", localDataStorage: "session_only" }, defaultSettings)).toMatchObject({
      vocabulary: [],
      formattingMode: "raw",
      localDataStorage: "session_only",
    });
  });

  it("maps only the legacy fields it knows", () => {
    expect(mapLegacySettings({ hotkey: "F9", autoPaste: false, formattingMode: "raw", authToken: "t", apiUrl: "x", vocabulary: ["a"] })).toEqual({
      hotkey: "F9",
      autoPaste: false,
      formattingMode: "raw",
      dictationLanguages: ["id", "en"],
      dictationAutoDetect: true,
      dictationLanguage: "id",
      selectedLanguage: "auto",
      vocabulary: [],
    });
  });
});

describe("SettingsStore.load", () => {
  const write = (userId: string, value: unknown) => localStorage.setItem(key(userId, "settings"), JSON.stringify(value));

  it.each([
    [{ version: 2, value: { localDataStorage: "store_locally" } }, "cloud_sync"],
    [{ version: 3, value: { localDataStorage: "store_locally" } }, "store_locally"],
    [{ version: 3, value: { localDataStorage: "nowhere" } }, "cloud_sync"],
    [{ localDataStorage: "store_locally" }, "store_locally"],
  ])("migrates %j to %s", (record, storage) => {
    write("u1", record);
    expect(SettingsStore.load("u1", defaultSettings).localDataStorage).toBe(storage);
  });

  it("merges stored fields over the defaults and resets the service address", () => {
    write("u1", { version: 3, value: { hotkey: "F9", apiUrl: "https://evil.example", vocabulary: Array.from({ length: 70 }, (_, i) => `t${i}`) } });
    const loaded = SettingsStore.load("u1", { ...defaultSettings, email: "a@b.c" });
    expect(loaded).toMatchObject({ hotkey: "F9", apiUrl: serviceBaseUrl, email: "a@b.c", autoPaste: true });
    expect(loaded.vocabulary).toHaveLength(50);
  });

  it("treats unreadable JSON as no record", () => {
    localStorage.setItem(key("u1", "settings"), "{not json");
    localStorage.setItem(key("u1", "settings-migrated"), "true");
    expect(SettingsStore.load("u1", defaultSettings)).toEqual(normalizeSettings(defaultSettings, defaultSettings));
  });

  it("imports the legacy record once per user and leaves it for the others, without its token", () => {
    const legacy = { hotkey: "F10", localDataStorage: "store_locally", authToken: "legacy-token", theme: "dark" };
    localStorage.setItem("skiv_settings", JSON.stringify(legacy));
    const first = SettingsStore.load("u1", defaultSettings);
    expect(first).toMatchObject({ hotkey: "F10", localDataStorage: "cloud_sync" });
    expect(first).not.toHaveProperty("authToken");
    expect(stored("u1").value).toMatchObject({ hotkey: "F10" });
    expect(localStorage.getItem(key("u1", "settings-migrated"))).toBe("true");
    // The token is gone from the device, everything else of the legacy record stays as it was.
    expect(JSON.parse(localStorage.getItem("skiv_settings")!)).toEqual({ hotkey: "F10", localDataStorage: "store_locally", theme: "dark" });

    expect(SettingsStore.load("u2", defaultSettings).hotkey).toBe("F10");
    localStorage.removeItem(key("u2", "settings"));
    // Already considered for u2: not imported again.
    expect(SettingsStore.load("u2", defaultSettings).hotkey).toBe(defaultSettings.hotkey);
  });

  it("marks the legacy import as considered even when there is no legacy record", () => {
    expect(SettingsStore.load("u1", defaultSettings).hotkey).toBe(defaultSettings.hotkey);
    expect(localStorage.getItem(key("u1", "settings-migrated"))).toBe("true");
    expect(localStorage.getItem(key("u1", "settings"))).toBeNull();
  });

  it.each([
    [{ version: 3, value: { hotkey: "F9", authToken: "t" } }],
    [{ hotkey: "F9", authToken: "t" }],
  ])("rewrites a stored record that still carries a token: %j", (record) => {
    write("u1", record);
    expect(SettingsStore.load("u1", defaultSettings).hotkey).toBe("F9");
    const rewritten = stored("u1");
    expect(rewritten.version).toBe(3);
    expect(rewritten.value).not.toHaveProperty("authToken");
    expect(rewritten.value.hotkey).toBe("F9");
  });

  it.each([
    ["a versioned record", (hotkey: string) => write("u1", { version: 3, value: { hotkey, soundEffects: false } })],
    ["an unversioned record", (hotkey: string) => write("u1", { hotkey, soundEffects: false })],
    ["the legacy record", (hotkey: string) => localStorage.setItem("skiv_settings", JSON.stringify({ hotkey, soundEffects: false }))],
  ])("replaces a shortcut the rules refuse in %s by the default, stores it and keeps the old text for one notice", (_what, seed) => {
    for (const refused of ["Shift+D", "D", "CommandOrControl+Shift+d"]) {
      localStorage.clear();
      seed(refused);
      const loaded = SettingsStore.load("u1", defaultSettings);
      expect(loaded, refused).toMatchObject({ hotkey: "CommandOrControl+Shift+D", soundEffects: false });
      expect(stored("u1").value, refused).toMatchObject({ hotkey: "CommandOrControl+Shift+D", soundEffects: false });
      expect(SettingsStore.takeReplacedShortcut("u1"), refused).toBe(refused);
      expect(SettingsStore.takeReplacedShortcut("u1"), refused).toBeNull();
      SettingsStore.load("u1", defaultSettings);
      expect(SettingsStore.takeReplacedShortcut("u1"), refused).toBeNull();
    }
    // A shortcut the rules accept stays, unnoticed.
    localStorage.clear();
    seed("Shift+F9");
    expect(SettingsStore.load("u1", defaultSettings).hotkey).toBe("Shift+F9");
    expect(SettingsStore.takeReplacedShortcut("u1")).toBeNull();
  });

  it("leaves a stored record without a token untouched", () => {
    const text = JSON.stringify({ version: 2, value: { hotkey: "F9" } });
    localStorage.setItem(key("u1", "settings"), text);
    SettingsStore.load("u1", defaultSettings);
    expect(localStorage.getItem(key("u1", "settings"))).toBe(text);
  });
});

describe("SettingsStore.save and the reset window", () => {
  it("writes the versioned envelope without a token and mirrors the language", () => {
    SettingsStore.save("u1", { ...defaultSettings, appLanguage: "en", authToken: "x", selectedLanguage: "fr" });
    const { version, value } = stored("u1");
    expect(version).toBe(3);
    expect(value).not.toHaveProperty("authToken");
    expect(value).toMatchObject({ settingsVersion: 3, selectedLanguage: "fr", dictationLanguages: ["fr"], dictationAutoDetect: false });
    expect(localStorage.getItem("zelvon:app_language")).toBe("en");
    expect(SettingsStore.getStoredLanguage()).toBe("en");
  });

  it("refuses saves for two minutes after the marker", () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
    SettingsStore.setResetting("u1", true);
    vi.setSystemTime(1_000_000 + 119_999);
    expect(() => SettingsStore.save("u1", defaultSettings)).toThrow("Data reset in progress");
    expect(() => SettingsStore.saveHistory("u1", [])).toThrow("Data reset in progress");
    expect(SettingsStore.isResetting("u2")).toBe(false);
    vi.setSystemTime(1_000_000 + 120_000);
    expect(SettingsStore.isResetting("u1")).toBe(false);
    SettingsStore.save("u1", defaultSettings);
    expect(stored("u1").version).toBe(3);
    SettingsStore.setResetting("u1", true);
    SettingsStore.setResetting("u1", false);
    expect(SettingsStore.isResetting("u1")).toBe(false);
  });

  it.each([["fr"], [""], [null]])("reads a stored language %j as Indonesian", (value) => {
    if (value !== null) localStorage.setItem("zelvon:app_language", value);
    expect(SettingsStore.getStoredLanguage()).toBe("id");
  });
});

describe("visible history and account keys", () => {
  it("keeps the first 100 entries", () => {
    const list = Array.from({ length: 150 }, (_, i) => ({ id: `h${i}` }));
    localStorage.setItem(key("u1", "history"), JSON.stringify(list));
    expect(SettingsStore.loadHistory("u1")).toEqual(list.slice(0, 100));
    SettingsStore.saveHistory("u1", list);
    expect(JSON.parse(localStorage.getItem(key("u1", "history"))!)).toHaveLength(100);
    localStorage.setItem(key("u1", "history"), "{}");
    expect(SettingsStore.loadHistory("u1")).toEqual([]);
  });

  it("clears only the user's own keys", () => {
    localStorage.setItem(key("u1", "settings"), "1");
    localStorage.setItem(key("u1", "snippets:item:a"), "1");
    localStorage.setItem(key("u10", "settings"), "1");
    localStorage.setItem("zelvon:app_language", "en");
    SettingsStore.clearAccount("u1");
    expect(Object.keys(localStorage).sort()).toEqual([key("u10", "settings"), "zelvon:app_language"].sort());
  });
});
