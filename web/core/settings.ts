// The per-user settings record: defaults, the normaliser every stored record passes through,
// and the store with its versioned envelope, migrations and the account-reset window.
import { serviceBaseUrl } from "./config";
import { normalizeLanguageSettings, type LanguageSettings } from "./languages";
import type { AppLanguage } from "./messages";
import { defaultShortcut, validateShortcut } from "./shortcut";
import { appLanguageKey, legacySettingsKey, resetMarkerKey, userPrefix, userStorageKey } from "./storage-keys";

export type DictationMode = "toggle" | "push_to_talk";
export type FormattingMode = "auto" | "raw";
export type LocalDataStorage = "cloud_sync" | "store_locally" | "session_only";
export type OnboardingStep = "welcome" | "microphone" | "practice" | "ready" | "shortcut" | "account";
export const onboardingSteps: readonly OnboardingStep[] = ["welcome", "microphone", "practice", "ready", "shortcut", "account"];

export interface Settings extends Partial<LanguageSettings> {
  settingsVersion: number;
  apiUrl: string;
  hotkey: string;
  dictationMode: DictationMode;
  autoPaste: boolean;
  formattingMode: FormattingMode;
  vocabulary: string[];
  soundEffects: boolean;
  appLanguage: AppLanguage;
  selectedLanguage: string;
  customLanguages?: string[];
  selectedAudioDeviceId: string;
  startOnBoot: boolean;
  onboardingCompleted: boolean;
  onboardingStep: OnboardingStep;
  localDataStorage: LocalDataStorage;
  privateCloudSync: boolean;
  snippetsCloudSync?: boolean;
  contextAwareness?: boolean;
  skivBarScratchpadEnabled?: boolean;
  userName: string;
  firstName?: string;
  lastName?: string;
  email?: string;
  avatarUrl?: string;
  styleCategory: string;
  autoCleanupLevel: string;
  showSkivBarAlways?: boolean;
  showAppInDock?: boolean;
  muteMusicWhileDictating?: boolean;
  notifySuggestions?: boolean;
  notifyAnnouncements?: boolean;
  notifyMilestones?: boolean;
  scratchpadOpenBehavior?: string;
  privacyMode?: string;
  onboardingPracticeSkipped?: boolean;
  /** The record is open: fields it does not name are kept as given. */
  [field: string]: unknown;
}

export interface StoredSettings {
  version: number;
  value: Settings;
}

export const settingsVersion = 3;
export const resetWindowMs = 120_000;
export const maxVisibleHistory = 100;
export const resetInProgressError = "Data reset in progress";

type AnyRecord = Record<string, unknown>;

function isRecord(value: unknown): value is AnyRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function storage(): Storage {
  return window.localStorage;
}

