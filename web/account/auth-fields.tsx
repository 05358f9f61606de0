// Form pieces the sign-in screen and the sign-in dialog draw alike.
import { Eye, EyeOff, Loader2 } from "lucide-react";
import { useId, type ReactElement, type ReactNode } from "react";
import type { Messages } from "../core/messages";
import { Input, Tooltip, TooltipContent, TooltipProvider, TooltipTrigger, mergeClasses } from "../core/ui";

/** A tooltip that works wherever the component is mounted (the dialogs carry their own provider). */
export function Hint({ label, side = "bottom", children }: { label: string; side?: "top" | "bottom" | "left" | "right"; children: ReactElement }) {
  return (
    <TooltipProvider delayDuration={300}>
      <Tooltip>
        <TooltipTrigger asChild>{children}</TooltipTrigger>
        <TooltipContent side={side}>{label}</TooltipContent>
      </Tooltip>
    </TooltipProvider>
  );
}

/**
 * The form's own checks (required fields, the e-mail format), run without the engine's notice,
 * whose text would be in the engine's language rather than the interface's: what fails first,
 * "email" for an address that is filled in but malformed, or null when they pass; the first
 * field that fails takes the focus.
 */
export function formCheckProblem(form: HTMLFormElement): "required" | "email" | null {
  const failing = [...form.elements].find((e): e is HTMLInputElement => e instanceof HTMLInputElement && !e.checkValidity());
  if (!failing) return null;
  failing.focus();
  return failing.validity.typeMismatch && failing.type === "email" ? "email" : "required";
}

export function AuthTabs({ signup, texts, onSignIn, onSignUp }: { signup: boolean; texts: Messages; onSignIn: () => void; onSignUp: () => void }) {
  const tab = (selected: boolean, label: string, onClick: () => void) => (
    <button
      type="button"
      role="tab"
      aria-selected={selected}
      onClick={onClick}
      className={mergeClasses("relative z-10 h-8 rounded-lg text-xs font-semibold transition-colors", selected ? "text-neutral-950" : "text-neutral-500 hover:text-neutral-800")}
    >
      {label}
    </button>
  );
  return (
    <div role="tablist" className="relative grid grid-cols-2 rounded-xl bg-neutral-100 p-1">
      {/* Both tabs are equally wide, so the highlight sits right after any resize without moving. */}
      <span
        aria-hidden="true"
        data-tab-highlight={signup ? "signup" : "signin"}
        className={mergeClasses(
          "absolute bottom-1 left-1 top-1 w-[calc(50%-4px)] rounded-lg bg-white shadow-sm transition-transform duration-[250ms] motion-reduce:transition-none",
          signup ? "translate-x-full" : "translate-x-0",
        )}
      />
      {tab(!signup, texts.ui_authmodal_sign_in as string, onSignIn)}
      {tab(signup, texts.ui_authmodal_sign_up as string, onSignUp)}
    </div>
  );
}

function Field({ label, children, id }: { label: string; id: string; children: ReactNode }) {
  return (
    <div className="flex min-w-0 flex-1 flex-col gap-1.5">
      <label htmlFor={id} className="text-xs font-semibold text-neutral-700">
        {label}
      </label>
      {children}
    </div>
  );
}

export interface NameFieldsProps {
  texts: Messages;
  firstName: string;
  lastName: string;
  onFirstName: (value: string) => void;
  onLastName: (value: string) => void;
}

export function NameFields({ texts, firstName, lastName, onFirstName, onLastName }: NameFieldsProps) {
  const first = useId();
  const last = useId();
  return (
    <div className="flex gap-3">
      <Field id={first} label={texts.ui_authmodal_first_name as string}>
        <Input id={first} required autoComplete="given-name" placeholder="Nadia" value={firstName} onChange={(e) => onFirstName(e.target.value)} />
      </Field>
      <Field id={last} label={texts.ui_authmodal_last_name as string}>
        <Input id={last} autoComplete="family-name" placeholder="Zelvon" value={lastName} onChange={(e) => onLastName(e.target.value)} />
      </Field>
    </div>
  );
}

export function EmailField({
  value,
  onChange,
  texts,
  autoFocus,
  below,
}: {
  value: string;
  onChange: (value: string) => void;
  texts: Messages;
  autoFocus?: boolean;
  below?: ReactNode;
}) {
  const id = useId();
  return (
    <Field id={id} label="Email">
      <Input
        id={id}
        type="email"
        required
        autoComplete="email"
        autoFocus={autoFocus}
        placeholder={texts.ui_authfields_email_placeholder as string}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      {below}
    </Field>
  );
}

export interface PasswordFieldProps {
  texts: Messages;
  value: string;
  onChange: (value: string) => void;
  visible: boolean;
  onToggleVisible: () => void;
  autoComplete: string;
}

export function PasswordField({ texts, value, onChange, visible, onToggleVisible, autoComplete }: PasswordFieldProps) {
  const id = useId();
  const eyeLabel = (visible ? texts.ui_authmodal_hide_password : texts.ui_authmodal_show_password) as string;
  return (
    <Field id={id} label={texts.ui_authmodal_password as string}>
      <div className="relative">
        <Input
          id={id}
          type={visible ? "text" : "password"}
          required
          autoComplete={autoComplete}
          placeholder="••••••••"
          value={value}
          onChange={(e) => onChange(e.target.value)}
          className="pr-10"
        />
        <Hint label={eyeLabel}>
          <button
            type="button"
            tabIndex={-1}
            aria-label={eyeLabel}
            onClick={onToggleVisible}
            className="absolute right-1 top-1/2 flex h-7 w-7 -translate-y-1/2 items-center justify-center rounded-lg text-neutral-500 hover:bg-neutral-100"
          >
            {visible ? <EyeOff size={15} aria-hidden="true" /> : <Eye size={15} aria-hidden="true" />}
          </button>
        </Hint>
      </div>
    </Field>
  );
}

export function SubmitButton({ busy, label, texts }: { busy: boolean; label: string; texts: Messages }) {
  return (
    <button
      type="submit"
      disabled={busy}
      className="inline-flex h-10 w-full items-center justify-center gap-2 rounded-xl bg-neutral-950 text-sm font-semibold text-white transition hover:bg-neutral-800 disabled:opacity-60"
    >
      {busy ? (
        <>
          <Loader2 size={16} className="animate-spin" aria-hidden="true" />
          {texts.ui_authmodal_processing as string}
        </>
      ) : (
        label
      )}
    </button>
  );
}

export function AuthFooter({ texts }: { texts: Messages }) {
  return <p className="text-center text-[11px] leading-relaxed text-neutral-400">{texts.ui_authmodal_by_continuing_you_agree_to_zelvon_ai as string}</p>;
}

export function ErrorBox({ text }: { text: string }) {
  if (text === "") return null;
  return (
    <div role="alert" className="rounded-xl border border-red-200 bg-red-50 px-3 py-2 text-xs text-red-700">
      {text}
    </div>
  );
}
