// The scratchpad's six colour themes: the window's colour roles and the colours of note content.
export type ScratchpadThemeId = "warm" | "clean" | "sepia" | "sage" | "nordic" | "dark";

/** A background with its text colour. */
export interface ColourPair {
  bg: string;
  text: string;
}

export interface ScratchpadTheme {
  id: ScratchpadThemeId;
  isDark: boolean;
  windowBg: string;
  headerBg: string;
  railBg: string;
  headerText: string;
  tabActiveBg: string;
  tabActiveText: string;
  tabInactiveText: string;
  tabHoverBg: string;
  railText: string;
  railHover: ColourPair;
  railActive: ColourPair;
  searchBg: string;
  searchOutline: string;
  searchText?: string;
  noteItemActive: string;
  noteItemHover: string;
  borderCol: string;
  editorBg: string;
  editorText: string;
  toolbarBg: string;
  toolbarText: string;
  toolbarHover: ColourPair;
  toolbarActive: ColourPair;
  toolbarBorder: string;
  toolbarShadow: string;
  toolbarOutline: string;
  modalBg: string;
  modalText: string;
  modalBorder: string;
  previewBg: string;
  previewCanvas: string;
  previewDot: string;
  /** The three text bars of the picker's miniature. */
  previewBars: [string, string, string];
  content: ThemeContentColours;
}

export interface ThemeContentColours {
  tableBg: string;
  tableBorder: string;
  headerCell: [text: string, bg: string, border: string];
  bodyCell: [text: string, bg: string, border: string];
  rowHover: string;
  quote: [text: string, border: string];
  inlineCode: [text: string, bg: string, border: string];
  link: [normal: string, hover: string];
  checkbox: [bg: string, border: string];
  checkboxTicked: [fill: string, tick: string];
  heading: [level1: string, level2and3: string];
}

const black = (percent: number) => `rgba(0, 0, 0, ${percent / 100})`;
const white = (percent: number) => `rgba(255, 255, 255, ${percent / 100})`;
const pair = (bg: string, text: string): ColourPair => ({ bg, text });

const lightShadow = `0 4px 20px ${black(8)}`;

const baseContent: ThemeContentColours = {
  tableBg: "#ffffff",
  tableBorder: "#d4d4d8",
  headerCell: ["#09090b", "#f4f4f5", "#d4d4d8"],
  bodyCell: ["#27272a", "#ffffff", "#e4e4e7"],
  rowHover: "#f8fafc",
  quote: ["#3f3f46", "#71717a"],
  inlineCode: ["#18181b", "#f4f4f5", "#e4e4e7"],
  link: ["#18181b", "#52525b"],
  checkbox: ["#ffffff", "#d4d4d8"],
  checkboxTicked: ["#18181b", "#ffffff"],
  heading: ["#09090b", "#18181b"],
};

