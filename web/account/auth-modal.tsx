// The settings dialog's smaller sign-in and sign-up dialog. It stays mounted with its opener, so
// what the user typed survives closing and reopening it.
import { X } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { toast } from "sonner";
import { messagesForLanguage, type AppLanguage } from "../core/messages";
import { BrandWordmark, Dialog, DialogContent, DialogDescription, DialogTitle } from "../core/ui";
import { AuthFooter, AuthTabs, EmailField, ErrorBox, Hint, NameFields, PasswordField, SubmitButton, formCheckProblem } from "./auth-fields";
import { authErrorText, authOperations, failureMessage, signedInDisplayName, signedUpDisplayName } from "./auth-flow";

export interface AuthModalProps {
  isOpen: boolean;
  onClose: () => void;
  onAuthSuccess: (email: string, displayName: string) => void;
  lang?: AppLanguage;
}

export const signInCloseDelayMs = 800;
export const signUpCloseDelayMs = 1200;

export function AuthModal({ isOpen, onClose, onAuthSuccess, lang = "id" }: AuthModalProps) {
  const texts = messagesForLanguage(lang);
  const [mode, setMode] = useState<"signin" | "signup">("signin");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [firstName, setFirstName] = useState("");
  const [lastName, setLastName] = useState("");
  const [passwordVisible, setPasswordVisible] = useState(false);
  const [busy, setBusy] = useState(false);
  const [errorText, setErrorText] = useState("");
  const busyRef = useRef(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(
    () => () => {
      if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    },
    [],
  );

  const closeLater = (delayMs: number) => {
    if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      onCloseRef.current();
    }, delayMs);
  };

  const requestClose = () => {
    if (!busyRef.current) onClose();
  };

  const switchTo = (next: "signin" | "signup") => {
    setMode(next);
    setErrorText("");
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (busyRef.current) return;
    setErrorText("");
    const trimmedEmail = email.trim();
    if (trimmedEmail === "" || password.trim() === "") {
      setErrorText(texts.ui_authmodal_email_and_password_are_required as string);
      return;
    }
    const problem = formCheckProblem(event.currentTarget);
    if (problem !== null) {
      setErrorText((problem === "email" ? texts.ui_authscreen_enter_a_valid_email_address : texts.ui_authscreen_complete_all_required_fields) as string);
      return;
    }
    if (mode === "signup" && password.length < 6) {
      setErrorText(texts.ui_authmodal_password_must_be_at_least_6_characters as string);
      return;
    }
    busyRef.current = true;
    setBusy(true);
    const backend = authOperations();
    try {
      if (mode === "signin") {
        const answer = await backend.signIn(trimmedEmail, password);
        toast.success(texts.ui_authmodal_signed_in_successfully as string);
        onAuthSuccess(email, signedInDisplayName(answer?.user, email));
        closeLater(signInCloseDelayMs);
      } else {
        await backend.signUp(trimmedEmail, password, firstName.trim(), lastName.trim());
        toast.success(texts.ui_authmodal_account_created_check_your_email_if_verification as string);
        onAuthSuccess(email, signedUpDisplayName(firstName, lastName, email));
        closeLater(signUpCloseDelayMs);
      }
    } catch (error) {
      console.error("Auth error:", error);
      toast.error(authErrorText(failureMessage(error), texts, "modal"));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const closeLabel = texts.ui_authmodal_close as string;
  const refuseWhileBusy = (event: Event) => {
    if (busyRef.current) event.preventDefault();
  };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && requestClose()}>
      <DialogContent
        overlayClassName="z-[200] bg-black/50"
        className="z-[201] max-h-[92vh] w-[calc(100vw-2rem)] max-w-[440px] overflow-y-auto rounded-3xl bg-white p-7 shadow-2xl"
        onEscapeKeyDown={refuseWhileBusy}
        onInteractOutside={refuseWhileBusy}
      >
        <Hint label={closeLabel}>
          <button
            type="button"
            aria-label={closeLabel}
            disabled={busy}
            onClick={requestClose}
            data-dialog-close=""
            className="absolute right-4 top-4 flex h-8 w-8 items-center justify-center rounded-full bg-neutral-100 text-neutral-600 hover:bg-neutral-200 disabled:opacity-50"
          >
            <X size={15} aria-hidden="true" />
          </button>
        </Hint>
        <div className="flex flex-col gap-4">
          <div className="flex flex-col items-center gap-3 text-center">
            <BrandWordmark height={28} />
            <DialogTitle className="text-xl font-bold tracking-tight">
              {(mode === "signin" ? texts.ui_authmodal_welcome_back : texts.ui_authmodal_create_an_account) as string}
            </DialogTitle>
            <DialogDescription className="text-xs">{texts.ui_authmodal_sync_your_personal_dictionary_scratchpad_notes_and as string}</DialogDescription>
          </div>
          <AuthTabs signup={mode === "signup"} texts={texts} onSignIn={() => switchTo("signin")} onSignUp={() => switchTo("signup")} />
          <ErrorBox text={errorText} />
          <form noValidate onSubmit={(event) => void submit(event)} className="flex flex-col gap-3">
            {mode === "signup" && <NameFields texts={texts} firstName={firstName} lastName={lastName} onFirstName={setFirstName} onLastName={setLastName} />}
            <EmailField value={email} onChange={setEmail} texts={texts} autoFocus />
            <PasswordField
              texts={texts}
              value={password}
              onChange={setPassword}
              visible={passwordVisible}
              onToggleVisible={() => setPasswordVisible((v) => !v)}
              autoComplete={mode === "signup" ? "new-password" : "current-password"}
            />
            <SubmitButton busy={busy} label={(mode === "signin" ? texts.ui_authmodal_sign_in : texts.ui_authmodal_create_account) as string} texts={texts} />
          </form>
          <AuthFooter texts={texts} />
        </div>
      </DialogContent>
    </Dialog>
  );
}
