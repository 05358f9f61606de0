// The account section of the settings dialog: profile names and avatar, sign-in and sign-out,
// and the reset of the account's local data on this device.
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { hostedBackend, sessionChanged } from "../core/hosted-backend";
import { messagesForLanguage, type Messages } from "../core/messages";
import type { Settings } from "../core/settings";
import type { Profile, SignedInUser } from "../core/sign-in";
import { Button, Input, SkivCard } from "../core/ui";
import { ConfirmDialog } from "../core/collection-ui";
import { resetLocalData } from "./account-reset";
import { AuthModal } from "./auth-modal";
import { AvatarEditor } from "./avatar-editor";
import { failureMessage } from "./section-save";

export const pleaseTryAgain = "Please try again";
export const guestEmail = "guest@zelvon.example";
const firstNamePlaceholder = "Dewi";

/** What the section needs of the hosted backend (tests give their own). */
export interface AccountBackend {
  getCurrentUser(): SignedInUser | null;
  onAuthChange(listener: (user: SignedInUser | null) => void): () => void;
  fetchProfile(userId: string): Promise<Profile | null>;
  updateProfile(userId: string, changes: { first_name?: string; last_name?: string; avatar_url?: string }): Promise<Profile | null>;
  signOut(): Promise<void>;
}

export interface AccountSettingsTabProps {
  dictationBusy: boolean;
  formData: Settings;
  setFormData: (next: Settings) => void;
  onSave: (settings: Settings) => Promise<void>;
  backend?: AccountBackend;
}

function emailLocalPart(email: unknown): string {
  if (typeof email !== "string" || email === "") return "";
  const at = email.indexOf("@");
  return at < 0 ? email : email.slice(0, at);
}

/** The display name: "first last" when there is a first name, else the e-mail's local part. */
export function displayName(firstName: string, lastName: string, email: unknown, fallback: string): string {
  if (firstName !== "") return `${firstName} ${lastName}`.trim();
  return emailLocalPart(email) || fallback;
}

const metaText = (user: SignedInUser, field: "first_name" | "last_name") => {
  const value = user.user_metadata?.[field];
  return typeof value === "string" ? value : "";
};

type OpenDialog = "signin" | "avatar" | "reset" | null;