export const scratchpadThemes: readonly ScratchpadTheme[] = [
  {
    id: "warm",
    isDark: false,
    windowBg: "#f7f5f0",
    headerBg: "#f7f5f0",
    railBg: "#f7f5f0",
    headerText: "#292524",
    tabActiveBg: black(7),
    tabActiveText: "#1c1917",
    tabInactiveText: "#78716c",
    tabHoverBg: black(5),
    railText: "#292524",
    railHover: pair("#ebe6dc", "#1c1917"),
    railActive: pair("#e5dfd2", "#1c1917"),
    searchBg: white(80),
    searchOutline: black(5),
    noteItemActive: "#e8e2d5",
    noteItemHover: black(4),
    borderCol: "#e4ded3",
    editorBg: "#fcfbfa",
    editorText: "#1c1917",
    toolbarBg: "#fcfbfa",
    toolbarText: "#44403c",
    toolbarHover: pair("#f2ede4", "#1c1917"),
    toolbarActive: pair("#e7e1d5", "#1c1917"),
    toolbarBorder: "#e4ded3",
    toolbarShadow: lightShadow,
    toolbarOutline: black(5),
    modalBg: "#fcfbfa",
    modalText: "#1c1917",
    modalBorder: "#e4ded3",
    previewBg: "#f7f5f0",
    previewCanvas: "#fcfbfa",
    previewDot: "#57534e",
    previewBars: ["#292524", "#57534e", "#78716c"],
    content: {
      tableBg: "#fcfbfa",
      tableBorder: "#e4ded3",
      headerCell: ["#1c1917", "#f4efe6", "#e4ded3"],
      bodyCell: ["#292524", "#fcfbfa", "#ece7de"],
      rowHover: "#f7f3ea",
      quote: ["#57534e", "#d6cebf"],
      inlineCode: ["#292524", "#f3eee6", "#e5ded2"],
      link: ["#1c1917", "#57534e"],
      checkbox: ["#fcfbfa", "#d6cebf"],
      checkboxTicked: ["#292524", "#ffffff"],
      heading: baseContent.heading,
    },
  },
  {
    id: "clean",
    isDark: false,
    windowBg: "#f4f4f5",
    headerBg: "#f4f4f5",
    railBg: "#f4f4f5",
    headerText: "#18181b",
    tabActiveBg: black(6),
    tabActiveText: "#09090b",
    tabInactiveText: "#71717b",
    tabHoverBg: black(4),
    railText: "#27272a",
    railHover: pair("#e4e4e7", "#09090b"),
    railActive: pair("#d4d4d8", "#09090b"),
    searchBg: white(90),
    searchOutline: black(5),
    noteItemActive: "#e4e4e7",
    noteItemHover: black(4),
    borderCol: "#e4e4e7",
    editorBg: "#ffffff",
    editorText: "#09090b",
    toolbarBg: "#ffffff",
    toolbarText: "#3f3f46",
    toolbarHover: pair("#f4f4f5", "#09090b"),
    toolbarActive: pair("#e4e4e7", "#09090b"),
    toolbarBorder: "#e4e4e7",
    toolbarShadow: lightShadow,
    toolbarOutline: black(5),
    modalBg: "#ffffff",
    modalText: "#18181b",
    modalBorder: "#e4e4e7",
    previewBg: "#f4f4f5",
    previewCanvas: "#ffffff",
    previewDot: "#18181b",
    previewBars: ["#18181b", "#52525b", "#71717a"],
    content: baseContent,
  },
  {
    id: "sepia",
    isDark: false,
    windowBg: "#f1e7d4",
    headerBg: "#f1e7d4",
    railBg: "#f1e7d4",
    headerText: "#382a1d",
    tabActiveBg: black(8),
    tabActiveText: "#261c13",
    tabInactiveText: "#84725e",
    tabHoverBg: black(5),
    railText: "#382a1d",
    railHover: pair("#e4d8c0", "#261c13"),
    railActive: pair("#dacab0", "#261c13"),
    searchBg: "#faf5eb",
    searchOutline: black(5),
    noteItemActive: "#ded0b6",
    noteItemHover: black(4),
    borderCol: "#dfd1b5",
    editorBg: "#fcf7ec",
    editorText: "#2e2013",
    toolbarBg: "#faf5ea",
    toolbarText: "#524130",
    toolbarHover: pair("#efe3cb", "#261c13"),
    toolbarActive: pair("#e2d2b5", "#261c13"),
    toolbarBorder: "#dfd1b5",
    toolbarShadow: lightShadow,
    toolbarOutline: black(5),
    modalBg: "#faf5ea",
    modalText: "#2e2013",
    modalBorder: "#dfd1b5",
    previewBg: "#f1e7d4",
    previewCanvas: "#fcf7ec",
    previewDot: "#63503c",
    previewBars: ["#382a1d", "#6e5d4a", "#84725e"],
    content: {
      tableBg: "#fcf7ec",
      tableBorder: "#ded1b2",
      headerCell: ["#2e2013", "#f3e9d2", "#ded1b2"],
      bodyCell: ["#382a1d", "#fcf7ec", "#ebdcc0"],
      rowHover: "#f5eedc",
      quote: ["#63503c", "#cbb892"],
      inlineCode: ["#382a1d", "#f3e8d2", "#decfae"],
      link: ["#2e2013", "#63503c"],
      checkbox: ["#fcf7ec", "#cbb892"],
      checkboxTicked: ["#4a3824", "#ffffff"],
      heading: baseContent.heading,
    },
  },
  {
    id: "sage",
    isDark: false,
    windowBg: "#edf2ec",
    headerBg: "#edf2ec",
    railBg: "#edf2ec",
    headerText: "#1c2920",
    tabActiveBg: black(7),
    tabActiveText: "#101b14",
    tabInactiveText: "#6b8273",
    tabHoverBg: black(4),
    railText: "#1c2920",
    railHover: pair("#deebe0", "#101b14"),
    railActive: pair("#d0dfd2", "#101b14"),
    searchBg: white(85),
    searchOutline: black(5),
    noteItemActive: "#d6e4d8",
    noteItemHover: black(4),
    borderCol: "#d2e2d5",
    editorBg: "#f7faf6",
    editorText: "#142218",
    toolbarBg: "#f8fbf7",
    toolbarText: "#314838",
    toolbarHover: pair("#e4eee5", "#101b14"),
    toolbarActive: pair("#d3e3d6", "#101b14"),
    toolbarBorder: "#d2e2d5",
    toolbarShadow: lightShadow,
    toolbarOutline: black(5),
    modalBg: "#f8fbf7",
    modalText: "#142218",
    modalBorder: "#d2e2d5",
    previewBg: "#edf2ec",
    previewCanvas: "#f7faf6",
    previewDot: "#16a34a",
    previewBars: ["#1c2920", "#4d6354", "#6b8273"],
    content: {
      tableBg: "#f7faf6",
      tableBorder: "#d2e2d5",
      headerCell: ["#142218", "#e5efe7", "#d2e2d5"],
      bodyCell: ["#1c2920", "#f7faf6", "#e0ece2"],
      rowHover: "#edf5ee",
      quote: ["#425b49", "#a8c5af"],
      inlineCode: ["#1c2920", "#e7f0e9", "#d1e2d4"],
      link: ["#142218", "#16a34a"],
      checkbox: ["#f7faf6", "#b0c9b6"],
      checkboxTicked: ["#166534", "#ffffff"],
      heading: baseContent.heading,
    },
  },
  {
    id: "nordic",
    isDark: false,
    windowBg: "#eef2f6",
    headerBg: "#eef2f6",
    railBg: "#eef2f6",
    headerText: "#1e293b",
    tabActiveBg: black(7),
    tabActiveText: "#0f172a",
    tabInactiveText: "#64748b",
    tabHoverBg: black(4),
    railText: "#1e293b",
    railHover: pair("#e0e7ee", "#0f172a"),
    railActive: pair("#d1dce7", "#0f172a"),
    searchBg: white(85),
    searchOutline: black(5),
    noteItemActive: "#dbe4ee",
    noteItemHover: black(4),
    borderCol: "#cbd5e1",
    editorBg: "#f8fafc",
    editorText: "#0f172a",
    toolbarBg: "#ffffff",
    toolbarText: "#334155",
    toolbarHover: pair("#f1f5f9", "#0f172a"),
    toolbarActive: pair("#e2e8f0", "#0f172a"),
    toolbarBorder: "#cbd5e1",
    toolbarShadow: lightShadow,
    toolbarOutline: black(5),
    modalBg: "#ffffff",
    modalText: "#0f172a",
    modalBorder: "#cbd5e1",
    previewBg: "#eef2f6",
    previewCanvas: "#f8fafc",
    previewDot: "#2563eb",
    previewBars: ["#1e293b", "#475569", "#64748b"],
    content: {
      tableBg: "#f8fafc",
      tableBorder: "#cbd5e1",
      headerCell: ["#0f172a", "#e2e8f0", "#cbd5e1"],
      bodyCell: ["#1e293b", "#f8fafc", "#e2e8f0"],
      rowHover: "#f1f5f9",
      quote: ["#475569", "#94a3b8"],
      inlineCode: ["#0f172a", "#e2e8f0", "#cbd5e1"],
      link: ["#0f172a", "#2563eb"],
      checkbox: baseContent.checkbox,
      checkboxTicked: baseContent.checkboxTicked,
      heading: baseContent.heading,
    },
  },
  {
    id: "dark",
    isDark: true,
    windowBg: "#18181b",
    headerBg: "#18181b",
    railBg: "#18181b",
    headerText: "#e4e4e7",
    tabActiveBg: white(12),
    tabActiveText: "#ffffff",
    tabInactiveText: "#9f9fa9",
    tabHoverBg: white(6),
    railText: "#e4e4e7",
    railHover: pair("#27272a", "#ffffff"),
    railActive: pair("#3f3f46", "#ffffff"),
    searchBg: "#18181b",
    searchOutline: white(10),
    searchText: "#ffffff",
    noteItemActive: "#27272a",
    noteItemHover: white(4),
    borderCol: "#27272a",
    editorBg: "#121214",
    editorText: "#f4f4f5",
    toolbarBg: "#1e1e22",
    toolbarText: "#d4d4d8",
    toolbarHover: pair("#27272a", "#ffffff"),
    toolbarActive: pair("#3f3f46", "#ffffff"),
    toolbarBorder: "rgba(63, 63, 70, 0.8)",
    toolbarShadow: `0 4px 24px ${black(40)}`,
    toolbarOutline: white(5),
    modalBg: "#1a1a1e",
    modalText: "#f4f4f5",
    modalBorder: "rgba(63, 63, 70, 0.8)",
    previewBg: "#18181b",
    previewCanvas: "#121214",
    previewDot: "#38bdf8",
    previewBars: [white(75), white(50), white(35)],
    content: {
      tableBg: "#18181b",
      tableBorder: "#3f3f46",
      headerCell: ["#f4f4f5", "#27272a", "#3f3f46"],
      bodyCell: ["#e4e4e7", "#18181b", "#27272a"],
      rowHover: "#27272a",
      quote: ["#a1a1aa", "#52525b"],
      inlineCode: ["#f4f4f5", "#27272a", "#3f3f46"],
      link: ["#38bdf8", "#7dd3fc"],
      checkbox: ["#27272a", "#52525b"],
      checkboxTicked: ["#38bdf8", "#09090b"],
      heading: ["#f4f4f5", "#f4f4f5"],
    },
  },
];

