// The signed-out onboarding in a dashboard window, end to end: Chromium's fake microphone, the
// shell's shortcut events and the stand-in's practice transcription.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { createTestStandin, testHeaders } from "../../tools/standin/src/testing.js";
import { routeToStandin, serveDist, startDesktop } from "./harness.mjs";

// Chromium's own microphone: a generated tone, opened without a permission prompt.
const fakeMediaFlags = ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"];

let server;
let desktop;
let standin;
let standinUrl;

before(async () => {
  server = await serveDist();
  standin = createTestStandin({ dbPath: ":memory:", jwtSecret: `browser-${Date.now()}`, anonKey: "zelvon-local-publishable-key" });
  standinUrl = await standin.listen(0);
  desktop = await startDesktop({ extraArgs: fakeMediaFlags });
  await routeToStandin(desktop.context, standinUrl);
});
after(async () => {
  await desktop?.close();
  await server?.close();
  await standin?.close();
});

const shortcut = "CommandOrControl+Shift+D";

test("a new user checks the microphone, passes the shortcut practice and reaches sign-up", async () => {
  const page = await desktop.open(server.url, "dashboard");
  await page.bringToFront();
  const onboarding = page.locator("[data-screen='OnboardingSteps']");
  await onboarding.and(page.locator("[data-step='welcome']")).waitFor();
  assert.equal(await page.getByRole("list", { name: "Kemajuan orientasi" }).count(), 0);

  await page.getByRole("button", { name: "Coba Zelvon" }).click();
  await onboarding.and(page.locator("[data-step='microphone']")).waitFor();
  await page.getByRole("button", { name: "Uji mikrofon" }).click();
  // The fake microphone's tone is heard or, failing that, the check offers to go on after 7 s.
  const onward = page.getByRole("button", { name: /^Lanjut( tanpa sinyal)?$/ });
  await onward.waitFor({ timeout: 15_000 });
  assert.equal(await page.getByRole("alert").count(), 0);
  await onward.click();

  await onboarding.and(page.locator("[data-step='ready']")).waitFor();
  await page.getByRole("button", { name: "Coba pintasan" }).click();
  await onboarding.and(page.locator("[data-step='shortcut']")).waitFor();
  await page.getByText("Gunakan pintasan untuk mulai.").waitFor();
  assert.ok(desktop.shell.calls.some((c) => c.label === "dashboard" && c.name === "apply_global_shortcut" && c.args.shortcut === shortcut));

  await desktop.shell.deliver("dashboard", "zelvon://shortcut", { shortcut, state: "Pressed" });
  await page.getByText("Mendengarkan… Tekan pintasan lagi untuk selesai.").waitFor();
  await page.waitForTimeout(600);
  await desktop.shell.deliver("dashboard", "zelvon://shortcut", { shortcut, state: "Pressed" });
  await page.getByText("Contoh berhasil").waitFor({ timeout: 15_000 });
  await page.getByText("Aku sampai sepuluh menit lagi. Sampai ketemu!", { exact: true }).waitFor();

  const transcriptions = (await (await fetch(`${standinUrl}/__standin/requests`, { headers: testHeaders })).json()).filter((r) => r.path === "/api/onboarding/transcribe");
  assert.equal(transcriptions.length, 1);
  assert.equal(transcriptions[0].status, 200);

  await page.getByRole("button", { name: "Lanjut ke akun" }).click();
  await onboarding.and(page.locator("[data-step='account']")).waitFor();
  await page.getByRole("button", { name: "Buat akun" }).click();
  await page.locator("[data-screen='AuthScreen']").waitFor();
  const stored = await page.evaluate(() => JSON.parse(window.localStorage.getItem("zelvon:onboarding:v1") ?? "{}"));
  assert.equal(stored.authMode, "signup");
  assert.equal(stored.onboardingStep, "account");
  assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
});
