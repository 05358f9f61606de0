// Which application a dictation's text was meant for: the built-in catalogue of known
// applications and browsers, and the identity of a described foreground window.
import { appCategoryValues, isAppCategory, type AppCategory } from "../core/app-categories";
import type { ForegroundApp } from "../core/native-bridge";

export { appCategoryValues, isAppCategory, type AppCategory };

export interface AppIdentity {
  appId: string;
  appName: string;
  appCategory: AppCategory;
}

/**
 * A window-title pattern, matched on the title with its ASCII letters in lower case. A word
 * boundary is the edge between one of A-Z, a-z, 0-9, "_" and any other character or either end.
 */
export type TitlePattern =
  | { kind: "word"; text: string }
  | { kind: "contains"; text: string }
  | { kind: "endsWith"; text: string }
  | { kind: "afterBoundary"; text: string };

export interface CatalogueEntry {
  id: string;
  name: string;
  category: Exclude<AppCategory, "other">;
  exe: readonly string[];
  titlePatterns: readonly TitlePattern[];
  /** The icon's slug, "/" and a six-digit hexadecimal colour. */
  logo?: string;
}

const word = (text: string): TitlePattern => ({ kind: "word", text });
const contains = (text: string): TitlePattern => ({ kind: "contains", text });
const endsWith = (text: string): TitlePattern => ({ kind: "endsWith", text });
const afterBoundary = (text: string): TitlePattern => ({ kind: "afterBoundary", text });

