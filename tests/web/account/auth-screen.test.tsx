import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AuthScreen, type AuthScreenMode } from "../../../web/account/auth-screen";
import { authErrorText, signedInDisplayName } from "../../../web/account/auth-flow";
import { messagesForLanguage } from "../../../web/core/messages";
import { HostedBackend } from "../../../web/core/hosted-backend";
import { backendFor, MemoryStorage, standinKey, useStandin } from "../support/standin";
import { testBackend } from "./backend-stub";
import { sessionEndedKey } from "../../../web/core/storage-keys";

vi.mock("../../../web/core/hosted-backend", async (original) => (await import("./backend-stub")).replaceHostedBackend(original));

const env = useStandin();
// Real sign-ins hash passwords; on a loaded machine they take seconds.
configure({ asyncUtilTimeout: 20_000 });
const id = messagesForLanguage("id");
const en = messagesForLanguage("en");

async function useFreshBackend() {
  const backend = backendFor(env.standin);
  env.backends.push(backend);
  await backend.waitForInitialSession();
  testBackend.current = backend;
  return backend;
}

function field(label: string) {
  return screen.getByLabelText(label) as HTMLInputElement;
}

function type(label: string, value: string) {
  fireEvent.change(field(label), { target: { value } });
}

function showScreen(mode: AuthScreenMode = "signin", onAuthSuccess = vi.fn(), lang: "id" | "en" = "en") {
  render(<AuthScreen initialMode={mode} onAuthSuccess={onAuthSuccess} lang={lang} />);
  return onAuthSuccess;
}

const submit = () => fireEvent.submit(field("Email").closest("form")!);
const mail = () => env.standin.call<Array<{ kind: string; email: string; redirect_to: string }>>("GET", "/__standin/mail");

