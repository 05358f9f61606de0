// Photographs the finished screens in their main states, in both interface languages, at the sizes
// the shell gives their windows, for a person to look over:
//   node tests/browser/shoot-screens.mjs [folder] [pattern of the names to take]
import { mkdir } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startDesktop } from "./harness.mjs";
import { serveScreensPage, windowSizes as sizes } from "./screens-page.mjs";

const outDir = resolve(process.argv[2] ?? join(tmpdir(), "zelvon-screens"));
const only = process.argv[3] ? new RegExp(process.argv[3]) : null;
const site = await serveScreensPage();
const base = site.url;
await mkdir(outDir, { recursive: true });
const desktop = await startDesktop();

const pause = (ms) => new Promise((done) => setTimeout(done, ms));
const openHistory = async (page, lang) => {
  await page.getByRole("button", { name: lang === "en" ? "History" : "Riwayat", exact: true }).click();
  await pause(450);
};
const hoverCapsule = async (page) => {
  await page.mouse.move(240, 470);
  await page.locator(".skiv-pill").hover();
  await pause(500);
};

// name, window, query, what to do before the photograph
const shots = [];
for (const lang of ["id", "en"]) {
  const pill = (name, query, act = async () => {}) => shots.push([`pill-${name}-${lang}`, "pill", `screen=pill&lang=${lang}&${query}`, act]);
  pill("idle", "");
  pill("dashboard-tooltip", "", async (page) => {
    await hoverCapsule(page);
    await page.getByRole("button", { name: lang === "en" ? "Open Main Dashboard" : "Buka Dashboard Utama" }).hover();
    await pause(600);
  });
  pill("idle-hover", "", hoverCapsule);
  pill("recording", "status=recording", hoverCapsule);
  pill("processing", "status=processing");
  pill("error", "status=error", async (page) => pause(400));
  pill("error-recovery", "status=error&recovery=1", async () => pause(400));
  pill("undo", "undo=1");
  pill("history", "history=20", async (page) => {
    await hoverCapsule(page);
    await openHistory(page, lang);
  });
  pill("history-empty", "history=0", async (page) => {
    await hoverCapsule(page);
    await openHistory(page, lang);
  });
  pill("history-confirm", "history=1", async (page) => {
    await hoverCapsule(page);
    await openHistory(page, lang);
    const clear = page.getByRole("button", { name: lang === "en" ? "Clear all history" : /Hapus semua/ }).first();
    if (await clear.count()) await clear.click();
    await pause(400);
  });
  pill("languages", "auto=false", async (page) => {
    await hoverCapsule(page);
    await page.locator("#skiv-language-toggle").hover();
    await pause(300);
    await page.locator("#skiv-language-button").click();
    await pause(500);
  });
  pill("tooltip", "", async (page) => {
    await hoverCapsule(page);
    // The pointer rests where the collapsed bar was; the button under it needs a real move to notice it.
    await page.locator("#skiv-language-toggle").hover();
    await page.locator("#skiv-mic-button").hover();
    await pause(600);
  });
  pill("vertical-history", "dock=left-center", async (page) => {
    await page.locator(".skiv-pill").hover();
    await pause(400);
    await openHistory(page, lang);
  });
  pill("right-languages", "dock=right-center&auto=false", async (page) => {
    await page.locator(".skiv-pill").hover();
    await pause(400);
    await page.locator("#skiv-language-toggle").hover();
    await pause(300);
    await page.locator("#skiv-language-button").click();
    await pause(500);
  });
  pill("history-tip", "history=3", async (page) => {
    await hoverCapsule(page);
    await openHistory(page, lang);
    await page.getByRole("button", { name: lang === "en" ? "Copy Text" : /Salin/ }).first().hover();
    await pause(700);
  });

  shots.push([`languages-${lang}`, "dashboard", `screen=languages&lang=${lang}`, async () => pause(500)]);
  shots.push([`languages-manual-${lang}`, "dashboard", `screen=languages&lang=${lang}&auto=false`, async () => pause(500)]);
  shots.push([`languages-narrow-${lang}`, "scratchpad", `screen=languages&lang=${lang}&auto=false`, async () => pause(500)]);
  shots.push([`languages-empty-${lang}`, "dashboard", `screen=languages&lang=${lang}`, async (page) => {
    await page.locator("input").first().fill("qqqq");
    await pause(300);
  }]);

  const onboarding = (name, query, act = async () => pause(700)) =>
    shots.push([`onboarding-${name}-${lang}`, "dashboard", `screen=onboarding&lang=${lang}&${query}`, act]);
  onboarding("welcome", "step=welcome");
  onboarding("welcome-signedout", "step=welcome&signedout=1");
  onboarding("microphone", "step=microphone");
  onboarding("practice", "step=practice");
  onboarding("practice-recording", "step=practice&status=recording");
  onboarding("practice-done", "step=practice&done=1");
  onboarding("practice-error", "step=practice&status=error&recovery=1");
  onboarding("ready", "step=ready");
  onboarding("ready-adjust", "step=ready", async (page) => {
    await pause(500);
    await page.getByText(lang === "en" ? /Adjust shortcut/ : /Ubah pintasan|Atur pintasan|pintasan atau mode/i).first().click();
    await pause(500);
  });
  onboarding("shortcut", "step=shortcut");
  onboarding("account", "step=account&signedout=1");
  shots.push([`onboarding-microphone-small-${lang}`, "scratchpad", `screen=onboarding&lang=${lang}&step=microphone`, async () => pause(700)]);

  for (const mode of ["signin", "signup", "recovery"]) {
    shots.push([`auth-${mode}-${lang}`, "dashboard", `screen=auth&lang=${lang}&mode=${mode}`, async () => pause(600)]);
    shots.push([`auth-${mode}-scratchpad-${lang}`, "scratchpad", `screen=auth&lang=${lang}&mode=${mode}`, async () => pause(600)]);
  }

  shots.push([`toast-${lang}`, "dashboard", `screen=toast&lang=${lang}`, async () => pause(900)]);
  shots.push([`onboarding-microphone-list-${lang}`, "dashboard", `screen=onboarding&lang=${lang}&step=microphone&microphones=6`, async (page) => {
    await pause(700);
    await page.getByRole("combobox").click();
    await pause(300);
  }]);
  shots.push([`auth-session-ended-${lang}`, "dashboard", `screen=auth&lang=${lang}&mode=signin&ended=1`, async () => pause(600)]);
  shots.push([`auth-error-${lang}`, "scratchpad", `screen=auth&lang=${lang}&mode=signin`, async (page) => {
    await page.locator("input[type=email]").fill("dewi@example.com");
    await page.locator("input[type=password]").fill("secret-pass");
    await page.keyboard.press("Enter");
    await pause(800);
  }]);
  shots.push([`snippets-trial-${lang}`, "dashboard", `screen=snippets&lang=${lang}`, async (page) => {
    await page.locator("#snippet-preview").fill("my signature");
    await pause(300);
    await page.mouse.wheel(0, 300);
    await pause(300);
  }]);
  shots.push([`snippets-editor-error-${lang}`, "dashboard", `screen=snippets&lang=${lang}`, async (page) => {
    await page.getByRole("button", { name: lang === "en" ? /Add snippet/i : /Tambah/i }).first().click();
    await page.locator("#snippet-trigger").fill("Alamat   Kantor");
    await page.locator("#snippet-content").fill("Somewhere else");
    await page.locator("[role=dialog] button[type=submit]").click();
    await pause(400);
  }]);
  shots.push([`snippets-empty-${lang}`, "dashboard", `screen=snippets&lang=${lang}&snippets=0`, async () => pause(500)]);
  shots.push([`snippets-${lang}`, "dashboard", `screen=snippets&lang=${lang}`, async () => pause(500)]);
  shots.push([`snippets-duplicate-${lang}`, "dashboard", `screen=snippets&lang=${lang}&duplicate=1`, async () => pause(500)]);
  shots.push([`snippets-editor-${lang}`, "dashboard", `screen=snippets&lang=${lang}`, async (page) => {
    await page.getByRole("button", { name: lang === "en" ? /Add snippet/i : /Tambah/i }).first().click();
    await pause(500);
  }]);
  shots.push([`snippets-tools-${lang}`, "dashboard", `screen=snippets&lang=${lang}`, async (page) => {
    const search = page.getByRole("button", { name: lang === "en" ? /Search snippets/i : /Cari/i }).first();
    if (await search.count()) await search.click();
    await page.keyboard.type("rapat");
    await pause(500);
  }]);
}

let failures = 0;
for (const [name, kind, query, act] of shots) {
  if (only && !only.test(name)) continue;
  const page = await desktop.open(`${base}?${query}`, kind === "pill" ? "main" : kind);
  const [width, height] = sizes[kind];
  await page.setViewportSize({ width, height });
  try {
    await page.waitForLoadState("networkidle");
    await pause(300);
    await act(page);
    await page.screenshot({ path: join(outDir, `${name}.png`), omitBackground: kind === "pill" });
    console.log(`${name}.png`);
  } catch (error) {
    failures += 1;
    console.error(`${name}: ${error.message.split("\n")[0]}`);
  }
  await page.close();
}
await desktop.close();
await site.close();
process.exitCode = failures ? 1 : 0;
