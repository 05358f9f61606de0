// The settings dialog's working copy of the user's settings and how section names are routed.
import type { Settings } from "../core/settings";
import type { SettingsSection } from "./settings-sidebar";

const isSet = (value: unknown) => value !== undefined && value !== null;
const flag = (value: unknown, fallback: boolean) => (isSet(value) ? (value as boolean) : fallback);
const text = (value: unknown, fallback: string) => (typeof value === "string" && value.length > 0 ? value : fallback);
const present = (value: unknown): value is string => typeof value === "string" && value !== "";

// Texts the form fills in when empty; an empty one in later settings must not undo that.
const defaultedTexts = new Set(["scratchpadOpenBehavior", "privacyMode", "localDataStorage"]);

export function buildSettingsForm(settings: Settings): Settings {
  const words = typeof settings.userName === "string" ? settings.userName.split(" ").filter((word) => word !== "") : [];
  return {
    ...settings,
    firstName: present(settings.firstName) ? settings.firstName : (words[0] ?? ""),
    lastName: present(settings.lastName) ? settings.lastName : words.slice(1).join(" "),
    email: present(settings.email) ? settings.email : "",
    showSkivBarAlways: flag(settings.showSkivBarAlways, false),
    showAppInDock: flag(settings.showAppInDock, true),
    muteMusicWhileDictating: flag(settings.muteMusicWhileDictating, false),
    notifySuggestions: flag(settings.notifySuggestions, true),
    notifyAnnouncements: flag(settings.notifyAnnouncements, true),
    notifyMilestones: flag(settings.notifyMilestones, true),
    scratchpadOpenBehavior: text(settings.scratchpadOpenBehavior, "resume_last"),
    privacyMode: text(settings.privacyMode, "share_data"),
    privateCloudSync: flag(settings.privateCloudSync, true),
    snippetsCloudSync: flag(settings.snippetsCloudSync, true),
    contextAwareness: flag(settings.contextAwareness, true),
    localDataStorage: text(settings.localDataStorage, "cloud_sync") as Settings["localDataStorage"],
  };
}

/**
 * New settings (another window saved, or the root adopted an apply) laid over the form. Absent
 * fields keep the form's value, so the defaults filled in above survive; the profile's names and
 * e-mail keep the form's when the settings have none.
 */
export function mergeSettingsIntoForm(form: Settings, settings: Settings): Settings {
  const next: Record<string, unknown> = { ...form };
  for (const [field, value] of Object.entries(settings)) {
    if (!isSet(value) || (defaultedTexts.has(field) && value === "")) continue;
    next[field] = value;
  }
  for (const field of ["firstName", "lastName", "email"] as const) {
    next[field] = present(settings[field]) ? settings[field] : present(form[field]) ? form[field] : "";
  }
  return next as Settings;
}

const routes: Record<string, SettingsSection> = {
  general: "general",
  shortcuts: "general",
  system: "system",
  audio: "system",
  sound: "system",
  server: "system",
  account: "account",
  privacy: "privacy",
};

export function sectionFor(name: unknown): SettingsSection {
  return typeof name === "string" && Object.prototype.hasOwnProperty.call(routes, name) ? routes[name] : "general";
}