describe("sign-in screen against the backend", () => {
  it("signs in and hands back the e-mail as typed and the profile's name", async () => {
    const backend = await useFreshBackend();
    await env.standin.seedUser("rina@example.com", "secret-pass", { first_name: "Rina", last_name: "Putri" });
    const onAuthSuccess = showScreen();
    type("Email", "rina@example.com");
    type(en.ui_authmodal_password as string, "secret-pass");
    submit();
    await screen.findByText(en.ui_authscreen_signed_in_successfully_setting_up as string);
    expect(onAuthSuccess).toHaveBeenCalledWith("rina@example.com", "Rina Putri");
    expect(backend.getCurrentUser()?.email).toBe("rina@example.com");
  });

  it("shows wrong credentials in the user's words and keeps what was typed", async () => {
    await useFreshBackend();
    await env.standin.seedUser("budi@example.com", "right-pass");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const onAuthSuccess = showScreen("signin", vi.fn(), "id");
    type("Email", "budi@example.com");
    type(id.ui_authmodal_password as string, "wrong-pass");
    submit();
    expect((await screen.findByRole("alert")).textContent).toBe(id.ui_authscreen_invalid_email_or_password);
    expect(field("Email").value).toBe("budi@example.com");
    expect(field(id.ui_authmodal_password as string).value).toBe("wrong-pass");
    expect(onAuthSuccess).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalledWith("Auth error:", expect.anything());
    expect((screen.getByRole("button", { name: id.ui_authscreen_sign_in as string }) as HTMLButtonElement).disabled).toBe(false);
    error.mockRestore();
  });

  it("says the service cannot be reached when the request never arrives", async () => {
    // The web view words a request that never left as "Failed to fetch".
    const browserFetch: typeof fetch = (input, init) => fetch(input, init).catch(() => Promise.reject(new TypeError("Failed to fetch")));
    const backend = new HostedBackend({ url: env.standin.url, key: standinKey, siteUrl: "https://site.example", storage: new MemoryStorage(), storageKey: "sb-offline", fetch: browserFetch });
    env.backends.push(backend);
    await backend.waitForInitialSession();
    testBackend.current = backend;
    await env.standin.call("POST", "/__standin/faults", { path: "/auth/v1/token", network: true });
    vi.spyOn(console, "error").mockImplementation(() => {});
    showScreen();
    type("Email", "offline@example.com");
    type(en.ui_authmodal_password as string, "secret-pass");
    submit();
    expect((await screen.findByRole("alert")).textContent).toBe(en.ui_authscreen_cannot_connect_check_your_internet_connection_and);
    vi.mocked(console.error).mockRestore();
  });

  it("a sign-up without confirmation is active at once and names the user by the fields", async () => {
    const backend = await useFreshBackend();
    const onAuthSuccess = showScreen("signup");
    type(en.ui_authmodal_first_name as string, "  Dewi ");
    type(en.ui_authmodal_last_name as string, " Lestari ");
    type("Email", "dewi@example.com");
    type(en.ui_authmodal_password as string, " 8 chars");
    submit();
    await screen.findByText(en.ui_authscreen_account_active_setting_up as string);
    expect(onAuthSuccess).toHaveBeenCalledWith("dewi@example.com", "Dewi Lestari");
    expect(backend.getCurrentUser()?.user_metadata).toMatchObject({ first_name: "Dewi", last_name: "Lestari" });
    // The password is sent as typed, its leading blank included.
    await backend.signOut();
    await expect(backend.signIn("dewi@example.com", " 8 chars")).resolves.toBeTruthy();
  });

  it("an already registered address is reported as such", async () => {
    await useFreshBackend();
    await env.standin.seedUser("taken@example.com");
    vi.spyOn(console, "error").mockImplementation(() => {});
    showScreen("signup");
    type(en.ui_authmodal_first_name as string, "Taken");
    type("Email", "taken@example.com");
    type(en.ui_authmodal_password as string, "long-enough");
    submit();
    expect((await screen.findByRole("alert")).textContent).toBe(en.ui_authscreen_email_is_already_registered_please_sign_in);
    vi.mocked(console.error).mockRestore();
  });

  it("remembers a sign-up awaiting confirmation and resends to it after the field changed", async () => {
    await useFreshBackend();
    await env.standin.call("POST", "/__standin/config", { confirmEmail: true });
    try {
      const onAuthSuccess = showScreen("signup");
      type(en.ui_authmodal_first_name as string, "Sari");
      type("Email", "sari@example.com");
      type(en.ui_authmodal_password as string, "secret-pass");
      submit();
      await screen.findByText(en.ui_authscreen_account_created_confirm_your_email_then_return as string);
      expect(onAuthSuccess).not.toHaveBeenCalled();
      expect(screen.getByRole("tab", { name: en.ui_authmodal_sign_up as string }).getAttribute("aria-selected")).toBe("true");

      fireEvent.click(screen.getByRole("tab", { name: en.ui_authmodal_sign_in as string }));
      expect(screen.queryByText(en.ui_authscreen_account_created_confirm_your_email_then_return as string)).toBeNull();
      type("Email", "someone-else@example.com");
      fireEvent.click(screen.getByRole("button", { name: en.ui_authscreen_resend_confirmation_email as string }));
      await screen.findByText(en.ui_authscreen_confirmation_email_resent as string);
      const sent = (await mail()).filter((m) => m.kind === "signup");
      expect(sent.map((m) => m.email)).toEqual(["sari@example.com", "sari@example.com"]);
      expect(sent[0].redirect_to).toBe("https://site.example/auth/confirmed");
    } finally {
      await env.standin.call("POST", "/__standin/config", { confirmEmail: false });
    }
  });

  it("recovery asks for a reset link without a password and stays in recovery", async () => {
    await useFreshBackend();
    await env.standin.seedUser("lupa@example.com");
    showScreen();
    fireEvent.click(screen.getByRole("button", { name: en.ui_authscreen_forgot_password as string }));
    expect(screen.queryByLabelText(en.ui_authmodal_password as string)).toBeNull();
    expect(screen.getByRole("heading").textContent).toBe(en.ui_authscreen_reset_password);
    type("Email", "lupa@example.com");
    submit();
    await screen.findByText(en.ui_authscreen_if_the_account_exists_a_reset_link as string);
    expect((await mail()).filter((m) => m.kind === "recovery").map((m) => [m.email, m.redirect_to])).toEqual([["lupa@example.com", "https://site.example/auth/reset"]]);
    expect(screen.getByRole("button", { name: en.ui_authscreen_send_reset_link as string })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: en.ui_authscreen_back_to_sign_in as string }));
    expect(screen.queryByText(en.ui_authscreen_if_the_account_exists_a_reset_link as string)).toBeNull();
    expect(field("Email").value).toBe("lupa@example.com");
  });
});