function readJson(key: string): unknown {
  const text = storage().getItem(key);
  if (text === null || text === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function getStoredLanguage(): AppLanguage {
  try {
    const value = storage().getItem(appLanguageKey);
    return value === "en" || value === "id" ? value : "id";
  } catch {
    return "id";
  }
}

export function buildDefaultSettings(): Settings {
  return {
    settingsVersion,
    apiUrl: serviceBaseUrl,
    hotkey: defaultShortcut,
    dictationMode: "toggle",
    autoPaste: true,
    formattingMode: "auto",
    vocabulary: [],
    soundEffects: true,
    appLanguage: getStoredLanguage(),
    selectedLanguage: "auto",
    selectedAudioDeviceId: "",
    startOnBoot: false,
    onboardingCompleted: false,
    onboardingStep: "welcome",
    localDataStorage: "cloud_sync",
    privateCloudSync: true,
    userName: "",
    styleCategory: "auto_cleanup",
    autoCleanupLevel: "light",
  };
}

/** The defaults, fixed when the page starts (so their language is the device's at that moment). */
export const defaultSettings: Readonly<Settings> = Object.freeze(buildDefaultSettings());

function withoutAuthToken<T extends AnyRecord>(record: T): T {
  if (!Object.prototype.hasOwnProperty.call(record, "authToken")) return record;
  const copy = { ...record };
  delete copy.authToken;
  return copy;
}

export function normalizeSettings(record: AnyRecord, defaults: AnyRecord): Settings {
  const result: AnyRecord = withoutAuthToken({ ...record });
  result.localDataStorage = record.localDataStorage === "store_locally" || record.localDataStorage === "session_only" ? record.localDataStorage : "cloud_sync";
  result.apiUrl = defaults.apiUrl;
  result.formattingMode = record.formattingMode === "raw" ? "raw" : "auto";
  Object.assign(result, normalizeLanguageSettings(record));
  result.vocabulary = Array.isArray(record.vocabulary) ? record.vocabulary.slice(0, 50) : [];
  result.settingsVersion = settingsVersion;
  return result as Settings;
}

const legacyFields = ["hotkey", "dictationMode", "autoPaste", "soundEffects", "appLanguage", "selectedAudioDeviceId", "localDataStorage", "startOnBoot"] as const;

export function mapLegacySettings(legacy: AnyRecord): Partial<Settings> {
  const mapped: AnyRecord = {};
  for (const field of legacyFields) if (legacy[field] !== undefined) mapped[field] = legacy[field];
  mapped.formattingMode = legacy.formattingMode === "raw" ? "raw" : "auto";
  Object.assign(mapped, normalizeLanguageSettings(legacy));
  mapped.vocabulary = [];
  return mapped as Partial<Settings>;
}

function hasAuthToken(record: unknown): boolean {
  return isRecord(record) && Object.prototype.hasOwnProperty.call(record, "authToken");
}

/** A stored record that still holds a credential is written again without it. */
function resaveWithoutToken(userId: string, storedValue: unknown, loaded: Settings): Settings {
  if (hasAuthToken(storedValue)) {
    try {
      SettingsStore.save(userId, loaded);
    } catch (error) {
      console.warn("[Settings] could not rewrite the stored record:", error);
    }
  }
  return loaded;
}

/** The stored record as it is, after migration and normalisation. */
function loadStoredRecord(userId: string, defaults: AnyRecord): Settings {
  const stored = readJson(userStorageKey(userId, "settings"));
  if (isRecord(stored) && "version" in stored && "value" in stored) {
    const value = isRecord(stored.value) ? stored.value : {};
    const merged: AnyRecord = { ...defaults, ...value };
    if (stored.version === 2 && merged.localDataStorage === "store_locally") merged.localDataStorage = "cloud_sync";
    return resaveWithoutToken(userId, value, normalizeSettings(merged, defaults));
  }
  if (isRecord(stored)) {
    return resaveWithoutToken(userId, stored, normalizeSettings({ ...defaults, ...stored }, defaults));
  }
  const migratedKey = userStorageKey(userId, "settings-migrated");
  if (storage().getItem(migratedKey) === null) {
    const legacy = readJson(legacySettingsKey);
    storage().setItem(migratedKey, "true");
    if (isRecord(legacy)) {
      if (hasAuthToken(legacy)) {
        // The earlier release kept the sign-in token in this record; nothing reads it, so the
        // copy left in the clear goes. The rest stays for the device's other users.
        storage().setItem(legacySettingsKey, JSON.stringify(withoutAuthToken(legacy)));
      }
      const imported = normalizeSettings({ ...defaults, ...mapLegacySettings(legacy) }, defaults);
      if (imported.localDataStorage === "store_locally") imported.localDataStorage = "cloud_sync";
      SettingsStore.save(userId, imported);
      return imported;
    }
  }
  return normalizeSettings({ ...defaults }, defaults);
}

/** Where a replaced shortcut waits until the dashboard has told the user about it. */
export const replacedShortcutKey = (userId: string) => userStorageKey(userId, "replaced-shortcut");

/**
 * A stored shortcut that no longer passes the shortcut rules (an earlier release's Shift+D)
 * would stay registered, and every later apply would refuse the whole record over it. It gives
 * way to the default, stored at once, and the old text is kept for one notice.
 */
function withUsableShortcut(userId: string, loaded: Settings): Settings {
  if (validateShortcut(String(loaded.hotkey ?? "")).valid) return loaded;
  const repaired = { ...loaded, hotkey: defaultShortcut };
  try {
    SettingsStore.save(userId, repaired);
    storage().setItem(replacedShortcutKey(userId), String(loaded.hotkey ?? ""));
  } catch (error) {
    console.warn("[Settings] could not store the default shortcut:", error);
  }
  return repaired;
}

export const SettingsStore = {
  isResetting(userId: string): boolean {
    const marker = Number(storage().getItem(resetMarkerKey(userId)) ?? 0);
    return Number.isFinite(marker) && marker > 0 && Date.now() - marker < resetWindowMs;
  },

  setResetting(userId: string, on: boolean): void {
    if (on) storage().setItem(resetMarkerKey(userId), String(Date.now()));
    else storage().removeItem(resetMarkerKey(userId));
  },

  load(userId: string, defaults: AnyRecord): Settings {
    return withUsableShortcut(userId, loadStoredRecord(userId, defaults));
  },

  save(userId: string, settings: AnyRecord): void {
    if (SettingsStore.isResetting(userId)) throw new Error(resetInProgressError);
    const value = withoutAuthToken({ ...settings, ...normalizeLanguageSettings(settings), settingsVersion });
    const envelope: StoredSettings = { version: settingsVersion, value: value as Settings };
    storage().setItem(userStorageKey(userId, "settings"), JSON.stringify(envelope));
    if (typeof settings.appLanguage === "string" && settings.appLanguage !== "") storage().setItem(appLanguageKey, settings.appLanguage);
  },

  getStoredLanguage,

  /** The shortcut that loading replaced by the default, once: the caller tells the user. */
  takeReplacedShortcut(userId: string): string | null {
    const key = replacedShortcutKey(userId);
    const text = storage().getItem(key);
    if (text !== null) storage().removeItem(key);
    return text;
  },

  loadHistory<T = unknown>(userId: string): T[] {
    const list = readJson(userStorageKey(userId, "history"));
    return Array.isArray(list) ? (list.slice(0, maxVisibleHistory) as T[]) : [];
  },

  saveHistory(userId: string, list: readonly unknown[]): void {
    if (SettingsStore.isResetting(userId)) throw new Error(resetInProgressError);
    storage().setItem(userStorageKey(userId, "history"), JSON.stringify(list.slice(0, maxVisibleHistory)));
  },

  clearHistory(userId: string): void {
    storage().removeItem(userStorageKey(userId, "history"));
  },

  clearAccount(userId: string): void {
    const prefix = userPrefix(userId);
    const doomed: string[] = [];
    for (let i = 0; i < storage().length; i += 1) {
      const key = storage().key(i);
      if (key !== null && key.startsWith(prefix)) doomed.push(key);
    }
    for (const key of doomed) storage().removeItem(key);
  },
};
