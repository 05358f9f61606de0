import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { buildSettingsForm } from "../../../web/account/settings-form";
import { SettingsModal, type SettingsModalProps } from "../../../web/account/settings-modal";
import { messagesForLanguage } from "../../../web/core/messages";
import { buildDefaultSettings, type Settings } from "../../../web/core/settings";

const en = messagesForLanguage("en");
const id = messagesForLanguage("id");

/** The stored settings of a user who never saw the settings dialog: none of its own fields. */
function storedSettings(change: Record<string, unknown> = {}): Settings {
  const settings: Record<string, unknown> = { ...buildDefaultSettings(), appLanguage: "en", ...change };
  for (const field of ["showAppInDock", "notifySuggestions", "notifyAnnouncements", "notifyMilestones", "snippetsCloudSync", "contextAwareness", "privacyMode", "scratchpadOpenBehavior"]) {
    if (!(field in change)) delete settings[field];
  }
  return settings as Settings;
}

function props(change: Partial<SettingsModalProps> = {}): SettingsModalProps {
  return { settings: storedSettings(), onSave: vi.fn(async () => {}), onClearHistory: vi.fn(async () => {}), onClose: vi.fn(), ...change };
}

const shownSection = () => screen.getByRole("dialog").getAttribute("data-settings-section");
const sidebarItem = (section: string) => screen.getByRole("dialog").querySelector(`[data-section="${section}"]`) as HTMLButtonElement;

/** Saves once through the general section and answers the record the dialog handed over. */
async function savedForm(onSave: ReturnType<typeof vi.fn>) {
  fireEvent.click(screen.getByRole("switch", { name: en.ui_generaltab_auto_paste as string }));
  await waitFor(() => expect(onSave).toHaveBeenCalled());
  return onSave.mock.calls[onSave.mock.calls.length - 1][0] as Settings;
}

describe("routing of the asked section", () => {
  it.each([
    ["general", "general"],
    ["shortcuts", "general"],
    ["system", "system"],
    ["audio", "system"],
    ["sound", "system"],
    ["server", "system"],
    ["account", "account"],
    ["privacy", "privacy"],
    ["", "general"],
    ["billing", "general"],
  ])("%j opens %s", (name, section) => {
    render(<SettingsModal {...props({ initialTab: name })} />);
    expect(shownSection()).toBe(section);
    expect(sidebarItem(section).getAttribute("aria-current")).toBe("page");
  });

  it("the sidebar lists the four sections under their two headings and selects on click", () => {
    render(<SettingsModal {...props()} />);
    const nav = within(screen.getByRole("dialog")).getByRole("navigation");
    expect(within(nav).getAllByRole("heading").map((h) => h.textContent)).toEqual(["SETTINGS", "Account"]);
    expect(within(nav).getAllByRole("button").map((b) => b.textContent)).toEqual(["General1", "System", "Account", "Data and Privacy"]);
    fireEvent.click(within(nav).getByRole("button", { name: "Data and Privacy" }));
    expect(shownSection()).toBe("privacy");
    expect(sidebarItem("general").getAttribute("aria-current")).toBeNull();
  });

  it("reopening shows the section the dashboard asks for, not the last one visited", () => {
    const given = props({ initialTab: "general" });
    const { rerender } = render(<SettingsModal {...given} />);
    fireEvent.click(sidebarItem("privacy"));
    expect(shownSection()).toBe("privacy");
    expect(screen.queryByRole("heading", { name: en.ui_generaltab_general as string })).toBeNull();
    rerender(<SettingsModal {...given} isOpen={false} />);
    rerender(<SettingsModal {...given} isOpen initialTab="general" />);
    expect(shownSection()).toBe("general");
    rerender(<SettingsModal {...given} isOpen initialTab="audio" />);
    expect(shownSection()).toBe("system");
  });
});

