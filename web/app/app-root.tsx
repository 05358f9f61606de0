// The page root: finds the window it runs in, follows the sign-in, loads the signed-in user's
// settings and history, and renders the content of its role.
import { Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { DictationController, dictationErrorMessage, type DictationDeps } from "../dictation/dictation-controller";
import { defaultDictationDeps } from "../dictation/dictation-deps";
import { deleteCloudAudio } from "../dictation/dictation-service-client";
import { useRecordingRelay, type RelayBridge } from "../dictation/recording-relay";
import { audioCache } from "../core/audio-storage";
import { handoffFreshnessMs, languageDialogHandoffKey, tooltipDelayMs } from "../core/config";
import { messagesForLanguage } from "../core/messages";
import { NativeBridge, getWindowRole, type WindowRole } from "../core/native-bridge";
import { isBusyStatus, RecordingLevelProvider, RecordingStore } from "../core/recording-state";
import { SettingsStore, defaultSettings, getStoredLanguage, normalizeSettings, type Settings } from "../core/settings";
import { OnboardingStore } from "../core/onboarding-store";
import { signInState, type Profile, type SignInState, type SignedInUser } from "../core/sign-in";
import { readableHistory, type HistoryItem } from "../core/history";
import { useRootData } from "./root-data";
import { RootErrorBoundary } from "./root-error-boundary";
import {
  DashboardWindow,
  DictationLanguagesDialog,
  OnboardingSteps,
  PageToasts,
  PillWindow,
  ScratchpadWindow,
  SignedOutRoot,
  TooltipProvider,
  UpdateReminder,
  preloadRoleScreens,
} from "./role-screens";
import { CollectionSync } from "../core/use-collection";
import { checkStorageAtStart, useStorageHealth } from "../core/storage-health";
import { SetAsideNotice, StorageUnusableScreen } from "./storage-notices";

export interface LanguageDialogHandoff {
  userId: string;
  time: number;
}

function metadataText(user: SignedInUser, field: "first_name" | "last_name"): string {
  const value = user.user_metadata?.[field];
  return typeof value === "string" ? value : "";
}

function emailName(email: string | null | undefined): string {
  return typeof email === "string" && email.includes("@") ? email.slice(0, email.indexOf("@")) : (email ?? "");
}

/** The defaults of a signed-in user: the account's e-mail and sign-up names filled in. */
export function accountDefaults(user: SignedInUser): Settings {
  const firstName = metadataText(user, "first_name");
  return {
    ...defaultSettings,
    email: user.email ?? "",
    firstName,
    lastName: metadataText(user, "last_name"),
    userName: firstName || emailName(user.email) || "",
  };
}

/** The profile row laid over the current settings. */
export function mergeProfile(settings: Settings, row: Profile, user: SignedInUser): Settings {
  const merged: Settings = { ...settings };
  if (row.first_name !== null && row.first_name !== undefined) merged.firstName = row.first_name;
  if (row.last_name !== null && row.last_name !== undefined) merged.lastName = row.last_name;
  const fullName = [row.first_name, row.last_name].filter((part): part is string => typeof part === "string" && part !== "").join(" ");
  merged.userName = fullName || emailName(user.email) || "";
  merged.email = user.email || row.email || "";
  merged.avatarUrl = Object.prototype.hasOwnProperty.call(row, "avatar_url") ? (row.avatar_url ?? "") : (settings.avatarUrl ?? "");
  return merged;
}

function loadAccountSettings(user: SignedInUser): Settings {
  const defaults = accountDefaults(user);
  let loaded: Settings;
  try {
    loaded = SettingsStore.load(user.id, defaults);
  } catch (error) {
    console.error("[Settings] could not load settings:", error);
    loaded = normalizeSettings(defaults, defaults);
  }
  const merged = OnboardingStore.applyToAccount(user.id, loaded);
  if (merged !== loaded) {
    try {
      SettingsStore.save(user.id, merged);
    } catch (error) {
      console.error("[Settings] could not save the onboarding choices:", error);
    }
  }
  if (merged.onboardingCompleted) OnboardingStore.markReturning();
  return merged;
}

function LoadingScreen({ label }: { label: string }) {
  return <div role="status" aria-label={label} data-screen="loading" className="fixed inset-0 bg-white" />;
}

export interface AppRootProps {
  /** The sign-in state to follow; the hosted backend's by default. */
  signIn?: SignInState;
  /** The role probe; the bridge's by default. */
  probeRole?: () => Promise<WindowRole>;
  /** The dictation's neighbours (recorder, service client, tones, bridge); the real ones by default. */
  dictationDeps?: DictationDeps;
  /** The shell operations of the recording relay; the bridge's by default. */
  relayBridge?: RelayBridge;
}

export function AppRoot({ signIn = signInState(), probeRole = getWindowRole, dictationDeps, relayBridge = NativeBridge }: AppRootProps) {
  const [role, setRole] = useState<WindowRole | null>(null);
  const [sessionLoading, setSessionLoading] = useState(true);
  const [user, setUser] = useState<SignedInUser | null>(null);
  const [loadedUserId, setLoadedUserId] = useState<string | null>(null);
  const [settings, setSettings] = useState<Settings>(defaultSettings);
  const [history, setHistory] = useState<readonly HistoryItem[]>([]);
  // The recording state lives in one store that the controller reads and writes synchronously.
  // The root follows it without the level and the duration, which change many times a second
  // while recording: only the level meter below follows those (through the provider).
  const recordingStore = useMemo(() => new RecordingStore(), []);
  const recording = useSyncExternalStore(recordingStore.subscribe, recordingStore.getShown);
  const [languageDialogOpen, setLanguageDialogOpen] = useState(false);
  // The profile is checked before anything stored is trusted: an unusable one reads as empty.
  const storage = useStorageHealth();
  useEffect(() => {
    void checkStorageAtStart();
  }, []);

  const userId = user?.id ?? null;
  const data = useRootData({
    role,
    userId,
    settingsLoaded: userId !== null && loadedUserId === userId,
    settings,
    history,
    status: recording.status,
    currentStatus: () => recordingStore.get().status,
    setSettings,
    setHistory,
    setErrorMessage: (update) => recordingStore.set((current) => ({ errorMessage: update(current.errorMessage) })),
    setStatusError: () => recordingStore.set({ status: "error" }),
    deleteCloudAudio,
    dictationErrorMessage: (error, current) => dictationErrorMessage(error, current.appLanguage),
  });
  const settingsRef = useRef(settings);
  const userRef = useRef(user);
  const historyRef = useRef(history);
  settingsRef.current = settings;
  userRef.current = user;
  historyRef.current = history;
  const roleRef = useRef(role);
  roleRef.current = role;
  const dataRef = useRef(data);
  dataRef.current = data;

  const [dictation] = useState(
    () =>
      new DictationController(
        {
          role: () => roleRef.current,
          userId: () => userRef.current?.id ?? null,
          settings: () => dataRef.current.currentSettings(),
          history: () => dataRef.current.currentHistory(),
          commitHistory: (list) => dataRef.current.commitHistory(list),
        },
        recordingStore,
        dictationDeps ?? defaultDictationDeps(),
      ),
  );
  const recordingActions = useMemo(() => dictation.actions(), [dictation]);
  // What the dashboard and the onboarding, and the scratchpad, take of the recording actions.
  const screenRecording = useMemo(() => {
    const { onToggleRecord, onCancelRecord, onRetry, onDiscard } = recordingActions;
    return { onToggleRecord, onCancelRecord, onRetry, onDiscard };
  }, [recordingActions]);
  const scratchpadRecording = useMemo(() => ({ onToggleRecord: recordingActions.onToggleRecord }), [recordingActions]);
  useEffect(() => dictation.install(), [dictation, role]);

  // Role probe and the initial session wait start together at mount.
  useEffect(() => {
    let active = true;
    const adopt = (found: WindowRole) => {
      if (!active) return;
      // The style sheet keys the page background on it: the pill and scratchpad windows are transparent.
      document.documentElement.dataset.windowRole = found;
      void preloadRoleScreens(found);
      setRole(found);
    };
    probeRole().then(adopt, () => adopt("main"));
    return () => {
      active = false;
    };
  }, [probeRole]);

  useEffect(() => {
    let active = true;
    let unsubscribe: (() => void) | null = null;
    signIn
      .waitForInitialSession()
      .catch(() => ({ user: null, error: null }))
      .then(({ user: initial }) => {
        if (!active) return;
        setUser(initial ?? null);
        setSessionLoading(false);
        unsubscribe = signIn.onAuthChange((next) => {
          if (active) setUser(next ?? null);
        });
      });
    return () => {
      active = false;
      unsubscribe?.();
    };
  }, [signIn]);

  // Account switch: whenever the signed-in user's id changes. Runs before paint so that the
  // previous user's screens never show with the next user's state.
  useLayoutEffect(() => {
    let active = true;
    // The previous user's dictation ends here; an idle page changes quietly.
    dictation.clearRecovery();
    dictation.resetDictation({ quiet: !isBusyStatus(recordingStore.get().status) });
    recordingStore.set({ lastCleanText: "", scratchpadTarget: false, scratchpadDictation: null, errorMessage: "" });
    audioCache.stopCurrentAudio();
    const current = userRef.current;
    if (userId === null || current === null) {
      setLoadedUserId(null);
      setLanguageDialogOpen(false);
      setSettings(defaultSettings);
      setHistory([]);
      data.accountLoaded(null, defaultSettings, []);
      return;
    }
    const loaded = loadAccountSettings(current);
    const visible = loaded.localDataStorage === "session_only" ? [] : readableHistory(SettingsStore.loadHistory(current.id));
    setSettings(loaded);
    setHistory(visible);
    setLoadedUserId(current.id);
    data.accountLoaded(current.id, loaded, visible);

    signIn
      .fetchProfile(current.id)
      .then((row) => {
        if (!active || !row || userRef.current?.id !== current.id || SettingsStore.isResetting(current.id)) return;
        const merged = mergeProfile(settingsRef.current, row, current);
        setSettings(merged);
        try {
          SettingsStore.save(current.id, merged);
        } catch (error) {
          console.error("[Settings] could not save the profile:", error);
        }
      })
      .catch(() => {});
    return () => {
      active = false;
    };
  }, [userId, signIn]);

  const settingsReady = userId === null || loadedUserId === userId;
  useRecordingRelay({
    role,
    user,
    settings,
    settingsLoaded: userId !== null && loadedUserId === userId,
    store: recordingStore,
    dispatch: (action) => dictation.dispatchRecordingAction(action),
    showError: (message) => dictation.showError(message),
    bridge: relayBridge,
  });
  const onboardingCompleted = settings.onboardingCompleted === true;

  // The document's language follows the interface's, for screen readers and hyphenation.
  const documentLanguage = userId !== null && settingsReady ? (settings.appLanguage === "en" ? "en" : "id") : getStoredLanguage();
  useEffect(() => {
    document.documentElement.lang = documentLanguage;
  }, [documentLanguage]);

  // Pill visibility: only when the session, the signed-in user, the loaded user or the
  // onboarding state changes. The backend reports a refreshed sign-in of the same user each time
  // a window becomes visible; re-applying then would bring back a pill hidden from the tray.
  useEffect(() => {
    if (role !== "main" || sessionLoading || !settingsReady) return;
    if (storage.unusableAtStart) return;
    if (userId !== null && onboardingCompleted) void NativeBridge.showPill();
    else {
      void NativeBridge.hidePill();
      void NativeBridge.openDashboard();
    }
  }, [role, sessionLoading, userId, loadedUserId, settingsReady, onboardingCompleted, storage.unusableAtStart]);
  // An unusable profile is reported in the dashboard, whatever the storage seemed to hold.
  useEffect(() => {
    if (role !== "main" || !storage.unusableAtStart) return;
    void NativeBridge.hidePill();
    void NativeBridge.openDashboard();
  }, [role, storage.unusableAtStart]);

  // Language-dialog hand-off from the pill.
  useEffect(() => {
    if ((role !== "dashboard" && role !== "browser") || userId === null) return;
    const check = () => {
      const text = window.localStorage.getItem(languageDialogHandoffKey);
      if (text === null) return;
      let note: Partial<LanguageDialogHandoff>;
      try {
        note = JSON.parse(text) as Partial<LanguageDialogHandoff>;
      } catch {
        return;
      }
      if (!note || note.userId !== userId) return;
      window.localStorage.removeItem(languageDialogHandoffKey);
      if (typeof note.time === "number" && Date.now() - note.time < handoffFreshnessMs) setLanguageDialogOpen(true);
    };
    check();
    const onStorage = (event: StorageEvent) => {
      if (event.key === languageDialogHandoffKey) check();
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [role, userId]);

  const onSwitchToPill = useCallback(() => {
    void NativeBridge.hideDashboard().then(() => NativeBridge.showPill());
  }, []);
  const onOpenDashboard = useCallback(() => void NativeBridge.openDashboard(), []);
  const onOpenScratchpad = useCallback(() => void NativeBridge.openScratchpad(), []);
  const onOpenLanguages = useCallback(() => {
    const signedIn = userRef.current;
    if (!signedIn) return;
    const note: LanguageDialogHandoff = { userId: signedIn.id, time: Date.now() };
    window.localStorage.setItem(languageDialogHandoffKey, JSON.stringify(note));
    void NativeBridge.openDashboard();
  }, []);
  const scratchpadControls = useMemo(
    () => ({
      onMinimize: () => void NativeBridge.minimizeScratchpad(),
      onToggleMaximize: () => void NativeBridge.toggleMaximizeScratchpad(),
      onClose: () => void NativeBridge.closeScratchpad(),
    }),
    [],
  );

  const screenOperations = {
    onSaveSettings: data.applySettings,
    onDeleteHistoryItem: data.deleteHistoryEntry,
    onClearHistory: data.clearAllHistory,
  };
  const texts = messagesForLanguage(settings.appLanguage);
  const screensKey = useMemo(() => ({}), [userId, settings, history, recording]);
  // Also shown while a screen's code is still loading.
  const loading = <LoadingScreen label={texts.ui_app_loading_zelvon} />;

  const content = (() => {
    if (!storage.checked) return role === "main" ? null : loading;
    // A profile that cannot be read or written is said to be so, not shown as signed out.
    if (storage.unusableAtStart) return role === "main" || role === null ? null : <StorageUnusableScreen texts={texts} folder={storage.folder} />;
    // 1. Role, session or the user's settings not known yet.
    if (role === null || sessionLoading || !settingsReady) {
      return role === "main" ? null : loading;
    }
    // 2. Signed out.
    if (userId === null) {
      if (role === "main") return null;
      return (
        <Suspense fallback={loading}>
          <TooltipProvider delayDuration={tooltipDelayMs}>
            <Suspense fallback={loading}>
              {/* The device's language now, which a signed-in user may have changed since the page started. */}
              <SignedOutRoot defaults={{ ...defaultSettings, appLanguage: getStoredLanguage() }} />
            </Suspense>
          </TooltipProvider>
        </Suspense>
      );
    }
    // 3. The scratchpad editor, whatever the onboarding state.
    if (role === "scratchpad") {
      return (
        <div data-scratchpad-frame="" className="fixed inset-[6px] bg-transparent">
          <Suspense fallback={loading}>
            <ScratchpadWindow
              key={userId}
              status={recording.status}
              settings={settings}
              scratchpadTarget={recording.scratchpadTarget}
              scratchpadDictation={recording.scratchpadDictation}
              {...scratchpadRecording}
              {...scratchpadControls}
            />
          </Suspense>
        </div>
      );
    }
    // 4, 5. Onboarding not completed.
    if (!onboardingCompleted) {
      if (role === "main") return null;
      return (
        <Suspense fallback={loading}>
          <OnboardingSteps
            settings={settings}
            status={recording.status}
            lastCleanText={recording.lastCleanText}
            errorMessage={recording.errorMessage}
            retryUntil={recording.retryUntil}
            retryAt={recording.retryAt}
            {...screenRecording}
            onSaveSettings={screenOperations.onSaveSettings}
          />
        </Suspense>
      );
    }
    // 6. The dashboard frame.
    if (role === "dashboard" || role === "browser") {
      const { cancelUndoUntil: _omit, ...shown } = recording;
      void _omit;
      return (
        <Suspense fallback={loading}>
          <TooltipProvider delayDuration={tooltipDelayMs}>
            {languageDialogOpen && (
              <Suspense fallback={null}>
                <DictationLanguagesDialog settings={settings} onSave={screenOperations.onSaveSettings} onClose={() => setLanguageDialogOpen(false)} />
              </Suspense>
            )}
            <CollectionSync key={`sync-${userId}`} userId={userId} vocabulary={settings.vocabulary} snippetsCloudSync={settings.snippetsCloudSync !== false} />
            <Suspense fallback={loading}>
              <DashboardWindow
                key={userId}
                settings={settings}
                history={history}
                {...shown}
                {...screenRecording}
                {...screenOperations}
                onSwitchToPill={onSwitchToPill}
              />
            </Suspense>
          </TooltipProvider>
        </Suspense>
      );
    }
    // 7. The pill (whose own tooltips need no provider).
    const { scratchpadTarget: _target, scratchpadDictation: _dictation, ...pillState } = recording;
    void _target;
    void _dictation;
    return (
      <>
        <CollectionSync key={`sync-${userId}`} userId={userId} vocabulary={settings.vocabulary} snippetsCloudSync={settings.snippetsCloudSync !== false} />
        {/* The pill's page shows nothing until the pill is ready. */}
        <Suspense fallback={null}>
          <PillWindow
            settings={settings}
            history={history}
            {...pillState}
            {...recordingActions}
            {...screenOperations}
            onOpenDashboard={onOpenDashboard}
            onOpenLanguages={onOpenLanguages}
            onOpenScratchpad={onOpenScratchpad}
          />
        </Suspense>
      </>
    );
  })();
  // The dashboard page announces updates whatever it shows, so the reminder and the toast host
  // sit beside the content and outlive its changes (a toast raised signed out is seen too). The
  // content mounts with the host, never before it, so that no toast is raised unseen.
  const hostsToasts = role === "dashboard" || role === "browser";
  // A screen that fails is tried again when what it shows changes.
  const shown = (
    <RootErrorBoundary resetKey={screensKey} texts={texts} quiet={role === "main"}>
      {content}
    </RootErrorBoundary>
  );
  return (
    <RecordingLevelProvider store={recordingStore}>
      {role === "dashboard" && (
        <Suspense fallback={null}>
          <UpdateReminder appLanguage={settings.appLanguage} />
        </Suspense>
      )}
      {storage.setAside.length > 0 && <SetAsideNotice texts={texts} files={storage.setAside} />}
      {hostsToasts ? (
        <Suspense fallback={loading}>
          <PageToasts closeLabel={texts.ui_authmodal_close} noticeActive={userId !== null && settingsReady} userId={userId} appLanguage={settings.appLanguage} />
          {shown}
        </Suspense>
      ) : (
        shown
      )}
    </RecordingLevelProvider>
  );
}
