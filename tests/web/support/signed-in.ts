import type { SignInState, SignedInUser } from "../../../web/core/sign-in";

/** A sign-in that starts, and stays, with `user` (null: nobody) and reads no profile. */
export const signedIn = (user: SignedInUser | null): SignInState => ({
  waitForInitialSession: async () => ({ user, error: null }),
  onAuthChange: (listener) => {
    listener(user);
    return () => {};
  },
  fetchProfile: async () => null,
});
