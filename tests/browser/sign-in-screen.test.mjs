// The signed-out windows' sign-in screen in a real browser: the form's own checks, a refused and
// an accepted sign-in against the stand-in, the other window following, and the window bar.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { createTestStandin, testHeaders } from "../../tools/standin/src/testing.js";
import { routeToStandin, serveDist, startDesktop, until } from "./harness.mjs";

let server;
let desktop;
let standin;
let standinUrl;

before(async () => {
  server = await serveDist();
  standin = createTestStandin({ dbPath: ":memory:", jwtSecret: `browser-${Date.now()}`, anonKey: "zelvon-local-publishable-key" });
  standinUrl = await standin.listen(0);
  desktop = await startDesktop();
  await routeToStandin(desktop.context, standinUrl);
});
after(async () => {
  await desktop?.close();
  await server?.close();
  await standin?.close();
});

const tokenRequests = async () => (await (await fetch(`${standinUrl}/__standin/requests`, { headers: testHeaders })).json()).filter((r) => r.path === "/auth/v1/token");

/** A window of a returning user, who is shown the sign-in screen straight away. */
async function signedOutWindow(label) {
  const page = await desktop.open(server.url, label);
  await page.evaluate(() => window.localStorage.setItem("zelvon:onboarding:v1", JSON.stringify({ returning: true })));
  await page.reload();
  await page.locator("[data-screen='AuthScreen']").waitFor();
  return page;
}

test("a returning user signs in on the screen and both signed-out windows move on", async () => {
  await fetch(`${standinUrl}/__standin/seed`, {
    method: "POST",
    headers: { "content-type": "application/json", ...testHeaders },
    body: JSON.stringify({ users: [{ email: "kembali@example.com", password: "secret-pass", data: { first_name: "Kembali" } }] }),
  });
  const dashboard = await signedOutWindow("dashboard");
  const scratchpad = await signedOutWindow("scratchpad");

  // The scratchpad window's bar acts on that window; the platform refuses, the shell's command is used.
  await scratchpad.getByRole("button", { name: "Minimalkan" }).click();
  await scratchpad.getByRole("button", { name: "Tutup" }).click();
  const scratchpadCalls = () => desktop.shell.calls.filter((c) => c.label === "scratchpad").map((c) => c.name);
  await waitUntil(() => scratchpadCalls().includes("close_scratchpad"));
  assert.deepEqual(scratchpadCalls().filter((n) => /minimize|close|hide/.test(n)), ["window|minimize", "minimize_scratchpad", "close_scratchpad"]);

  await dashboard.bringToFront();
  const email = dashboard.getByLabel("Email", { exact: true });
  assert.ok(await email.evaluate((element) => element === document.activeElement), "the e-mail field has the focus");
  await email.fill("bukan-email");
  await dashboard.getByLabel("Kata Sandi", { exact: true }).fill("secret-pass");
  await dashboard.getByRole("button", { name: "Masuk ke Akun" }).click();
  assert.equal(await email.evaluate((element) => element.matches(":invalid")), true);
  assert.equal((await tokenRequests()).length, 0);

  await email.fill("kembali@example.com");
  await dashboard.getByLabel("Kata Sandi", { exact: true }).fill("wrong-pass");
  await dashboard.getByRole("button", { name: "Masuk ke Akun" }).click();
  await dashboard.getByRole("alert").filter({ hasText: "Email atau kata sandi salah. Silakan coba lagi." }).waitFor();

  await dashboard.getByLabel("Kata Sandi", { exact: true }).fill("secret-pass");
  await dashboard.getByRole("button", { name: "Masuk ke Akun" }).click();
  await dashboard.locator("[data-screen='AuthScreen']").waitFor({ state: "detached", timeout: 15_000 });
  await scratchpad.locator("[data-screen='AuthScreen']").waitFor({ state: "detached", timeout: 15_000 });
  assert.deepEqual((await tokenRequests()).map((r) => r.status), [400, 200]);
  assert.deepEqual(await dashboard.evaluate(() => window.__cspViolations), []);
});

const waitUntil = (check) => until(check, 10_000);
