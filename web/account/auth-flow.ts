// What the sign-in screen and the sign-in dialog share: the backend calls they make, the name
// handed to their callers, and how the backend's refusals are worded for the user.
import { hostedBackend } from "../core/hosted-backend";
import type { Messages } from "../core/messages";
import { isEngineNetworkMessage } from "../core/network-failure";
import type { SignedInUser } from "../core/sign-in";

export const genericAuthError = "Terjadi kesalahan autentikasi.";

export interface AuthOperations {
  signIn(email: string, password: string): Promise<{ user: SignedInUser | null }>;
  signUp(email: string, password: string, firstName?: string, lastName?: string): Promise<{ requiresEmailConfirmation: boolean }>;
  requestPasswordReset(email: string): Promise<void>;
  resendConfirmation(email: string): Promise<void>;
}

/** Read at each call, so the one backend object of the page is used (tests replace it). */
export function authOperations(): AuthOperations {
  return hostedBackend as unknown as AuthOperations;
}

const beforeAt = (email: string) => email.split("@")[0];

export function signedInDisplayName(user: SignedInUser | null | undefined, emailField: string): string {
  const meta = user?.user_metadata ?? null;
  const first = typeof meta?.first_name === "string" ? meta.first_name : "";
  if (first !== "") {
    const last = typeof meta?.last_name === "string" ? meta.last_name : "";
    return `${first} ${last}`.trim();
  }
  return beforeAt(emailField);
}

export function signedUpDisplayName(firstName: string, lastName: string, emailField: string): string {
  // Each part trimmed first, as the backend stores them: no run of blanks in the middle.
  const name = `${firstName.trim()} ${lastName.trim()}`.trim();
  return name !== "" ? name : beforeAt(emailField);
}

export function failureMessage(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" && message !== "" ? message : genericAuthError;
}

/** The user's wording of a backend refusal; the dialog shows an unreachable service's text as it is. */
export function authErrorText(message: string, texts: Messages, surface: "screen" | "modal"): string {
  if (message.includes("Invalid login credentials")) {
    return (surface === "screen" ? texts.ui_authscreen_invalid_email_or_password : texts.ui_authmodal_invalid_email_or_password) as string;
  }
  if (message.includes("User already registered")) {
    return (surface === "screen" ? texts.ui_authscreen_email_is_already_registered_please_sign_in : texts.ui_authmodal_email_is_already_registered_please_sign_in) as string;
  }
  if (surface === "screen" && isEngineNetworkMessage(message)) return texts.ui_authscreen_cannot_connect_check_your_internet_connection_and as string;
  return message;
}
