// What the page root needs of the hosted backend's sign-in state. The hosted-backend module
// implements it; until a backend is configured, the page runs signed out.

export interface SignedInUser {
  id: string;
  email?: string | null;
  created_at?: string;
  user_metadata?: { first_name?: unknown; last_name?: unknown; avatar_url?: unknown; [key: string]: unknown } | null;
}

export interface Profile {
  id: string;
  email?: string | null;
  first_name?: string | null;
  last_name?: string | null;
  avatar_url?: string | null;
  created_at?: string;
  updated_at?: string;
}

export interface SignInState {
  /** Settles once the stored sign-in has been read. */
  waitForInitialSession(): Promise<{ user: SignedInUser | null; error: unknown }>;
  /** Calls back at once with the current user, then on every change; answers the unsubscribe. */
  onAuthChange(listener: (user: SignedInUser | null) => void): () => void;
  fetchProfile(userId: string): Promise<Profile | null>;
}

/** A page without a configured backend: nobody is ever signed in. */
export const unconfiguredSignIn: SignInState = {
  async waitForInitialSession() {
    return { user: null, error: null };
  },
  onAuthChange(listener) {
    listener(null);
    return () => {};
  },
  async fetchProfile() {
    return null;
  },
};

let current: SignInState = unconfiguredSignIn;

export function signInState(): SignInState {
  return current;
}

/** Installed by the hosted-backend module when the page's script loads. */
export function provideSignInState(state: SignInState): void {
  current = state;
}
