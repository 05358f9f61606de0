import { configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { toast } from "sonner";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AuthModal, signInCloseDelayMs } from "../../../web/account/auth-modal";
import { messagesForLanguage } from "../../../web/core/messages";
import { AppToaster } from "../../../web/core/ui/toaster";
import { backendFor, useStandin } from "../support/standin";
import { testBackend } from "./backend-stub";

vi.mock("../../../web/core/hosted-backend", async (original) => (await import("./backend-stub")).replaceHostedBackend(original));

const env = useStandin();
// Real sign-ins hash passwords; on a loaded machine they take seconds.
configure({ asyncUtilTimeout: 20_000 });
// Toasts live in one store of the page; each test starts without the last one's.
afterEach(() => toast.dismiss());
const en = messagesForLanguage("en");

async function useFreshBackend() {
  const backend = backendFor(env.standin);
  env.backends.push(backend);
  await backend.waitForInitialSession();
  testBackend.current = backend;
  return backend;
}

/** The opener keeps the dialog mounted and toggles it, as the account section does. */
function Opener({ onAuthSuccess, onClose }: { onAuthSuccess: (email: string, name: string) => void; onClose: () => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <AppToaster closeLabel="Dismiss toast" />
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <AuthModal
        isOpen={open}
        lang="en"
        onAuthSuccess={onAuthSuccess}
        onClose={() => {
          onClose();
          setOpen(false);
        }}
      />
    </>
  );
}

function showModal() {
  const onAuthSuccess = vi.fn();
  const onClose = vi.fn();
  render(<Opener onAuthSuccess={onAuthSuccess} onClose={onClose} />);
  return { onAuthSuccess, onClose };
}

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const submit = () => fireEvent.submit(screen.getByLabelText("Email").closest("form")!);

describe("sign-in dialog", () => {
  it("signs in, tells its opener, and closes itself a moment later", async () => {
    await useFreshBackend();
    await env.standin.seedUser("modal@example.com", "secret-pass", { last_name: "Only" });
    const { onAuthSuccess, onClose } = showModal();
    // What the dialog showed when it closed, read at that moment: on a loaded machine the close
    // can come before the test next looks.
    let shownAtClose: string | null = null;
    onClose.mockImplementation(() => {
      shownAtClose = screen.queryByText(en.ui_authmodal_signed_in_successfully as string)?.textContent ?? null;
    });
    type("Email", "modal@example.com");
    type(en.ui_authmodal_password as string, "secret-pass");
    submit();
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1), { timeout: signInCloseDelayMs + 10_000 });
    expect(onAuthSuccess).toHaveBeenCalledWith("modal@example.com", "modal");
    expect(onAuthSuccess.mock.invocationCallOrder[0]).toBeLessThan(onClose.mock.invocationCallOrder[0]);
    expect(shownAtClose).toBe(en.ui_authmodal_signed_in_successfully);
  });

  it("accepts a 7-character sign-up password that the full screen refuses, and refuses 5", async () => {
    const backend = await useFreshBackend();
    const { onAuthSuccess } = showModal();
    fireEvent.click(screen.getByRole("tab", { name: en.ui_authmodal_sign_up as string }));
    type(en.ui_authmodal_first_name as string, "Tika");
    type("Email", "tika@example.com");
    type(en.ui_authmodal_password as string, "12345");
    submit();
    expect(screen.getByRole("alert").textContent).toBe(en.ui_authmodal_password_must_be_at_least_6_characters);
    type(en.ui_authmodal_password as string, "1234567");
    submit();
    await screen.findByText(en.ui_authmodal_account_created_check_your_email_if_verification as string);
    expect(onAuthSuccess).toHaveBeenCalledWith("tika@example.com", "Tika");
    expect(backend.getCurrentUser()?.email).toBe("tika@example.com");
  });

  it("says a malformed address is not valid and sends nothing", async () => {
    const backend = await useFreshBackend();
    const signIn = vi.spyOn(backend, "signIn");
    showModal();
    type("Email", "modal@");
    type(en.ui_authmodal_password as string, "secret-pass");
    submit();
    expect(screen.getByRole("alert").textContent).toBe(en.ui_authscreen_enter_a_valid_email_address);
    expect(signIn).not.toHaveBeenCalled();
  });

  it("shows backend refusals as toasts in its own words, an unreachable service as it is", async () => {
    await useFreshBackend();
    await env.standin.seedUser("toast@example.com", "right-pass");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { onAuthSuccess } = showModal();
    type("Email", "toast@example.com");
    type(en.ui_authmodal_password as string, "wrong-pass");
    submit();
    await screen.findByText(en.ui_authmodal_invalid_email_or_password as string);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(onAuthSuccess).not.toHaveBeenCalled();

    await env.standin.call("POST", "/__standin/faults", { path: "/auth/v1/token", network: true });
    submit();
    await screen.findByText("fetch failed");
    vi.mocked(console.error).mockRestore();
  });

  it("cannot be closed while a request runs", async () => {
    await useFreshBackend();
    await env.standin.seedUser("slow@example.com");
    await env.standin.call("POST", "/__standin/faults", { path: "/auth/v1/token", delayMs: 600 });
    const { onClose } = showModal();
    type("Email", "slow@example.com");
    type(en.ui_authmodal_password as string, "secret-pass");
    submit();
    await screen.findByRole("button", { name: en.ui_authmodal_processing as string });
    const close = within(screen.getByRole("dialog")).getByRole("button", { name: en.ui_authmodal_close as string }) as HTMLButtonElement;
    expect(close.disabled).toBe(true);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    await screen.findByText(en.ui_authmodal_signed_in_successfully as string);
  });

  it("keeps what was typed across closing and reopening; the tabs clear only the error", async () => {
    await useFreshBackend();
    const { onClose } = showModal();
    type("Email", "kept@example.com");
    type(en.ui_authmodal_password as string, "   ");
    submit();
    expect(screen.getByRole("alert").textContent).toBe(en.ui_authmodal_email_and_password_are_required);
    fireEvent.click(screen.getByRole("tab", { name: en.ui_authmodal_sign_up as string }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("heading", { name: en.ui_authmodal_create_an_account as string })).toBeTruthy();

    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: en.ui_authmodal_close as string }));
    expect(onClose).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByLabelText("Email")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "reopen" }));
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("kept@example.com");
    expect(screen.getByLabelText(en.ui_authmodal_first_name as string)).toBeTruthy();
  });
});
