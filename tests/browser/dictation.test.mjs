// A whole dictation through the real page: the pill window records from Chromium's fake
// microphone, the stand-in transcribes, the text is pasted through the shell, and the dashboard
// window forwards Escape as a cancel.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { createTestStandin, testHeaders } from "../../tools/standin/src/testing.js";
import { buildApp, startDesktop, until } from "./harness.mjs";

const key = "dictation-test-key";
const hotkey = "CommandOrControl+Shift+D";
let standin;
let serviceUrl;
let site;
let desktop;

const call = async (method, path, body) => {
  const response = await fetch(serviceUrl + path, {
    method,
    headers: { "Content-Type": "application/json", apikey: key, ...testHeaders },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return text ? JSON.parse(text) : null;
};

const broadcasts = () => desktop.shell.calls.filter((c) => c.name === "broadcast_recording_state").map((c) => c.args.payload);
const lastBroadcast = () => broadcasts().at(-1);

let windows;
let userId;

before(async () => {
  standin = createTestStandin({ dbPath: ":memory:", jwtSecret: `dictation-${Date.now()}-${Math.random()}`, anonKey: key });
  serviceUrl = await standin.listen(0);
  site = await buildApp({ serviceUrl, backendKey: key });
  desktop = await startDesktop({
    extraArgs: ["--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream", "--autoplay-policy=no-user-gesture-required"],
  });
  desktop.shell.answer("capture_foreground_target", () => 4242);
  desktop.shell.answer("describe_foreground_app", () => ({ exeName: "slack.exe", title: "general" }));

  const [seeded] = (await call("POST", "/__standin/seed", { users: [{ email: "pill@example.com", password: "secret-pass" }] })).users;
  userId = seeded.id;
  const session = await call("POST", "/auth/v1/token?grant_type=password", { email: "pill@example.com", password: "secret-pass" });
  assert.ok(session?.access_token, "the stand-in signs the user in");
  const storageKey = `sb-${new URL(serviceUrl).hostname.split(".")[0]}-auth-token`;
  const settings = { version: 3, value: { onboardingCompleted: true, autoPaste: true, localDataStorage: "store_locally", hotkey } };

  const main = await desktop.open(site.url, "main");
  await main.evaluate(
    ([sessionKey, sessionValue, settingsKey, settingsValue]) => {
      localStorage.setItem(sessionKey, sessionValue);
      localStorage.setItem(settingsKey, settingsValue);
    },
    [storageKey, JSON.stringify({ expires_at: Math.floor(Date.now() / 1000) + 3600, ...session }), `zelvon:v2:user:${userId}:settings`, JSON.stringify(settings)],
  );
  await main.reload();
  const dashboard = await desktop.open(site.url, "dashboard");
  windows = { main, dashboard };
  await until(() => lastBroadcast()?.userId === userId);
});

after(async () => {
  await desktop?.close();
  await site?.close();
  await standin?.close();
});

const press = (state = "Pressed") => desktop.shell.deliver("main", "zelvon://shortcut", { shortcut: hotkey, state });

test("the shortcut records, the stand-in transcribes and the text is pasted into the captured window", async () => {
  await call("DELETE", "/__standin/requests");
  await press();
  await until(() => lastBroadcast()?.status === "recording");
  await until(() => (lastBroadcast()?.durationSec ?? 0) >= 0.5);
  await press("Released");
  assert.equal(lastBroadcast().status, "recording", "toggle mode ignores the release");
  await press();
  const done = await until(() => {
    const state = lastBroadcast();
    return state?.status === "idle" && state.lastCleanText !== "" ? state : null;
  });
  assert.equal(done.errorMessage, "");

  const [request] = (await call("GET", "/__standin/requests")).filter((r) => r.path === "/api/dictate");
  assert.ok(request?.requestId, "the recording was sent with a request id");
  const paste = desktop.shell.calls.find((c) => c.name === "auto_paste");
  assert.deepEqual(paste.args, { text: done.lastCleanText, expectedTarget: 4242 });
  const clipboard = desktop.shell.calls.filter((c) => c.name === "clipboard|write_text").at(-1);
  assert.equal(clipboard.args.text, done.lastCleanText);

  const history = JSON.parse(await windows.main.evaluate((id) => localStorage.getItem(`zelvon:v2:user:${id}:history`), userId));
  assert.equal(history[0].id, request.requestId);
  assert.equal(history[0].pasteStatus, "pasted");
  assert.equal(history[0].appId, "slack");
  assert.ok(history[0].durationMs > 0);
  // The shell's dictation-active flag follows the statuses in this order.
  const statuses = broadcasts().map((s) => s.status).filter((s, i, all) => s !== all[i - 1]);
  assert.deepEqual(statuses.slice(-4), ["requesting_permission", "recording", "processing", "idle"]);
});

test("Escape in the dashboard cancels the pill's recording", async () => {
  await call("DELETE", "/__standin/requests");
  await press();
  await until(() => lastBroadcast()?.status === "recording");
  // The dashboard acts on Escape once it mirrors the recording; until then a press does nothing.
  const dashboardCancel = () => desktop.shell.calls.find((c) => c.name === "request_recording_action" && c.label === "dashboard");
  let pressedAt = 0;
  await until(async () => {
    if (!dashboardCancel() && Date.now() - pressedAt > 250) {
      pressedAt = Date.now();
      await windows.dashboard.keyboard.press("Escape");
    }
    return Boolean(dashboardCancel());
  });
  await until(() => lastBroadcast()?.status === "idle");
  const cancel = dashboardCancel();
  assert.deepEqual(cancel.args, { action: "cancel" });
  assert.ok(lastBroadcast().cancelUndoUntil > Date.now() - 1000, "the cancelled recording can be restored");
  const sent = (await call("GET", "/__standin/requests")).filter((r) => r.path === "/api/dictate");
  assert.equal(sent.length, 0);
});