export const defaultScratchpadThemeId: ScratchpadThemeId = "warm";

export function isScratchpadThemeId(value: unknown): value is ScratchpadThemeId {
  return scratchpadThemes.some((theme) => theme.id === value);
}

export function scratchpadTheme(id: unknown): ScratchpadTheme {
  return scratchpadThemes.find((theme) => theme.id === id) ?? scratchpadThemes[0];
}

/** Style rules for note content inside the editor of one theme (scoped by the window's theme attribute). */
export function themeContentCss(theme: ScratchpadTheme): string {
  const c = theme.content;
  const scope = `[data-scratchpad-theme="${theme.id}"] .scratchpad-editor`;
  return [
    `${scope} h1 { color: ${c.heading[0]}; font-size: 1.5rem; font-weight: 700; margin: 0.5rem 0; }`,
    `${scope} h2 { color: ${c.heading[1]}; font-size: 1.25rem; font-weight: 600; margin: 0.5rem 0; }`,
    `${scope} h3 { color: ${c.heading[1]}; font-size: 1.1rem; font-weight: 600; margin: 0.4rem 0; }`,
    `${scope} table { background: ${c.tableBg}; border: 1px solid ${c.tableBorder}; border-collapse: collapse; margin: 0.5rem 0; }`,
    `${scope} th { color: ${c.headerCell[0]}; background: ${c.headerCell[1]}; border: 1px solid ${c.headerCell[2]}; padding: 4px 8px; font-weight: 600; text-align: left; min-width: 3rem; }`,
    `${scope} td { color: ${c.bodyCell[0]}; background: ${c.bodyCell[1]}; border: 1px solid ${c.bodyCell[2]}; padding: 4px 8px; min-width: 3rem; }`,
    `${scope} tr:hover td { background: ${c.rowHover}; }`,
    `${scope} blockquote { color: ${c.quote[0]}; border-left: 3px solid ${c.quote[1]}; padding-left: 0.75rem; margin: 0.25rem 0; }`,
    `${scope} .scratchpad-inline-code, ${scope} :not(pre) > code { color: ${c.inlineCode[0]}; background: ${c.inlineCode[1]}; border: 1px solid ${c.inlineCode[2]}; border-radius: 4px; padding: 0 4px; font-family: "JetBrains Mono", monospace; font-size: 0.9em; }`,
    `${scope} pre { color: #f4f4f5; background: #18181b; border-radius: 8px; padding: 0.75rem; font-family: "JetBrains Mono", monospace; font-size: 0.85em; white-space: pre-wrap; margin: 0.5rem 0; }`,
    `${scope} a { color: ${c.link[0]}; text-decoration: underline; text-underline-offset: 2px; }`,
    `${scope} a:hover { color: ${c.link[1]}; }`,
    `${scope} ul { list-style: disc; padding-left: 1.5rem; }`,
    `${scope} ol { list-style: decimal; padding-left: 1.5rem; }`,
    `${scope} .scratchpad-check-item { display: flex; align-items: flex-start; gap: 0.5rem; }`,
    `${scope} .scratchpad-checkbox { appearance: none; width: 1rem; height: 1rem; margin-top: 0.25rem; flex-shrink: 0; border-radius: 4px; background: ${c.checkbox[0]}; border: 1px solid ${c.checkbox[1]}; cursor: pointer; display: grid; place-content: center; }`,
    `${scope} .scratchpad-checkbox:checked { background: ${c.checkboxTicked[0]}; border-color: ${c.checkboxTicked[0]}; }`,
    `${scope} .scratchpad-checkbox:checked::after { content: ""; width: 0.55rem; height: 0.3rem; border-left: 2px solid ${c.checkboxTicked[1]}; border-bottom: 2px solid ${c.checkboxTicked[1]}; transform: rotate(-45deg) translate(1px, -1px); }`,
    `${scope} .scratchpad-check-text.line-through { text-decoration: line-through; color: #a1a1aa; }`,
    `${scope}[data-empty="true"]::before { content: attr(data-placeholder); color: #a1a1aa; position: absolute; pointer-events: none; }`,
  ].join("\n");
}