describe("sign-in screen checks before any request", () => {
  // The form validates itself: the engine's own notice would speak the engine's language.
  it.each([
    ["a 7-character sign-up password", "signup", "Ana", "ana@example.com", "1234567", en.ui_authscreen_password_must_be_at_least_8_characters, null],
    ["a sign-up password of eight blanks", "signup", "Ana", "ana@example.com", "        ", en.ui_authscreen_complete_all_required_fields, null],
    ["a sign-in password of blanks", "signin", "", "ana@example.com", "   ", en.ui_authscreen_complete_all_required_fields, null],
    ["a sign-up with every field empty", "signup", "", "", "", en.ui_authscreen_complete_all_required_fields, en.ui_authmodal_first_name],
    ["a sign-up without a first name", "signup", "", "ana@example.com", "long-enough", en.ui_authscreen_complete_all_required_fields, en.ui_authmodal_first_name],
    ["an e-mail address without a domain", "signin", "", "ana@", "long-enough", en.ui_authscreen_enter_a_valid_email_address, "Email"],
    ["a malformed address in recovery", "recovery", "", "ana example.com", "", en.ui_authscreen_enter_a_valid_email_address, "Email"],
    ["a malformed address with the first name missing", "signup", "", "ana@", "long-enough", en.ui_authscreen_complete_all_required_fields, en.ui_authmodal_first_name],
    ["an empty sign-in password", "signin", "", "ana@example.com", "", en.ui_authscreen_complete_all_required_fields, en.ui_authmodal_password],
  ] as const)("refuses %s", async (_name, mode, firstName, email, password, message, focused) => {
    const backend = await useFreshBackend();
    const signIn = vi.spyOn(backend, "signIn");
    const signUp = vi.spyOn(backend, "signUp");
    showScreen(mode);
    if (mode === "signup") type(en.ui_authmodal_first_name as string, firstName);
    type("Email", email);
    if (mode !== "recovery") type(en.ui_authmodal_password as string, password);
    expect(field("Email").closest("form")!.noValidate).toBe(true);
    submit();
    expect(screen.getByRole("alert").textContent).toBe(message);
    if (focused !== null) expect(document.activeElement).toBe(field(focused as string));
    expect(signIn).not.toHaveBeenCalled();
    expect(signUp).not.toHaveBeenCalled();
  });

  it("says a malformed address is not valid in the interface's language", async () => {
    await useFreshBackend();
    showScreen("signin", vi.fn(), "id");
    type("Email", "ana@");
    type(id.ui_authmodal_password as string, "long-enough");
    submit();
    expect(screen.getByRole("alert").textContent).toBe(id.ui_authscreen_enter_a_valid_email_address);
  });

  it.each(["signin", "recovery"] as const)("two submits in one task send one request (%s)", async (mode) => {
    const backend = await useFreshBackend();
    const address = `twice-${mode}@example.com`;
    await env.standin.seedUser(address, "secret-pass");
    const signIn = vi.spyOn(backend, "signIn");
    const reset = vi.spyOn(backend, "requestPasswordReset");
    showScreen(mode);
    type("Email", address);
    if (mode === "signin") type(en.ui_authmodal_password as string, "secret-pass");
    const form = field("Email").closest("form")!;
    act(() => {
      form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
      form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    });
    await screen.findByText((mode === "signin" ? en.ui_authscreen_signed_in_successfully_setting_up : en.ui_authscreen_if_the_account_exists_a_reset_link) as string);
    expect(signIn.mock.calls.length + reset.mock.calls.length).toBe(1);
  });

  it("the sign-in resend button needs an e-mail that is not blank", async () => {
    await useFreshBackend();
    showScreen();
    const resend = () => screen.getByRole("button", { name: en.ui_authscreen_missing_your_confirmation_email_resend_it as string }) as HTMLButtonElement;
    expect(resend().disabled).toBe(true);
    type("Email", "   ");
    expect(resend().disabled).toBe(true);
    type("Email", "a@example.com");
    expect(resend().disabled).toBe(false);
  });

  it("while a request runs, the submit button is disabled and says so", async () => {
    await useFreshBackend();
    await env.standin.call("POST", "/__standin/faults", { path: "/auth/v1/recover", delayMs: 400 });
    showScreen("recovery");
    type("Email", "slow@example.com");
    submit();
    const button = (await screen.findByRole("button", { name: en.ui_authmodal_processing as string })) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    await screen.findByText(en.ui_authscreen_if_the_account_exists_a_reset_link as string);
  });

  it("the eye button shows the password and stays out of the tab order", async () => {
    await useFreshBackend();
    showScreen();
    const eye = screen.getByRole("button", { name: en.ui_authmodal_show_password as string });
    expect(eye.tabIndex).toBe(-1);
    fireEvent.click(eye);
    expect(field(en.ui_authmodal_password as string).type).toBe("text");
    expect(screen.getByRole("button", { name: en.ui_authmodal_hide_password as string })).toBeTruthy();
  });
});