export const appCatalogue: readonly CatalogueEntry[] = [
  { id: "zelvon", name: "Zelvon AI", category: "notes", exe: ["zelvon ai.exe", "zelvon-desktop.exe"], titlePatterns: [] },
  { id: "whatsapp", name: "WhatsApp", category: "personal", exe: ["whatsapp.exe", "whatsapp.root.exe"], titlePatterns: [word("whatsapp")], logo: "whatsapp/25D366" },
  { id: "telegram", name: "Telegram", category: "personal", exe: ["telegram.exe", "telegramdesktop.exe"], titlePatterns: [word("telegram")], logo: "telegram/26A5E4" },
  { id: "discord", name: "Discord", category: "personal", exe: ["discord.exe", "discordptb.exe", "discordcanary.exe"], titlePatterns: [word("discord")], logo: "discord/5865F2" },
  { id: "instagram", name: "Instagram", category: "personal", exe: [], titlePatterns: [word("instagram")], logo: "instagram/E4405F" },
  { id: "messenger", name: "Messenger", category: "personal", exe: ["messenger.exe"], titlePatterns: [word("messenger")], logo: "messenger/00B2FF" },
  { id: "line", name: "LINE", category: "personal", exe: ["line.exe"], titlePatterns: [], logo: "line/00C300" },
  { id: "x", name: "X", category: "personal", exe: [], titlePatterns: [endsWith("/ x"), afterBoundary("on x:")], logo: "x/000000" },
  { id: "slack", name: "Slack", category: "work", exe: ["slack.exe"], titlePatterns: [word("slack")] },
  { id: "teams", name: "Microsoft Teams", category: "work", exe: ["ms-teams.exe", "teams.exe"], titlePatterns: [contains("microsoft teams")] },
  { id: "linkedin", name: "LinkedIn", category: "work", exe: [], titlePatterns: [word("linkedin")] },
  { id: "zoom", name: "Zoom", category: "work", exe: ["zoom.exe"], titlePatterns: [], logo: "zoom/0B5CFF" },
  { id: "jira", name: "Jira", category: "work", exe: [], titlePatterns: [word("jira")], logo: "jira/0052CC" },
  { id: "linear", name: "Linear", category: "work", exe: ["linear.exe"], titlePatterns: [word("linear")], logo: "linear/5E6AD2" },
  { id: "gmail", name: "Gmail", category: "email", exe: [], titlePatterns: [word("gmail")], logo: "gmail/EA4335" },
  { id: "outlook", name: "Microsoft Outlook", category: "email", exe: ["outlook.exe", "olk.exe", "hxoutlook.exe"], titlePatterns: [word("outlook")] },
  { id: "thunderbird", name: "Thunderbird", category: "email", exe: ["thunderbird.exe"], titlePatterns: [], logo: "thunderbird/0A84FF" },
  { id: "superhuman", name: "Superhuman", category: "email", exe: ["superhuman.exe"], titlePatterns: [word("superhuman")] },
  { id: "chatgpt", name: "ChatGPT", category: "ai", exe: ["chatgpt.exe"], titlePatterns: [word("chatgpt")] },
  { id: "claude", name: "Claude", category: "ai", exe: ["claude.exe"], titlePatterns: [word("claude")], logo: "claude/D97757" },
  { id: "gemini", name: "Gemini", category: "ai", exe: [], titlePatterns: [word("gemini")], logo: "googlegemini/8E75B2" },
  { id: "perplexity", name: "Perplexity", category: "ai", exe: ["perplexity.exe"], titlePatterns: [word("perplexity")], logo: "perplexity/1FB8CD" },
  { id: "copilot", name: "Microsoft Copilot", category: "ai", exe: ["copilot.exe", "m365copilot.exe"], titlePatterns: [] },
  { id: "vscode", name: "Visual Studio Code", category: "code", exe: ["code.exe", "code - insiders.exe"], titlePatterns: [] },
  { id: "cursor", name: "Cursor", category: "code", exe: ["cursor.exe"], titlePatterns: [] },
  { id: "windsurf", name: "Windsurf", category: "code", exe: ["windsurf.exe"], titlePatterns: [] },
  { id: "visualstudio", name: "Visual Studio", category: "code", exe: ["devenv.exe"], titlePatterns: [] },
  { id: "jetbrains", name: "JetBrains IDE", category: "code", exe: ["idea64.exe", "pycharm64.exe", "webstorm64.exe", "phpstorm64.exe", "goland64.exe", "rider64.exe", "clion64.exe", "studio64.exe"], titlePatterns: [], logo: "jetbrains/000000" },
  { id: "terminal", name: "Terminal", category: "code", exe: ["windowsterminal.exe", "cmd.exe", "powershell.exe", "pwsh.exe", "wezterm-gui.exe", "alacritty.exe", "warp.exe"], titlePatterns: [] },
  { id: "github", name: "GitHub", category: "code", exe: ["githubdesktop.exe"], titlePatterns: [word("github")], logo: "github/181717" },
  { id: "notion", name: "Notion", category: "notes", exe: ["notion.exe"], titlePatterns: [word("notion")], logo: "notion/000000" },
  { id: "obsidian", name: "Obsidian", category: "notes", exe: ["obsidian.exe"], titlePatterns: [], logo: "obsidian/7C3AED" },
  { id: "onenote", name: "OneNote", category: "notes", exe: ["onenote.exe", "onenoteim.exe"], titlePatterns: [] },
  { id: "evernote", name: "Evernote", category: "notes", exe: ["evernote.exe"], titlePatterns: [], logo: "evernote/00A82D" },
  { id: "googlekeep", name: "Google Keep", category: "notes", exe: [], titlePatterns: [contains("google keep")], logo: "googlekeep/FFBB00" },
  { id: "word", name: "Microsoft Word", category: "notes", exe: ["winword.exe"], titlePatterns: [] },
  { id: "googledocs", name: "Google Docs", category: "notes", exe: [], titlePatterns: [contains("google docs")], logo: "googledocs/4285F4" },
  { id: "notepad", name: "Notepad", category: "notes", exe: ["notepad.exe", "notepad++.exe"], titlePatterns: [] },
  { id: "excel", name: "Microsoft Excel", category: "work", exe: ["excel.exe"], titlePatterns: [] },
  { id: "googlesheets", name: "Google Sheets", category: "work", exe: [], titlePatterns: [contains("google sheets")], logo: "googlesheets/34A853" },
  { id: "powerpoint", name: "Microsoft PowerPoint", category: "work", exe: ["powerpnt.exe"], titlePatterns: [] },
];

export const browserCatalogue: readonly CatalogueEntry[] = [
  { id: "chrome", name: "Google Chrome", category: "browser", exe: ["chrome.exe"], titlePatterns: [], logo: "googlechrome/4285F4" },
  { id: "edge", name: "Microsoft Edge", category: "browser", exe: ["msedge.exe"], titlePatterns: [] },
  { id: "firefox", name: "Firefox", category: "browser", exe: ["firefox.exe"], titlePatterns: [], logo: "firefoxbrowser/FF7139" },
  { id: "brave", name: "Brave", category: "browser", exe: ["brave.exe"], titlePatterns: [], logo: "brave/FB542B" },
  { id: "opera", name: "Opera", category: "browser", exe: ["opera.exe", "opera_gx.exe"], titlePatterns: [], logo: "opera/FF1B2D" },
  { id: "arc", name: "Arc", category: "browser", exe: ["arc.exe"], titlePatterns: [], logo: "arc/FCBFBD" },
  { id: "vivaldi", name: "Vivaldi", category: "browser", exe: ["vivaldi.exe"], titlePatterns: [], logo: "vivaldi/EF3939" },
  { id: "zen", name: "Zen Browser", category: "browser", exe: ["zen.exe"], titlePatterns: [] },
  { id: "samsunginternet", name: "Samsung Internet", category: "browser", exe: [], titlePatterns: [] },
];

