import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { toast } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AccountSettingsTab, type AccountBackend } from "../../../web/account/account-settings-tab";
import { audioCacheOps, pageReload } from "../../../web/account/account-reset";
import { AvatarEditor, cropAvatar, type CropDeps } from "../../../web/account/avatar-editor";
import { buildDefaultSettings, SettingsStore, type Settings } from "../../../web/core/settings";
import type { Profile, SignedInUser } from "../../../web/core/sign-in";
import { resetMarkerKey, userStorageKey } from "../../../web/core/storage-keys";

// The sign-in dialog is its own screen; here it only hands back what a sign-in gives.
vi.mock("../../../web/account/auth-modal", () => ({
  AuthModal: ({ isOpen, onAuthSuccess }: { isOpen: boolean; onAuthSuccess: (email: string, name: string) => void }) =>
    isOpen ? (
      <button type="button" onClick={() => onAuthSuccess("new@example.com", "Budi  Santoso Putra")}>
        finish sign-in
      </button>
    ) : null,
}));

afterEach(() => vi.restoreAllMocks());

class FakeBackend implements AccountBackend {
  listeners = new Set<(user: SignedInUser | null) => void>();
  fetchProfile = vi.fn(async (_id: string): Promise<Profile | null> => null);
  updateProfile = vi.fn(async (id: string, changes: Record<string, string>): Promise<Profile | null> => ({ id, ...changes }));
  signOut = vi.fn(async () => this.switchTo(null));
  constructor(public user: SignedInUser | null) {}
  getCurrentUser() {
    return this.user;
  }
  onAuthChange(listener: (user: SignedInUser | null) => void) {
    this.listeners.add(listener);
    listener(this.user);
    return () => this.listeners.delete(listener);
  }
  switchTo(user: SignedInUser | null) {
    this.user = user;
    for (const listener of this.listeners) listener(user);
  }
}

const ana: SignedInUser = { id: "user-ana", email: "ana@example.com", user_metadata: { first_name: "Meta" } };

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