describe("wording of the outcome", () => {
  it.each([
    [{ first_name: "Rina", last_name: "Putri" }, "Rina Putri"],
    [{ first_name: "Rina" }, "Rina"],
    [{ first_name: "", last_name: "Putri" }, "rina.p"],
    [{ last_name: "Putri" }, "rina.p"],
    [null, "rina.p"],
  ])("metadata %j gives the display name %s", (meta, name) => {
    expect(signedInDisplayName({ id: "u", user_metadata: meta }, "rina.p@example.com")).toBe(name);
  });

  it.each([
    ["Invalid login credentials", "screen", en.ui_authscreen_invalid_email_or_password],
    ["Invalid login credentials", "modal", en.ui_authmodal_invalid_email_or_password],
    ["User already registered", "modal", en.ui_authmodal_email_is_already_registered_please_sign_in],
    ["TypeError: Failed to fetch", "screen", en.ui_authscreen_cannot_connect_check_your_internet_connection_and],
    ["TypeError: Failed to fetch", "modal", "TypeError: Failed to fetch"],
    ["TypeError: Load failed", "screen", en.ui_authscreen_cannot_connect_check_your_internet_connection_and],
    ["TypeError: NetworkError when attempting to fetch resource.", "screen", en.ui_authscreen_cannot_connect_check_your_internet_connection_and],
    ["Email not confirmed", "screen", "Email not confirmed"],
  ] as const)("%s on the %s", (message, surface, shown) => {
    expect(authErrorText(message, en, surface)).toBe(shown);
  });
});

describe("texts of the form", () => {
  it.each([
    ["id", "nama@contoh.com"],
    ["en", "name@example.com"],
  ] as const)("the e-mail field's example address follows the interface language (%s)", async (lang, placeholder) => {
    await useFreshBackend();
    showScreen("signin", vi.fn(), lang);
    expect(field("Email").placeholder).toBe(placeholder);
  });
});

describe("window bar of the signed-out window", () => {
  function inShell(label: string, refuse: string[] = []) {
    const calls: string[] = [];
    window.__ZELVON_IPC__ = {
      label,
      invoke: async (name: string) => {
        calls.push(name);
        if (refuse.includes(name)) throw new Error("refused");
        return null;
      },
    };
    return calls;
  }

  it.each([
    ["dashboard", ["window|minimize"], ["hide_dashboard"], "window|toggle_maximize"],
    ["scratchpad", ["window|minimize"], ["close_scratchpad"], "window|toggle_maximize"],
  ])("in the %s window it minimises, closes and toggles maximise of that window", async (label, minimised, closed, maximised) => {
    const calls = inShell(label);
    await useFreshBackend();
    showScreen();
    const bar = document.querySelector("[data-window-bar]")!;
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: en.ui_authscreen_minimize as string }));
    await waitFor(() => expect(calls).toEqual(minimised));
    calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: en.ui_authmodal_close as string }));
    await waitFor(() => expect(calls).toEqual(closed));
    calls.length = 0;
    fireEvent.mouseDown(bar, { button: 0, detail: 1 });
    await waitFor(() => expect(calls).toEqual(["window|start_dragging"]));
    calls.length = 0;
    fireEvent.doubleClick(bar);
    await waitFor(() => expect(calls).toEqual([maximised]));
  });

  it("uses the shell's own command where the platform refuses, and swallows a failure of both", async () => {
    const calls = inShell("scratchpad", ["window|minimize", "minimize_scratchpad"]);
    await useFreshBackend();
    vi.spyOn(console, "error").mockImplementation(() => {});
    showScreen();
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: en.ui_authscreen_minimize as string }));
    await waitFor(() => expect(calls).toEqual(["window|minimize", "minimize_scratchpad"]));
    expect(screen.queryByRole("alert")).toBeNull();
    vi.mocked(console.error).mockRestore();
  });
});

describe("the notice of a session the backend ended", () => {
  it.each([
    ["id", "Anda telah dikeluarkan. Masuk lagi."],
    ["en", "You were signed out. Sign in again."],
  ] as const)("in %s it is shown until the next sign-in", async (lang, text) => {
    localStorage.setItem(sessionEndedKey, String(Date.now()));
    const backend = await useFreshBackend();
    await env.standin.seedUser(`again-${lang}@example.com`, "secret-pass");
    const view = render(<AuthScreen initialMode="signin" onAuthSuccess={vi.fn()} lang={lang} />);
    expect(screen.getByRole("status").textContent).toBe(text);
    await backend.signIn(`again-${lang}@example.com`, "secret-pass");
    view.unmount();
    render(<AuthScreen initialMode="signin" onAuthSuccess={vi.fn()} lang={lang} />);
    expect(screen.queryByText(text)).toBeNull();
  });
});