/**
 * Base address of the brand-icon service that `logo` slugs refer to. The page's content policy
 * does not admit it, so the views show the applications' initials instead.
 */
export const brandIconBaseUrl = "https://icons.zelvon.example";

const allEntries = [...appCatalogue, ...browserCatalogue];
const browserIds = new Set(browserCatalogue.map((entry) => entry.id));
export const catalogueById: ReadonlyMap<string, CatalogueEntry> = new Map(allEntries.map((entry) => [entry.id, entry]));
export const catalogueByExe: ReadonlyMap<string, CatalogueEntry> = new Map(allEntries.flatMap((entry) => entry.exe.map((exe) => [exe, entry] as const)));
/** The known applications (not the browsers) that a browser's window title can name, in catalogue order. */
export const titleCatalogue: readonly CatalogueEntry[] = appCatalogue.filter((entry) => entry.titlePatterns.length > 0);

/** The catalogue's own entry: the identity of a dictation into the scratchpad window. */
export const ownAppId = "zelvon";

export function identityOf(entry: CatalogueEntry): AppIdentity {
  return { appId: entry.id, appName: entry.name, appCategory: entry.category };
}

export function ownAppIdentity(): AppIdentity {
  return identityOf(catalogueById.get(ownAppId)!);
}

const asciiWord = /[A-Za-z0-9_]/;
const isWordChar = (ch: string | undefined) => ch !== undefined && asciiWord.test(ch);
const asciiLower = (text: string) => text.replace(/[A-Z]/g, (ch) => ch.toLowerCase());

/** A boundary at `index`: exactly one of the two neighbouring characters is a word character. */
function boundaryAt(text: string, index: number): boolean {
  return isWordChar(text[index - 1]) !== isWordChar(text[index]);
}

function occurrences(text: string, needle: string): number[] {
  const found: number[] = [];
  for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + 1)) found.push(at);
  return found;
}

export function titleMatches(pattern: TitlePattern, title: string): boolean {
  const lower = asciiLower(title);
  switch (pattern.kind) {
    case "contains":
      return lower.includes(pattern.text);
    case "endsWith":
      return lower.endsWith(pattern.text);
    case "word":
      return occurrences(lower, pattern.text).some((at) => boundaryAt(lower, at) && boundaryAt(lower, at + pattern.text.length));
    case "afterBoundary":
      return occurrences(lower, pattern.text).some((at) => boundaryAt(lower, at));
  }
}

const browserSuffix = /\s[-\u2013\u2014]\s[^-\u2013\u2014]*$/u;

/** A browser's title without its trailing " - Browser name" part. */
export function stripBrowserSuffix(title: string): string {
  return title.replace(browserSuffix, "").trim();
}

function titleApplication(title: string): CatalogueEntry | null {
  const stripped = stripBrowserSuffix(title);
  if (stripped === "") return null;
  return titleCatalogue.find((entry) => entry.titlePatterns.some((pattern) => titleMatches(pattern, stripped))) ?? null;
}

const maxAppIdLength = 120;
const maxAppNameLength = 80;

function uncataloguedIdentity(exe: string): AppIdentity {
  const base = exe.endsWith(".exe") ? exe.slice(0, -4) : exe;
  const name = base.replace(/(^|[\s_-])(\p{L})/gu, (_, before: string, letter: string) => before + letter.toUpperCase());
  return {
    appId: `exe:${exe}`.slice(0, maxAppIdLength),
    appName: base === "" ? exe : name.slice(0, maxAppNameLength),
    appCategory: "other",
  };
}

/** The identity of a described foreground window, or null when it names no executable. */
export function identifyApp(app: Partial<ForegroundApp> | null | undefined): AppIdentity | null {
  const exe = typeof app?.exeName === "string" ? app.exeName.trim().toLowerCase() : "";
  if (exe === "") return null;
  const entry = catalogueByExe.get(exe);
  if (entry && browserIds.has(entry.id)) {
    const title = typeof app?.title === "string" ? app.title : "";
    const named = title === "" ? null : titleApplication(title);
    return identityOf(named ?? entry);
  }
  if (entry) return identityOf(entry);
  return uncataloguedIdentity(exe);
}

/** The address of a catalogued application's icon, or undefined. */
export function appLogoUrl(appId: string): string | undefined {
  const logo = catalogueById.get(appId)?.logo;
  return logo ? `${brandIconBaseUrl}/${logo}` : undefined;
}
