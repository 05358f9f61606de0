// Local-storage keys shared by the three windows.
export const storageNamespace = "zelvon:v2";

export function userPrefix(userId: string): string {
  return `${storageNamespace}:user:${userId}:`;
}

export function userStorageKey(userId: string, name: string): string {
  return `${userPrefix(userId)}${name}`;
}

export function resetMarkerKey(userId: string): string {
  return `${storageNamespace}:resetting:${userId}`;
}

export const appLanguageKey = "zelvon:app_language";
export const onboardingKey = "zelvon:onboarding:v1";
export const legacySettingsKey = "skiv_settings";

/** Set when the backend ended the session (not the user): every window's sign-in screen says so. */
export const sessionEndedKey = `${storageNamespace}:session-ended`;
/** When this device's user last signed out on purpose; a sign-out that follows is not news. */
export const signedOutByUserKey = `${storageNamespace}:signed-out-by-user`;
