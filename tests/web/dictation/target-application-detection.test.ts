import { describe, expect, it } from "vitest";
import {
  appCatalogue,
  appLogoUrl,
  brandIconBaseUrl,
  browserCatalogue,
  catalogueByExe,
  identifyApp,
  isAppCategory,
  ownAppIdentity,
  stripBrowserSuffix,
  titleCatalogue,
} from "../../../web/dictation/target-application-detection";

describe("the catalogue", () => {
  it("has unique ids and executable names over both lists, and 23 title applications", () => {
    const all = [...appCatalogue, ...browserCatalogue];
    expect(new Set(all.map((entry) => entry.id)).size).toBe(all.length);
    const exes = all.flatMap((entry) => entry.exe);
    expect(new Set(exes).size).toBe(exes.length);
    expect(catalogueByExe.size).toBe(exes.length);
    expect(titleCatalogue).toHaveLength(23);
    expect(titleCatalogue.every((entry) => entry.category !== "browser")).toBe(true);
  });

  it("names its own entry for scratchpad dictations", () => {
    expect(ownAppIdentity()).toEqual({ appId: "zelvon", appName: "Zelvon AI", appCategory: "notes" });
  });
});

describe("identifyApp", () => {
  const id = (exeName: unknown, title: unknown = "") => identifyApp({ exeName, title } as never);

  it.each([
    ["executable in upper case with spaces", "  WINWORD.EXE ", "Report.docx - Word", ["word", "Microsoft Word", "notes"]],
    ["browser title naming a known application", "chrome.exe", "Inbox (3) - someone - Gmail - Google Chrome", ["gmail", "Gmail", "email"]],
    ["browser title naming nothing", "msedge.exe", "New tab - Microsoft Edge", ["edge", "Microsoft Edge", "browser"]],
    ["browser title whose rest holds a dash", "firefox.exe", "Notes - Q3-plan", ["firefox", "Firefox", "browser"]],
    ["browser title ending with '/ X'", "firefox.exe", "Home / X", ["x", "X", "personal"]],
    ["browser title 'on X:'", "brave.exe", "Someone on X: hello - Brave", ["x", "X", "personal"]],
    ["browser title with the name only after the stripped part", "chrome.exe", "Docs - Slack", ["chrome", "Google Chrome", "browser"]],
    ["browser title with the name inside a word", "chrome.exe", "slacker news - Google Chrome", ["chrome", "Google Chrome", "browser"]],
    ["browser title containing a phrase", "vivaldi.exe", "Budget - Google Sheets - Vivaldi", ["googlesheets", "Google Sheets", "work"]],
    ["catalogue order decides between two names", "chrome.exe", "WhatsApp and Telegram - Chrome", ["whatsapp", "WhatsApp", "personal"]],
    ["browser with an empty title", "opera_gx.exe", "", ["opera", "Opera", "browser"]],
    ["known application whatever its title", "slack.exe", "Gmail", ["slack", "Slack", "work"]],
    ["uncatalogued program", "my_tool-beta.exe", "", ["exe:my_tool-beta.exe", "My_Tool-Beta", "other"]],
    ["uncatalogued program with spaces", "code helper app.exe", "", ["exe:code helper app.exe", "Code Helper App", "other"]],
    ["only an extension", ".exe", "", ["exe:.exe", ".exe", "other"]],
  ])("%s", (_name, exe, title, [appId, appName, appCategory]) => {
    expect(id(exe, title)).toEqual({ appId, appName, appCategory });
  });

  it("cuts the identity of a long executable name", () => {
    const exe = `${"a".repeat(196)}.exe`;
    const identity = id(exe)!;
    expect(identity.appId).toHaveLength(120);
    expect(identity.appId.startsWith("exe:aaa")).toBe(true);
    expect(identity.appName).toBe(`A${"a".repeat(79)}`);
  });

  it.each([[undefined], [""], ["   "], [42]])("answers null for the executable %j", (exe) => {
    expect(id(exe, "Gmail")).toBeNull();
  });
  it("answers null without a description", () => {
    expect(identifyApp(null)).toBeNull();
  });
});

describe("stripBrowserSuffix", () => {
  it.each([
    ["Inbox - Gmail - Google Chrome", "Inbox - Gmail"],
    ["Page \u2014 Mozilla Firefox", "Page"],
    ["Page \u2013 Edge", "Page"],
    ["Notes - Q3-plan", "Notes - Q3-plan"],
    ["no dash here", "no dash here"],
    [" - Chrome", ""],
  ])("%j", (title, stripped) => {
    expect(stripBrowserSuffix(title)).toBe(stripped);
  });
});

describe("isAppCategory and appLogoUrl", () => {
  it.each([
    ["other", true],
    ["browser", true],
    ["Other", false],
    [3, false],
    [null, false],
  ])("isAppCategory(%j) is %s", (value, expected) => {
    expect(isAppCategory(value)).toBe(expected);
  });

  it("gives an icon address only for catalogued entries with a logo", () => {
    expect(appLogoUrl("whatsapp")).toBe(`${brandIconBaseUrl}/whatsapp/25D366`);
    expect(appLogoUrl("slack")).toBeUndefined();
    expect(appLogoUrl("exe:tool.exe")).toBeUndefined();
  });
});
