// The system, account and privacy sections of the settings dialog in the built page, signed in
// against the stand-in: what they save reaches the device's storage and the backend's rows.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { createTestStandin, testHeaders } from "../../tools/standin/src/testing.js";
import { routeToStandin, serveDist, startDesktop, until } from "./harness.mjs";

// A 1 x 1 PNG: the smallest photo the avatar editor accepts.
const tinyPng = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

let server;
let desktop;
let standin;
let standinUrl;
let dashboard;
let userId;

const call = async (method, path, body) => {
  const r = await fetch(standinUrl + path, { method, headers: { "content-type": "application/json", ...testHeaders }, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await r.text();
  return text ? JSON.parse(text) : null;
};

const waitUntil = (check) => until(check, 15_000);

const storedSettings = () =>
  dashboard.evaluate((key) => JSON.parse(window.localStorage.getItem(key) ?? "null")?.value ?? null, `zelvon:v2:user:${userId}:settings`);

before(async () => {
  server = await serveDist();
  standin = createTestStandin({ dbPath: ":memory:", jwtSecret: `browser-${Date.now()}`, anonKey: "zelvon-local-publishable-key" });
  standinUrl = await standin.listen(0);
  desktop = await startDesktop();
  await routeToStandin(desktop.context, standinUrl);
  desktop.shell.answer("app|version", () => "0.1.8");
  desktop.shell.answer("updater|check", () => {
    throw new Error("the update feed address does not resolve");
  });

  const { users } = await call("POST", "/__standin/seed", { users: [{ email: "rina@example.com", password: "secret-pass", data: { first_name: "Rina" } }] });
  userId = users[0].id;
  dashboard = await desktop.open(server.url, "dashboard");
  // A returning user whose onboarding is done, with English as the interface language.
  await dashboard.evaluate((id) => {
    window.localStorage.setItem("zelvon:onboarding:v1", JSON.stringify({ returning: true }));
    window.localStorage.setItem(`zelvon:v2:user:${id}:settings`, JSON.stringify({ version: 3, value: { onboardingCompleted: true, appLanguage: "en" } }));
  }, userId);
  await dashboard.reload();
  await dashboard.getByLabel("Email", { exact: true }).fill("rina@example.com");
  await dashboard.getByLabel("Kata Sandi", { exact: true }).fill("secret-pass");
  await dashboard.getByRole("button", { name: "Masuk ke Akun" }).click();
  await dashboard.locator("[data-screen='DashboardWindow']").waitFor({ timeout: 20_000 });
  await dashboard.getByRole("button", { name: "Settings", exact: true }).click();
});

after(async () => {
  await desktop?.close();
  await server?.close();
  await standin?.close();
});

const section = (name) => dashboard.getByRole("dialog").getByRole("button", { name, exact: true }).click();

test("the system section shows the version, and the update-failed text when the check fails", async () => {
  await section("System");
  const status = dashboard.getByRole("status").filter({ hasText: /version|Update/ });
  await status.filter({ hasText: "Current version: 0.1.8" }).waitFor();
  await dashboard.getByRole("button", { name: "Check for updates" }).click();
  await dashboard.getByText("Update failed. Please try again later.").waitFor();

  await dashboard.getByRole("switch", { name: "Dictation sounds" }).click();
  await waitUntil(async () => (await storedSettings())?.soundEffects === false);
});

test("the account section saves the names and a photo to the profile row", async () => {
  await section("Account");
  const first = dashboard.getByLabel("First name");
  await waitUntil(async () => (await first.inputValue()) === "Rina");
  await first.fill("  Rina ");
  await dashboard.getByLabel("Last name").fill("Wulandari");
  await dashboard.getByRole("button", { name: "Save profile" }).click();
  await waitUntil(async () => (await storedSettings())?.userName === "Rina Wulandari");
  const profile = async () => (await call("GET", "/__standin/rows/profiles")).find((row) => row.id === userId);
  assert.deepEqual([(await profile()).first_name, (await profile()).last_name], ["Rina", "Wulandari"]);

  await dashboard.getByRole("button", { name: "Edit avatar" }).click();
  const editor = dashboard.getByRole("dialog", { name: "Edit account avatar" });
  await editor.locator("input[type=file]").setInputFiles({ name: "me.png", mimeType: "image/png", buffer: tinyPng });
  await editor.getByRole("img", { name: "Account avatar preview" }).waitFor();
  await editor.getByRole("button", { name: "Save avatar" }).click();
  await editor.waitFor({ state: "detached" });
  assert.match((await profile()).avatar_url, /^data:image\/webp;base64,/);
  assert.match((await storedSettings()).avatarUrl, /^data:image\/webp;base64,/);
});

test("the privacy section keeps history locally and then deletes the cloud history", async () => {
  await call("POST", "/__standin/seed", {
    rows: { dictation_history: [{ id: crypto.randomUUID(), user_id: userId, created_at: "2026-01-01T00:00:00.000Z", raw_text: "r", clean_text: "c", duration_ms: 1, word_count: 1 }] },
  });
  await section("Data and Privacy");
  assert.equal(await dashboard.getByRole("button", { name: "Delete cloud history" }).count(), 0);
  await dashboard.getByRole("combobox", { name: "Text history storage" }).click();
  await dashboard.getByRole("option", { name: "Store locally" }).click();
  await waitUntil(async () => (await storedSettings())?.localDataStorage === "store_locally");

  await dashboard.getByRole("button", { name: "Delete cloud history" }).click();
  const confirm = dashboard.getByRole("dialog", { name: "Delete cloud history?" });
  await confirm.getByRole("button", { name: "Delete cloud history" }).click();
  await confirm.waitFor({ state: "detached" });
  const rows = await call("GET", "/__standin/rows/dictation_history");
  assert.equal(rows.filter((row) => row.user_id === userId).length, 0);
  assert.deepEqual(await dashboard.evaluate(() => window.__cspViolations), []);
});

test("a keyboard-only user records a shortcut and saves it from the capture panel", async () => {
  await dashboard.getByRole("dialog").getByRole("button", { name: /^General/ }).click();
  const start = dashboard.getByRole("button", { name: "Custom shortcut" });
  await start.focus();
  await dashboard.keyboard.press("Enter");
  const panel = dashboard.getByRole("group", { name: "Capture shortcut" });
  await panel.waitFor();
  assert.equal(await panel.evaluate((el) => el.contains(document.activeElement)), true, "the focus is in the panel");

  await dashboard.keyboard.press("F7");
  await panel.getByText("F7", { exact: true }).waitFor();
  // Tab goes round the panel's buttons and never leaves it.
  const focusedName = () => dashboard.evaluate(() => document.activeElement?.textContent ?? "");
  await dashboard.keyboard.press("Tab");
  assert.equal(await focusedName(), "Save shortcut");
  await dashboard.keyboard.press("Tab");
  assert.equal(await focusedName(), "Cancel");
  await dashboard.keyboard.press("Tab");
  assert.equal(await focusedName(), "Save shortcut");
  await dashboard.keyboard.press("Enter");
  await panel.waitFor({ state: "detached" });
  await waitUntil(async () => (await storedSettings())?.hotkey === "F7");
  assert.equal(await start.evaluate((el) => el === document.activeElement), true, "the focus is back on the start button");
});

test("a toast keeps clear of the settings dialog's close button", async () => {
  await section("System");
  await dashboard.getByRole("switch", { name: "Dictation sounds" }).click();
  const toast = dashboard.locator("[data-sonner-toast]").first();
  await toast.waitFor();
  const close = dashboard.getByRole("dialog").getByRole("button", { name: "Close settings" });
  // Measured once the toast has come to rest where the toaster puts it.
  const overlap = await until(async () => {
    const [a, b] = [await toast.boundingBox(), await close.boundingBox()];
    const moving = await toast.evaluate((el) => el.getAnimations().some((animation) => animation.playState === "running"));
    if (!a || !b || moving) return null;
    return { crosses: a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height, toast: a, close: b };
  });
  assert.equal(overlap.crosses, false, `toast ${JSON.stringify(overlap.toast)} over the close button ${JSON.stringify(overlap.close)}`);
  await close.click({ trial: true });
});

test("Escape in an open list closes the list and keeps the settings dialog; the next one closes the dialog", async () => {
  await section("Data and Privacy");
  const dialog = dashboard.getByRole("dialog", { name: "Zelvon Settings" });
  const field = dialog.getByRole("combobox", { name: "Text history storage" });
  await field.click();
  await dialog.getByRole("listbox").waitFor();
  await dashboard.keyboard.press("Escape");
  await dialog.getByRole("listbox").waitFor({ state: "detached" });
  assert.equal(await field.getAttribute("aria-expanded"), "false");
  assert.equal(await dialog.count(), 1, "the settings dialog is still open");
  assert.equal(await field.evaluate((el) => el === document.activeElement), true);

  await dashboard.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
});