export const allThemeContentCss = scratchpadThemes.map(themeContentCss).join("\n");

/** The theme's colour roles as custom properties of the window's root element. */
export function themeVariables(theme: ScratchpadTheme): Record<string, string> {
  return {
    "--sp-window-bg": theme.windowBg,
    "--sp-header-bg": theme.headerBg,
    "--sp-header-text": theme.headerText,
    "--sp-rail-bg": theme.railBg,
    "--sp-rail-text": theme.railText,
    "--sp-rail-hover-bg": theme.railHover.bg,
    "--sp-rail-hover-text": theme.railHover.text,
    "--sp-rail-active-bg": theme.railActive.bg,
    "--sp-rail-active-text": theme.railActive.text,
    "--sp-tab-active-bg": theme.tabActiveBg,
    "--sp-tab-active-text": theme.tabActiveText,
    "--sp-tab-inactive-text": theme.tabInactiveText,
    "--sp-tab-hover-bg": theme.tabHoverBg,
    "--sp-search-bg": theme.searchBg,
    "--sp-search-outline": theme.searchOutline,
    "--sp-search-text": theme.searchText ?? theme.railText,
    "--sp-note-active": theme.noteItemActive,
    "--sp-note-hover": theme.noteItemHover,
    "--sp-border": theme.borderCol,
    "--sp-editor-bg": theme.editorBg,
    "--sp-editor-text": theme.editorText,
    "--sp-toolbar-bg": theme.toolbarBg,
    "--sp-toolbar-text": theme.toolbarText,
    "--sp-toolbar-hover-bg": theme.toolbarHover.bg,
    "--sp-toolbar-hover-text": theme.toolbarHover.text,
    "--sp-toolbar-active-bg": theme.toolbarActive.bg,
    "--sp-toolbar-active-text": theme.toolbarActive.text,
    "--sp-toolbar-border": theme.toolbarBorder,
    "--sp-toolbar-shadow": theme.toolbarShadow,
    "--sp-toolbar-outline": theme.toolbarOutline,
    "--sp-modal-bg": theme.modalBg,
    "--sp-modal-text": theme.modalText,
    "--sp-modal-border": theme.modalBorder,
  };
}
