// The signed-out windows' full-window sign-in, sign-up and password-recovery screen. It stores
// nothing: a sign-in changes the backend's sign-in state, which the window root follows.
import { Minus, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type FormEvent, type MouseEvent } from "react";
import { messagesForLanguage, type AppLanguage } from "../core/messages";
import { getWindowRole, NativeBridge, type WindowRole } from "../core/native-bridge";
import { sessionEndedNotice } from "../core/hosted-backend";
import { BrandLogo, BrandWordmark, mergeClasses } from "../core/ui";
import { AuthFooter, AuthTabs, EmailField, ErrorBox, Hint, NameFields, PasswordField, SubmitButton, formCheckProblem } from "./auth-fields";
import { authErrorText, authOperations, failureMessage, signedInDisplayName, signedUpDisplayName } from "./auth-flow";

export type AuthScreenMode = "signin" | "signup" | "recovery";

export interface AuthScreenProps {
  initialMode?: AuthScreenMode;
  onAuthSuccess?: (email: string, displayName: string) => void;
  lang?: AppLanguage;
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/**
 * The card's height follows its content. Only a change of the content animates: the first
 * placement and any placement caused by a window resize are immediate.
 */
function useFollowedHeight() {
  const inner = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState<number | null>(null);
  const [animated, setAnimated] = useState(false);
  useLayoutEffect(() => {
    const element = inner.current;
    if (!element || typeof ResizeObserver === "undefined") return undefined;
    let immediate = true;
    const onResize = () => {
      immediate = true;
    };
    const observer = new ResizeObserver(() => {
      setAnimated(!immediate && !prefersReducedMotion());
      immediate = false;
      setHeight(element.offsetHeight);
    });
    window.addEventListener("resize", onResize);
    observer.observe(element);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", onResize);
    };
  }, []);
  return { inner, height, animated };
}

function WindowBar({ role, texts }: { role: WindowRole | null; texts: ReturnType<typeof messagesForLanguage> }) {
  const scratchpad = role === "scratchpad";
  const minimize = () => void (scratchpad ? NativeBridge.minimizeScratchpad() : NativeBridge.minimizeDashboard());
  const close = () => void (scratchpad ? NativeBridge.closeScratchpad() : NativeBridge.hideDashboard());
  const onMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.button !== 0 || (event.target as Element).closest("button")) return;
    // A double-click's second press must not start a drag that swallows the double-click.
    if (event.detail > 1) return;
    void NativeBridge.startDragging();
  };
  const onDoubleClick = (event: MouseEvent<HTMLDivElement>) => {
    if ((event.target as Element).closest("button")) return;
    void (scratchpad ? NativeBridge.toggleMaximizeScratchpad() : NativeBridge.toggleMaximizeDashboard());
  };
  const minimizeLabel = texts.ui_authscreen_minimize as string;
  const closeLabel = texts.ui_authmodal_close as string;
  return (
    <div data-window-bar="true" onMouseDown={onMouseDown} onDoubleClick={onDoubleClick} className="flex h-10 shrink-0 select-none items-center justify-between px-3">
      <div className="flex items-center gap-2 text-neutral-900">
        <BrandLogo size={16} />
        <span className="text-xs font-semibold">Zelvon AI</span>
      </div>
      <div className="flex items-center gap-1">
        <Hint label={minimizeLabel}>
          <button type="button" aria-label={minimizeLabel} onClick={minimize} className="flex h-7 w-7 items-center justify-center rounded-lg text-neutral-500 hover:bg-neutral-200/70">
            <Minus size={14} aria-hidden="true" />
          </button>
        </Hint>
        <Hint label={closeLabel}>
          <button type="button" aria-label={closeLabel} onClick={close} className="flex h-7 w-7 items-center justify-center rounded-lg text-neutral-500 hover:bg-red-100 hover:text-red-600">
            <X size={14} aria-hidden="true" />
          </button>
        </Hint>
      </div>
    </div>
  );
}

