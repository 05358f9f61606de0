// The screens of each window role, loaded on demand: a window parses only the screens it can
// show. All of a role's screens start loading as soon as the role is known (alongside the wait
// for the stored sign-in), so that moving between them, signed out to onboarding to dashboard,
// does not wait for their code.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import type { WindowRole } from "../core/native-bridge";

interface ScreenModule<M> {
  load(): Promise<M>;
  /** The module once it has loaded. */
  current(): M | null;
}

function screenModule<M>(importModule: () => Promise<M>): ScreenModule<M> {
  let loaded: M | null = null;
  let pending: Promise<M> | null = null;
  return {
    load() {
      pending ??= importModule().then(
        (module) => (loaded = module),
        (error: unknown) => {
          pending = null; // the next render or preload tries again
          throw error;
        },
      );
      return pending;
    },
    current: () => loaded,
  };
}

// Any screen, whatever its props.
type Screen = ComponentType<any>;

function lazyScreen<M extends Record<K, Screen>, K extends keyof M>(module: ScreenModule<M>, name: K): LazyExoticComponent<M[K]> {
  return lazy(() => {
    const loaded = module.current();
    // A screen whose code is already here renders at once, without a pass through the fallback.
    if (loaded) return { then: (resolve: (value: { default: M[K] }) => void) => resolve({ default: loaded[name] }) } as Promise<{ default: M[K] }>;
    return module.load().then((m) => ({ default: m[name] }));
  });
}

const modules = {
  pill: screenModule(() => import("../dictation/pill-window")),
  dashboard: screenModule(() => import("../dashboard/dashboard-window")),
  onboarding: screenModule(() => import("../dashboard/onboarding-steps")),
  signedOut: screenModule(() => import("../dashboard/signed-out-root")),
  languages: screenModule(() => import("../account/dictation-languages-dialog")),
  scratchpad: screenModule(() => import("../scratchpad/scratchpad-window")),
  updates: screenModule(() => import("../account/system-settings-tab")),
  toasts: screenModule(() => import("./page-toasts")),
  tooltips: screenModule(() => import("../core/ui/tooltip")),
};

export const PillWindow = lazyScreen(modules.pill, "PillWindow");
export const DashboardWindow = lazyScreen(modules.dashboard, "DashboardWindow");
export const OnboardingSteps = lazyScreen(modules.onboarding, "OnboardingSteps");
export const SignedOutRoot = lazyScreen(modules.signedOut, "SignedOutRoot");
export const DictationLanguagesDialog = lazyScreen(modules.languages, "DictationLanguagesDialog");
export const ScratchpadWindow = lazyScreen(modules.scratchpad, "ScratchpadWindow");
export const UpdateReminder = lazyScreen(modules.updates, "UpdateReminder");
export const PageToasts = lazyScreen(modules.toasts, "PageToasts");
export const TooltipProvider = lazyScreen(modules.tooltips, "TooltipProvider");

/** What each role's page can render; "browser" renders what the dashboard does. */
export const roleScreenModules: Readonly<Record<WindowRole, readonly (keyof typeof modules)[]>> = {
  main: ["pill"],
  dashboard: ["toasts", "tooltips", "signedOut", "onboarding", "dashboard", "languages", "updates"],
  browser: ["toasts", "tooltips", "signedOut", "onboarding", "dashboard", "languages"],
  scratchpad: ["tooltips", "signedOut", "scratchpad"],
};

/**
 * Starts loading every screen the role can show; resolves once they have all loaded. A failure
 * is only written to the console here: the screen that needs the module tries again when it renders.
 */
export function preloadRoleScreens(role: WindowRole): Promise<void> {
  return Promise.all(roleScreenModules[role].map((name) => modules[name].load())).then(
    () => undefined,
    (error: unknown) => console.error("[AppRoot] could not load the window's screens:", error),
  );
}