describe("form record", () => {
  it("fills the fields no section shows and splits the user's name", async () => {
    const onSave = vi.fn(async () => {});
    render(<SettingsModal {...props({ onSave, settings: storedSettings({ userName: "Ayu  Sekar Wangi", privateCloudSync: false, localDataStorage: "" }) })} />);
    const form = await savedForm(onSave);
    expect(form).toMatchObject({
      firstName: "Ayu",
      lastName: "Sekar Wangi",
      email: "",
      showSkivBarAlways: false,
      showAppInDock: true,
      muteMusicWhileDictating: false,
      notifySuggestions: true,
      notifyAnnouncements: true,
      notifyMilestones: true,
      scratchpadOpenBehavior: "resume_last",
      privacyMode: "share_data",
      privateCloudSync: false,
      snippetsCloudSync: true,
      contextAwareness: true,
      localDataStorage: "cloud_sync",
    });
  });

  it("keeps a stored false and the profile's own names", () => {
    const form = buildSettingsForm(storedSettings({ userName: "Ayu Wangi", firstName: "A.", lastName: "", showAppInDock: false, notifyMilestones: false }));
    expect(form).toMatchObject({ firstName: "A.", lastName: "Wangi", showAppInDock: false, notifyMilestones: false });
  });

  it("takes settings changed elsewhere while open, keeping the form's names and e-mail where the new ones have none", async () => {
    const onSave = vi.fn(async () => {});
    const given = props({ onSave, settings: storedSettings({ firstName: "Rina", lastName: "Putri", email: "rina@example.com" }) });
    const { rerender } = render(<SettingsModal {...given} />);
    rerender(<SettingsModal {...given} settings={storedSettings({ hotkey: "F9", firstName: "", lastName: "", email: "", autoPaste: false })} />);
    await waitFor(() => expect(screen.getByRole("combobox", { name: en.ui_generaltab_global_trigger_key as string }).textContent).toBe("F9"));
    const form = await savedForm(onSave);
    expect(form).toMatchObject({ hotkey: "F9", autoPaste: true, firstName: "Rina", lastName: "Putri", email: "rina@example.com" });
  });

  it("an empty interface language shows the dialog in Indonesian", () => {
    render(<SettingsModal {...props({ settings: storedSettings({ appLanguage: "" }) })} />);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText((id.nav_settings as string).toUpperCase())).toBeTruthy();
    expect(within(dialog).getByRole("heading", { name: id.ui_generaltab_general as string })).toBeTruthy();
    expect(within(dialog).getByRole("button", { name: id.ui_settingsmodal_close_settings as string })).toBeTruthy();
  });
});

describe("closing", () => {
  it.each([
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: en.ui_settingsmodal_close_settings as string }))],
    ["Escape", () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" })],
  ])("%s asks the dashboard to close the dialog", (_name, act) => {
    const onClose = vi.fn();
    render(<SettingsModal {...props({ onClose })} />);
    act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("Escape during a shortcut capture ends the capture and leaves the dialog open; leaving the section ends it too", async () => {
    const capture: boolean[] = [];
    window.__ZELVON_IPC__ = {
      label: "dashboard",
      invoke: async (name: string, args?: Record<string, unknown>) => {
        if (name === "set_shortcut_capture") capture.push(args?.active === true);
        return null;
      },
    };
    const onClose = vi.fn();
    render(<SettingsModal {...props({ onClose })} />);
    const panel = () => screen.queryByRole("group", { name: en.ui_onboardingflow_capture_shortcut as string });
    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_custom_shortcut as string }));
    await waitFor(() => expect(panel()).not.toBeNull());
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    await waitFor(() => expect(panel()).toBeNull());
    expect(onClose).not.toHaveBeenCalled();
    expect(capture).toEqual([true, false]);

    fireEvent.click(screen.getByRole("button", { name: en.ui_generaltab_custom_shortcut as string }));
    await waitFor(() => expect(panel()).not.toBeNull());
    fireEvent.click(sidebarItem("system"));
    expect(shownSection()).toBe("system");
    await waitFor(() => expect(capture).toEqual([true, false, true, false]));
  });

  it("a closed dialog shows no section", () => {
    render(<SettingsModal {...props({ isOpen: false })} />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