export function AuthScreen({ initialMode = "signin", onAuthSuccess, lang = "id" }: AuthScreenProps) {
  const texts = messagesForLanguage(lang);
  const [mode, setMode] = useState<AuthScreenMode>(initialMode);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [firstName, setFirstName] = useState("");
  const [lastName, setLastName] = useState("");
  const [passwordVisible, setPasswordVisible] = useState(false);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [errorText, setErrorText] = useState("");
  const [successText, setSuccessText] = useState("");
  const [pendingEmail, setPendingEmail] = useState("");
  const [role, setRole] = useState<WindowRole | null>(null);
  // Read once: the notice was written before this screen replaced the signed-in one.
  const [sessionEnded] = useState(sessionEndedNotice);
  const { inner, height, animated } = useFollowedHeight();
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    void getWindowRole().then((r) => alive.current && setRole(r));
    return () => {
      alive.current = false;
    };
  }, []);

  const switchTo = (next: AuthScreenMode) => {
    setMode(next);
    setErrorText("");
    setSuccessText("");
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    // The state has not re-rendered yet when a second submit comes in the same task.
    if (busyRef.current) return;
    setErrorText("");
    setSuccessText("");
    const trimmedEmail = email.trim();
    const problem = formCheckProblem(event.currentTarget);
    if (problem === "required" || trimmedEmail === "" || (mode !== "recovery" && password.trim() === "")) {
      setErrorText(texts.ui_authscreen_complete_all_required_fields as string);
      return;
    }
    if (problem === "email") {
      setErrorText(texts.ui_authscreen_enter_a_valid_email_address as string);
      return;
    }
    if (mode === "signup" && password.length < 8) {
      setErrorText(texts.ui_authscreen_password_must_be_at_least_8_characters as string);
      return;
    }
    busyRef.current = true;
    setBusy(true);
    const backend = authOperations();
    try {
      if (mode === "recovery") {
        await backend.requestPasswordReset(trimmedEmail);
        if (alive.current) setSuccessText(texts.ui_authscreen_if_the_account_exists_a_reset_link as string);
      } else if (mode === "signin") {
        const answer = await backend.signIn(trimmedEmail, password);
        if (alive.current) setSuccessText(texts.ui_authscreen_signed_in_successfully_setting_up as string);
        onAuthSuccess?.(email, signedInDisplayName(answer?.user, email));
      } else {
        const answer = await backend.signUp(trimmedEmail, password, firstName.trim(), lastName.trim());
        if (answer.requiresEmailConfirmation) {
          if (alive.current) {
            setPendingEmail(trimmedEmail);
            setSuccessText(texts.ui_authscreen_account_created_confirm_your_email_then_return as string);
          }
        } else {
          if (alive.current) setSuccessText(texts.ui_authscreen_account_active_setting_up as string);
          onAuthSuccess?.(email, signedUpDisplayName(firstName, lastName, email));
        }
      }
    } catch (error) {
      console.error("Auth error:", error);
      if (alive.current) setErrorText(authErrorText(failureMessage(error), texts, "screen"));
    } finally {
      busyRef.current = false;
      if (alive.current) setBusy(false);
    }
  };

  const resend = async () => {
    if (busyRef.current) return;
    const address = pendingEmail !== "" ? pendingEmail : email.trim();
    if (address === "") {
      setErrorText(texts.ui_authscreen_enter_your_email_first as string);
      return;
    }
    busyRef.current = true;
    setBusy(true);
    setErrorText("");
    try {
      await authOperations().resendConfirmation(address);
      if (alive.current) setSuccessText(texts.ui_authscreen_confirmation_email_resent as string);
    } catch (error) {
      const message = (error as { message?: unknown } | null)?.message;
      if (alive.current) {
        setErrorText(error instanceof Error && typeof message === "string" && message !== "" ? message : (texts.ui_authscreen_failed_to_resend_confirmation as string));
      }
    } finally {
      busyRef.current = false;
      if (alive.current) setBusy(false);
    }
  };

  const title = mode === "recovery" ? texts.ui_authscreen_reset_password : mode === "signin" ? texts.ui_authmodal_welcome_back : texts.ui_authscreen_create_an_account;
  const subtitle = mode === "recovery" ? texts.ui_authscreen_we_will_send_a_reset_link_through : texts.ui_authscreen_sign_in_to_use_ai_dictation_and;
  const submitLabel = mode === "recovery" ? texts.ui_authscreen_send_reset_link : mode === "signin" ? texts.ui_authscreen_sign_in : texts.ui_authscreen_create_account;
  const linkClasses = "text-xs font-semibold text-neutral-600 underline-offset-4 hover:text-neutral-950 hover:underline disabled:opacity-50";

  return (
    <div data-screen="AuthScreen" className="flex h-full w-full flex-col bg-[#f7f7f6] text-neutral-900">
      <WindowBar role={role} texts={texts} />
      <div className="flex min-h-0 flex-1 overflow-y-auto px-4 pb-6">
        <div
          className={mergeClasses("m-auto w-full max-w-[440px] overflow-hidden rounded-3xl border border-neutral-200 bg-white shadow-sm", animated && "transition-[height] duration-300 motion-reduce:transition-none")}
          style={height === null ? undefined : { height }}
        >
          <div ref={inner} className="flex flex-col gap-4 p-7">
            <div className="flex flex-col items-center gap-3 text-center">
              <BrandWordmark height={32} />
              <h1 className="text-xl font-bold tracking-tight">{title as string}</h1>
              <p className="text-xs text-neutral-500">{subtitle as string}</p>
            </div>
            <AuthTabs signup={mode === "signup"} texts={texts} onSignIn={() => switchTo("signin")} onSignUp={() => switchTo("signup")} />
            {sessionEnded && errorText === "" && successText === "" && (
              <div role="status" data-notice="session-ended" className="rounded-xl border border-amber-200 bg-amber-50 px-3 py-2 text-xs text-amber-800">
                {texts.ui_authscreen_you_were_signed_out_sign_in_again as string}
              </div>
            )}
            <ErrorBox text={errorText} />
            {successText !== "" && (
              <div role="status" className="rounded-xl border border-emerald-200 bg-emerald-50 px-3 py-2 text-xs text-emerald-700">
                {successText}
              </div>
            )}
            {pendingEmail !== "" && (
              <button type="button" disabled={busy} onClick={() => void resend()} className={mergeClasses(linkClasses, "self-center")}>
                {texts.ui_authscreen_resend_confirmation_email as string}
              </button>
            )}
            <form noValidate onSubmit={(event) => void submit(event)} className="flex flex-col gap-3">
              {mode === "signup" && <NameFields texts={texts} firstName={firstName} lastName={lastName} onFirstName={setFirstName} onLastName={setLastName} />}
              <EmailField
                value={email}
                onChange={setEmail}
                texts={texts}
                autoFocus
                below={
                  mode === "signin" && (
                    <button type="button" onClick={() => switchTo("recovery")} className={mergeClasses(linkClasses, "self-end")}>
                      {texts.ui_authscreen_forgot_password as string}
                    </button>
                  )
                }
              />
              {mode !== "recovery" && (
                <PasswordField
                  texts={texts}
                  value={password}
                  onChange={setPassword}
                  visible={passwordVisible}
                  onToggleVisible={() => setPasswordVisible((v) => !v)}
                  autoComplete={mode === "signup" ? "new-password" : "current-password"}
                />
              )}
              <SubmitButton busy={busy} label={submitLabel as string} texts={texts} />
            </form>
            {mode === "signin" && (
              <button type="button" disabled={busy || email.trim() === ""} onClick={() => void resend()} className={mergeClasses(linkClasses, "self-center")}>
                {texts.ui_authscreen_missing_your_confirmation_email_resend_it as string}
              </button>
            )}
            {mode === "recovery" && (
              <button type="button" onClick={() => switchTo("signin")} className={mergeClasses(linkClasses, "self-center")}>
                {texts.ui_authscreen_back_to_sign_in as string}
              </button>
            )}
            <AuthFooter texts={texts} />
          </div>
        </div>
      </div>
    </div>
  );
}