/** The section inside a holder that owns the form, as the settings dialog does. */
function renderSection(backend: FakeBackend, options: { form?: Partial<Settings>; onSave?: (s: Settings) => Promise<void>; busy?: boolean } = {}) {
  const saves: Settings[] = [];
  const onSave = options.onSave ?? (async (s: Settings) => void saves.push(s));
  const latest = { form: null as unknown as Settings };
  function Holder() {
    const [form, setForm] = useState<Settings>({ ...buildDefaultSettings(), appLanguage: "en", ...options.form } as Settings);
    latest.form = form;
    return <AccountSettingsTab dictationBusy={options.busy ?? false} formData={form} setFormData={setForm} onSave={onSave} backend={backend} />;
  }
  render(<Holder />);
  return { saves, latest };
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

describe("profile load", () => {
  it("fills the form from the profile row, falling back to the metadata, and keeps the form's avatar without the column", async () => {
    const backend = new FakeBackend(ana);
    backend.fetchProfile.mockResolvedValue({ id: ana.id, email: "row@example.com", first_name: "", last_name: " Sari " });
    const { latest } = renderSection(backend, { form: { avatarUrl: "data:image/png;base64,AAAA" } });
    await waitFor(() => expect(field("First name").value).toBe("Meta"));
    expect(latest.form).toMatchObject({ firstName: "Meta", lastName: "Sari", email: "row@example.com", userName: "Meta Sari", avatarUrl: "data:image/png;base64,AAAA" });
    expect(backend.fetchProfile).toHaveBeenCalledTimes(1);
    // A refreshed sign-in of the same user loads nothing again.
    act(() => backend.switchTo({ ...ana }));
    expect(backend.fetchProfile).toHaveBeenCalledTimes(1);
  });

  it("does not overwrite a name the user typed before the answer came", async () => {
    const backend = new FakeBackend(ana);
    const answer = deferred<Profile | null>();
    backend.fetchProfile.mockReturnValue(answer.promise);
    const { latest } = renderSection(backend);
    fireEvent.change(field("First name"), { target: { value: "Typed" } });
    await act(async () => answer.resolve({ id: ana.id, first_name: "Row", avatar_url: null }));
    expect(field("First name").value).toBe("Typed");
    expect(latest.form.firstName).toBe("Typed");
  });

  it("drops an answer for a user no longer signed in and shows the alert when the load fails", async () => {
    const backend = new FakeBackend(ana);
    const answer = deferred<Profile | null>();
    backend.fetchProfile.mockReturnValueOnce(answer.promise).mockRejectedValueOnce(new Error("boom"));
    const { latest } = renderSection(backend);
    act(() => backend.switchTo({ id: "user-bo", email: "bo@example.com" }));
    await act(async () => answer.resolve({ id: ana.id, first_name: "Ana" }));
    expect(latest.form.firstName).not.toBe("Ana");
    expect((await screen.findByRole("alert")).textContent).toBe("Could not load profile.");
  });

  it("shows the initial, the e-mail's name and the account e-mail without a profile", () => {
    renderSection(new FakeBackend({ id: "u", email: "zed@example.com" }), { form: { firstName: "" } });
    expect(screen.getByTestId("account-avatar").textContent).toBe("Z");
    expect(screen.getByText("zed")).toBeTruthy();
    expect(screen.getByTestId("account-email").textContent).toBe("zed@example.com");
  });
});

describe("profile save", () => {
  it("writes the trimmed names to the backend first, then applies the settings", async () => {
    const success = vi.spyOn(toast, "success");
    const backend = new FakeBackend(ana);
    const { saves, latest } = renderSection(backend);
    fireEvent.change(field("First name"), { target: { value: "  Ana " } });
    fireEvent.change(field("Last name"), { target: { value: " Putri  Dewi " } });
    fireEvent.click(screen.getByRole("button", { name: "Save profile" }));
    await waitFor(() => expect(success).toHaveBeenCalledWith("Profile saved"));
    expect(backend.updateProfile).toHaveBeenCalledWith(ana.id, { first_name: "Ana", last_name: "Putri  Dewi" });
    expect(saves[0]).toMatchObject({ firstName: "Ana", lastName: "Putri  Dewi", userName: "Ana Putri  Dewi" });
    expect(latest.form.userName).toBe("Ana Putri  Dewi");
  });

  it.each([
    [{ id: "u", email: "kai@example.com" }, "kai"],
    [{ id: "u", email: null }, "User"],
  ])("with an empty first name takes the display name from the e-mail (%j)", async (user, expected) => {
    const backend = new FakeBackend(user as SignedInUser);
    const { saves } = renderSection(backend, { form: { firstName: "", lastName: "Left" } });
    fireEvent.click(screen.getByRole("button", { name: "Save profile" }));
    await waitFor(() => expect(saves).toHaveLength(1));
    expect(saves[0].userName).toBe(expected);
  });

  it.each([
    ["the backend answers nothing", (b: FakeBackend) => b.updateProfile.mockResolvedValue(null), "Session changed"],
    ["the user changed meanwhile", (b: FakeBackend) => b.updateProfile.mockImplementation(async (id) => (b.user = { id: "other" }, { id })), "Session changed"],
    ["the backend refuses", (b: FakeBackend) => b.updateProfile.mockRejectedValue(new Error("timeout")), "timeout"],
  ])("fails without touching the settings when %s", async (_name, arrange, shown) => {
    const error = vi.spyOn(toast, "error");
    const backend = new FakeBackend(ana);
    arrange(backend);
    const onSave = vi.fn(async () => {});
    renderSection(backend, { onSave, form: { firstName: "Ana" } });
    fireEvent.click(screen.getByRole("button", { name: "Save profile" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith(shown));
    expect(onSave).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "Save profile" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("runs one save at a time", async () => {
    const backend = new FakeBackend(ana);
    const answer = deferred<Profile | null>();
    backend.updateProfile.mockReturnValue(answer.promise);
    renderSection(backend, { form: { firstName: "Ana" } });
    const save = screen.getByRole("button", { name: "Save profile" });
    fireEvent.click(save);
    fireEvent.click(save);
    expect(backend.updateProfile).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Saving..." })).toBeTruthy();
    await act(async () => answer.resolve({ id: ana.id }));
  });
});

describe("avatar", () => {
  const pngFile = (size: number, type = "image/png") => {
    const file = new File(["x"], "photo.png", { type });
    Object.defineProperty(file, "size", { value: size });
    return file;
  };

  function openEditor(backend = new FakeBackend(ana), form: Partial<Settings> = {}) {
    const result = renderSection(backend, { form: { firstName: "Ana", ...form } });
    fireEvent.click(screen.getByRole("button", { name: "Edit avatar" }));
    return { backend, ...result, dialog: screen.getByRole("dialog") };
  }

  it.each([
    [pngFile(5 * 1024 * 1024 + 1), "The image must be smaller than 5 MB."],
    [pngFile(10, "image/gif"), "Choose a JPG, PNG, or WebP image."],
  ])("refuses a file that is too large or of the wrong type", async (file, message) => {
    const { dialog } = openEditor();
    fireEvent.change(within(dialog).getByTestId("avatar-file"), { target: { files: [file] } });
    expect(within(dialog).getByRole("alert").textContent).toBe(message);
  });

  function cropDeps(encoder: (type: string) => string) {
    const calls: string[] = [];
    const context = { drawImage: vi.fn(), fillRect: vi.fn(() => calls.push(`fill ${context.globalCompositeOperation} ${context.fillStyle}`)), globalCompositeOperation: "source-over", fillStyle: "" };
    const toDataURL = vi.fn((type: string, quality: number) => {
      calls.push(`encode ${type} ${quality}`);
      return encoder(type);
    });
    const deps: CropDeps = {
      readAsDataUrl: vi.fn(async () => "data:image/png;base64,SU4="),
      loadImage: vi.fn(async () => ({ naturalWidth: 1200, naturalHeight: 800, image: {} as CanvasImageSource })),
      createCanvas: vi.fn(() => ({ getContext: () => context, toDataURL }) as unknown as HTMLCanvasElement),
    };
    return { deps, context, calls };
  }

  it("crops a 1200 x 800 photo to its middle 800 x 800 square at 512 x 512", async () => {
    const { deps, context } = cropDeps(() => "data:image/webp;base64,T1VU");
    await cropAvatar(pngFile(10), deps);
    expect(deps.createCanvas).toHaveBeenCalledWith(512);
    expect(context.drawImage).toHaveBeenCalledWith({}, 200, 0, 800, 800, 0, 0, 512, 512);
    const noContext = { ...deps, createCanvas: () => ({ getContext: () => null }) as unknown as HTMLCanvasElement };
    await expect(cropAvatar(pngFile(10), noContext)).rejects.toThrow();
  });

  it.each([
    ["an engine with a WebP encoder", (type: string) => `data:${type};base64,T1VU`, "data:image/webp;base64,T1VU", ["encode image/webp 0.86"]],
    // WebKitGTK: any type it cannot encode comes back as PNG.
    ["an engine that answers PNG for WebP", (type: string) => (type === "image/jpeg" ? "data:image/jpeg;base64,SlBH" : "data:image/png;base64,UE5H"), "data:image/jpeg;base64,SlBH",
      ["encode image/webp 0.86", "fill destination-over #ffffff", "encode image/jpeg 0.86"]],
  ])("encodes the avatar as WebP, or as JPEG on white on %s", async (_engine, encoder, result, calls) => {
    const crop = cropDeps(encoder);
    await expect(cropAvatar(pngFile(10), crop.deps)).resolves.toBe(result);
    expect(crop.calls).toEqual(calls);
  });

  it("accepts a file of exactly 5 MB, the same file twice, and keeps the preview when the crop fails", async () => {
    const crop = vi.fn<(file: File) => Promise<string>>().mockResolvedValueOnce("data:image/webp;base64,MQ==").mockRejectedValueOnce(new Error("bad"));
    render(<AvatarEditor isOpen initial="A" lang="en" onClose={() => {}} onSave={async () => {}} crop={crop} />);
    const chooser = screen.getByTestId("avatar-file") as HTMLInputElement;
    const file = pngFile(5 * 1024 * 1024);
    fireEvent.change(chooser, { target: { files: [file] } });
    await waitFor(() => expect((screen.getByRole("img") as HTMLImageElement).src).toBe("data:image/webp;base64,MQ=="));
    expect(chooser.value).toBe("");
    fireEvent.change(chooser, { target: { files: [file] } });
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("We could not process that image. Try another file."));
    expect(crop).toHaveBeenCalledTimes(2);
    expect((screen.getByRole("img") as HTMLImageElement).src).toBe("data:image/webp;base64,MQ==");
    expect(screen.getByRole("button", { name: "Replace photo" })).toBeTruthy();
  });

  it("removing the photo and saving stores an empty avatar, and the row shows the initial", async () => {
    const success = vi.spyOn(toast, "success");
    const { backend, dialog, latest } = openEditor(undefined, { avatarUrl: "data:image/webp;base64,QUJD" });
    expect((within(dialog).getByRole("button", { name: "Save avatar" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove photo" }));
    expect(within(dialog).queryByRole("img")).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "Save avatar" }));
    await waitFor(() => expect(success).toHaveBeenCalledWith("Profile photo saved"));
    expect(backend.updateProfile).toHaveBeenCalledWith(ana.id, { avatar_url: "" });
    expect(latest.form.avatarUrl).toBe("");
    expect(screen.getByTestId("account-avatar").textContent).toBe("A");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps the editor open with the backend's refusal", async () => {
    const refusal = "Avatar tidak valid atau terlalu besar. / Invalid or oversized avatar.";
    const error = vi.spyOn(toast, "error");
    const backend = new FakeBackend(ana);
    backend.updateProfile.mockRejectedValue(new Error(refusal));
    const { dialog } = openEditor(backend, { avatarUrl: "data:image/webp;base64,QUJD" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove photo" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Save avatar" }));
    await waitFor(() => expect(within(dialog).getByRole("alert").textContent).toBe(refusal));
    expect(error).toHaveBeenCalledWith(refusal);
    expect(screen.getByRole("dialog")).toBe(dialog);
  });
});

describe("sign-in and sign-out", () => {
  it("without a user offers sign-in, and takes the e-mail and names it hands back", () => {
    const { latest } = renderSection(new FakeBackend(null));
    expect(screen.queryByRole("button", { name: "Sign out" })).toBeNull();
    expect(screen.getByTestId("account-email").textContent).toBe("guest@zelvon.example");
    fireEvent.click(screen.getByRole("button", { name: "Sign in with Supabase" }));
    fireEvent.click(screen.getByRole("button", { name: "finish sign-in" }));
    expect(latest.form).toMatchObject({ email: "new@example.com", userName: "Budi  Santoso Putra", firstName: "Budi", lastName: "Santoso Putra" });
  });

  it("shows a failed sign-out in a toast and keeps the user", async () => {
    const error = vi.spyOn(toast, "error");
    const backend = new FakeBackend(ana);
    backend.signOut.mockRejectedValue(new Error("Gagal keluar. Coba lagi. / Could not sign out. Try again."));
    renderSection(backend);
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Gagal keluar. Coba lagi. / Could not sign out. Try again."));
    expect(screen.getByRole("button", { name: "Sign out" })).toBeTruthy();
  });
});

describe("reset local data", () => {
  function seedAccount(userId: string) {
    window.localStorage.setItem(userStorageKey(userId, "settings"), "{}");
    window.localStorage.setItem(userStorageKey(userId, "history"), JSON.stringify([{ id: "h1" }, { id: "h2" }]));
    window.localStorage.setItem(userStorageKey(userId, "snippets:item:s1"), "{}");
  }

  function confirmReset() {
    fireEvent.click(screen.getByRole("button", { name: "Reset local data" }));
    const dialog = screen.getByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Reset local data" }));
    return dialog;
  }

  it("removes the account's keys and cached recordings, signs out, removes the marker and reloads", async () => {
    seedAccount(ana.id);
    seedAccount("user-other");
    const reload = vi.spyOn(pageReload, "run").mockImplementation(() => {});
    const markerDuringDelete: Array<string | null> = [];
    const deleted: string[] = [];
    vi.spyOn(audioCacheOps, "deleteAudio").mockImplementation(async (id) => {
      markerDuringDelete.push(window.localStorage.getItem(resetMarkerKey(ana.id)));
      deleted.push(id);
    });
    const stop = vi.spyOn(audioCacheOps, "stopPlayback").mockImplementation(() => {});
    const backend = new FakeBackend(ana);
    renderSection(backend);
    confirmReset();
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(stop).toHaveBeenCalled();
    expect(deleted.sort()).toEqual(["h1", "h2"]);
    expect(markerDuringDelete.every((marker) => marker !== null && Number(marker) > 0)).toBe(true);
    const keys = Object.keys(window.localStorage);
    expect(keys.filter((key) => key.startsWith(`zelvon:v2:user:${ana.id}:`))).toEqual([]);
    expect(keys.filter((key) => key.startsWith("zelvon:v2:user:user-other:"))).toHaveLength(3);
    expect(window.localStorage.getItem(resetMarkerKey(ana.id))).toBeNull();
    expect(backend.signOut).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a dictation is busy", { busy: true }, () => {}, "Finish or cancel the current dictation before resetting data."],
    ["the signed-in user changed", {}, (b: FakeBackend) => vi.spyOn(audioCacheOps, "deleteAudio").mockImplementation(async () => void (b.user = { id: "x" })), "Session changed"],
    ["the sign-out fails", {}, (b: FakeBackend) => b.signOut.mockRejectedValue(new Error("Gagal keluar.")), "Gagal keluar."],
  ])("stops when %s: the dialog shows why, the marker is gone and nothing reloads", async (_name, options, arrange, shown) => {
    seedAccount(ana.id);
    const reload = vi.spyOn(pageReload, "run").mockImplementation(() => {});
    vi.spyOn(audioCacheOps, "stopPlayback").mockImplementation(() => {});
    const backend = new FakeBackend(ana);
    arrange(backend);
    renderSection(backend, options);
    const dialog = confirmReset();
    await waitFor(() => expect(within(dialog).getByRole("alert").textContent).toBe(shown));
    expect(reload).not.toHaveBeenCalled();
    expect(window.localStorage.getItem(resetMarkerKey(ana.id))).toBeNull();
    expect(SettingsStore.isResetting(ana.id)).toBe(false);
    if (shown !== "Gagal keluar.") expect(window.localStorage.getItem(userStorageKey(ana.id, "settings"))).toBe("{}");
  });
});