export function AccountSettingsTab({ dictationBusy, formData, setFormData, onSave, backend = hostedBackend }: AccountSettingsTabProps) {
  const language = formData.appLanguage || "id";
  const messages: Messages = messagesForLanguage(language);
  const copy = messages.account_copy;

  const [user, setUser] = useState<SignedInUser | null>(() => backend.getCurrentUser());
  const [profile, setProfile] = useState<Profile | null>(null);
  const [saving, setSaving] = useState(false);
  const [loadError, setLoadError] = useState("");
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const guard = useRef(false);
  const edited = useRef(false);
  const formRef = useRef(formData);
  formRef.current = formData;
  // The profile load outlives renders; it writes through the latest setter.
  const setFormRef = useRef(setFormData);
  setFormRef.current = setFormData;
  const userRef = useRef(user);
  userRef.current = user;
  const busyRef = useRef(dictationBusy);
  busyRef.current = dictationBusy;

  // Profile load: for the current user and every sign-in change, once per user id.
  useEffect(() => {
    let shown = true;
    let loadedFor = "";
    const unsubscribe = backend.onAuthChange((next) => {
      if (!shown) return;
      setUser(next);
      userRef.current = next;
      if (!next) {
        setProfile(null);
        return;
      }
      if (next.id === loadedFor) return;
      loadedFor = next.id;
      const id = next.id;
      backend
        .fetchProfile(id)
        .then((row) => {
          if (!row || !shown || backend.getCurrentUser()?.id !== id || edited.current) return;
          const firstName = (row.first_name || metaText(next, "first_name") || "").trim();
          const lastName = (row.last_name || metaText(next, "last_name") || "").trim();
          const form = formRef.current;
          const email = row.email || next.email || form.email || "";
          const avatarUrl = Object.prototype.hasOwnProperty.call(row, "avatar_url") ? row.avatar_url || "" : (form.avatarUrl ?? "");
          setProfile(row);
          setFormRef.current({
            ...form,
            firstName,
            lastName,
            email,
            avatarUrl,
            userName: displayName(firstName, lastName, row.email || next.email, messagesForLanguage(form.appLanguage || "id").account_copy.user),
          });
        })
        .catch(() => {
          if (shown) setLoadError("ui_accounttab_could_not_load_profile");
        });
    });
    return () => {
      shown = false;
      unsubscribe();
    };
  }, [backend]);

  const shownAvatar = typeof formData.avatarUrl === "string" ? formData.avatarUrl : (profile?.avatar_url ?? "");
  const firstName = typeof formData.firstName === "string" ? formData.firstName : "";
  const initial = (firstName.charAt(0) || (user?.email ?? "").charAt(0) || "T").toUpperCase();
  const shownName = firstName || emailLocalPart(user?.email) || copy.user;
  const shownEmail = user?.email || formData.email || guestEmail;

  /** One profile write at a time, checked against the user it started for. */
  async function writeProfile(changes: { first_name?: string; last_name?: string; avatar_url?: string }, next: () => Settings, savedText: string) {
    const signed = userRef.current;
    if (!signed) return;
    guard.current = true;
    edited.current = true;
    setSaving(true);
    setLoadError("");
    try {
      const record = next();
      const row = await backend.updateProfile(signed.id, changes);
      if (!row || backend.getCurrentUser()?.id !== signed.id) throw new Error(sessionChanged);
      await onSave(record);
      setProfile(row);
      setFormData(record);
      toast.success(savedText);
    } catch (error) {
      toast.error(failureMessage(error, messages.actionToast.saveFailed));
      throw error;
    } finally {
      guard.current = false;
      setSaving(false);
    }
  }

  const saveProfile = () => {
    if (guard.current || !userRef.current) return;
    const first = String(formRef.current.firstName ?? "").trim();
    const last = String(formRef.current.lastName ?? "").trim();
    void writeProfile(
      { first_name: first, last_name: last },
      () => ({ ...formRef.current, firstName: first, lastName: last, userName: displayName(first, last, userRef.current?.email, copy.user) }),
      messages.actionToast.profileSaved,
    ).catch(() => {});
  };

  const saveAvatar = async (image: string) => {
    if (guard.current || !userRef.current) throw new Error(pleaseTryAgain);
    await writeProfile({ avatar_url: image }, () => ({ ...formRef.current, avatarUrl: image }), messages.actionToast.avatarSaved);
  };

  const signOut = async () => {
    try {
      await backend.signOut();
    } catch (error) {
      toast.error(failureMessage(error, messages.actionToast.saveFailed));
    }
  };

  const typeName = (field: "firstName" | "lastName", value: string) => {
    edited.current = true;
    setFormData({ ...formRef.current, [field]: value });
  };

  const say = (key: string) => {
    const value = messages[key];
    return typeof value === "string" ? value : "";
  };

  const nameFields = [
    { id: "account-first-name", field: "firstName", label: copy.firstName, placeholder: firstNamePlaceholder, autoComplete: "given-name" },
    { id: "account-last-name", field: "lastName", label: copy.lastName, placeholder: "Zelvon", autoComplete: "family-name" },
  ] as const;

  return (
    <section data-screen="AccountSettingsTab" className="space-y-5">
      <div>
        <h2 className="text-xl font-bold text-neutral-950">{copy.title}</h2>
        <p className="mt-1 text-sm text-neutral-500">{copy.subtitle}</p>
      </div>
      {loadError !== "" && (
        <p role="alert" className="rounded-xl border border-red-200 bg-red-50 px-3 py-2 text-xs text-red-700">
          {say(loadError)}
        </p>
      )}
      <SkivCard className="divide-y divide-neutral-100">
        <div className="grid grid-cols-2 gap-4 px-5 py-4">
          {nameFields.map(({ id, field, label, placeholder, autoComplete }) => (
            <label key={id} className="block text-xs font-semibold text-neutral-700" htmlFor={id}>
              {label}
              <Input
                id={id}
                className="mt-1.5"
                maxLength={100}
                placeholder={placeholder}
                autoComplete={autoComplete}
                disabled={saving}
                value={typeof formData[field] === "string" ? (formData[field] as string) : ""}
                onChange={(event) => typeName(field, event.target.value)}
              />
            </label>
          ))}
        </div>
        <div className="flex items-center justify-between gap-4 px-5 py-4">
          <div>
            <p className="text-sm font-semibold text-neutral-900">{copy.accountEmail}</p>
            <p className="text-xs text-neutral-500">{copy.accountEmailDescription}</p>
          </div>
          <div title={shownEmail} data-testid="account-email" className="max-w-[50%] truncate rounded-xl border border-neutral-200 bg-neutral-50 px-3 py-2 text-sm text-neutral-700">
            {shownEmail}
          </div>
        </div>
        <div className="flex items-center justify-between gap-4 px-5 py-4">
          <div>
            <p className="text-sm font-semibold text-neutral-900">{copy.accountAvatar}</p>
            <p className="text-xs text-neutral-500">{copy.accountAvatarDescription}</p>
          </div>
          <div className="flex items-center gap-3">
            <span data-testid="account-avatar" className="flex h-10 w-10 items-center justify-center overflow-hidden rounded-full bg-neutral-900 text-sm font-bold text-white">
              {shownAvatar !== "" ? <img src={shownAvatar} alt="" className="h-full w-full object-cover" /> : initial}
            </span>
            <span className="text-sm font-semibold text-neutral-900">{shownName}</span>
            <Button variant="outline" size="sm" disabled={saving} onClick={() => setDialog("avatar")}>
              {copy.editAvatar}
            </Button>
          </div>
        </div>
      </SkivCard>
      <div className="flex flex-wrap items-center gap-2">
        {user ? (
          <Button variant="outline" disabled={saving} onClick={() => void signOut()}>
            {copy.signOut}
          </Button>
        ) : (
          <Button variant="outline" onClick={() => setDialog("signin")}>
            {copy.signIn}
          </Button>
        )}
        <Button variant="danger" disabled={saving} onClick={() => setDialog("reset")}>
          {copy.resetLocalData}
        </Button>
        <Button className="ml-auto" disabled={saving} onClick={saveProfile}>
          {saving ? copy.saving : copy.saveProfile}
        </Button>
      </div>

      <AvatarEditor
        isOpen={dialog === "avatar"}
        avatar={shownAvatar}
        initial={initial}
        lang={language}
        onClose={() => setDialog(null)}
        onSave={saveAvatar}
      />
      <AuthModal
        isOpen={dialog === "signin"}
        lang={language === "en" ? "en" : "id"}
        onClose={() => setDialog(null)}
        onAuthSuccess={(email, name) => {
          const words = name.split(/\s+/).filter((word) => word !== "");
          setFormData({ ...formRef.current, email, userName: name, firstName: words[0] ?? "", lastName: words.slice(1).join(" ") });
        }}
      />
      <ConfirmDialog
        isOpen={dialog === "reset"}
        title={copy.resetTitle}
        description={copy.resetDescription}
        confirmLabel={copy.confirmReset}
        cancelLabel={copy.cancel}
        closeLabel={messages.ui_authmodal_close}
        onClose={() => setDialog(null)}
        onConfirm={() =>
          resetLocalData({
            isDictationBusy: () => busyRef.current,
            currentUserId: () => userRef.current?.id ?? null,
            signedInUserId: () => backend.getCurrentUser()?.id ?? null,
            signOut: () => backend.signOut(),
            dictationBusyText: say("ui_accounttab_finish_or_cancel_the_current_dictation_before"),
          })
        }
      />
    </section>
  );
}
