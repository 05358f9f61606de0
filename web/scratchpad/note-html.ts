// Note markup: the sanitiser every note and pasted fragment passes, and the conversions between
// note HTML and the markdown-like text that notes arrive in and leave as. All pure.
import DOMPurify from "dompurify";

export const emptyNoteHtml = "<div><br></div>";

const allowedTags = [
  "div", "p", "br", "span", "b", "strong", "i", "em", "u", "s", "strike",
  "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "code", "ul", "ol", "li", "a",
  "table", "thead", "tbody", "tr", "th", "td", "input", "label",
];
const allowedAttributes = ["class", "href", "title", "target", "rel", "type", "checked", "contenteditable", "colspan", "rowspan"];

/** Restricts HTML to the note vocabulary; removed elements keep their text unless they never hold any. */
export function sanitizeNoteHtml(html: string): string {
  if (!html) return "";
  return DOMPurify.sanitize(html, {
    ALLOWED_TAGS: allowedTags,
    ALLOWED_ATTR: allowedAttributes,
    ALLOW_DATA_ATTR: false,
    // On by default; the list above is the whole list.
    ALLOW_ARIA_ATTR: false,
    KEEP_CONTENT: true,
  }) as unknown as string;
}

function parser(): DOMParser | null {
  return typeof DOMParser === "undefined" ? null : new DOMParser();
}

export function htmlToText(html: string): string {
  const p = parser();
  if (!p) {
    return html
      .replace(/&amp;/g, "&")
      .replace(/&lt;/g, "<")
      .replace(/&gt;/g, ">")
      .replace(/&quot;/g, '"')
      .replace(/&#039;/g, "'")
      .replace(/&nbsp;/g, " ");
  }
  return p.parseFromString(html, "text/html").body?.textContent ?? "";
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#039;");
}

// The tag name may run on ("<article>", "<i word>"), as the note vocabulary's test always allowed.
const htmlTagPattern = /<\/?(?:div|p|span|b|i|u|strong|em|ul|ol|li|br|table|thead|tbody|tr|td|th|input|blockquote|pre|code|h[1-6]|a)[^>]*>/i;

export function isHtml(text: string): boolean {
  return !!text && htmlTagPattern.test(text);
}

export function inlineMarkdownToHtml(line: string): string {
  if (!line) return "";
  const text = line.replace(/&amp;nbsp;/g, " ").replace(/&nbsp;/g, " ").trim();
  if (!text) return "";
  return escapeHtml(text)
    .replace(/`([^`]+)`/g, '<code class="scratchpad-inline-code">$1</code>')
    .replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>")
    .replace(/\*([^*]+)\*/g, "<em>$1</em>")
    .replace(/_([^_]+)_/g, "<u>$1</u>")
    .replace(/~~(.+?)~~/g, "<del>$1</del>")
    .replace(/\[([^\]]*)\]\(([^)]*)\)/g, '<a href="$2" target="_blank" rel="noopener noreferrer" class="scratchpad-link">$1</a>');
}

export const checklistPattern = /^[-*+]\s+\[([ xX])\]\s*(.*)$/;
export const bulletPattern = /^[-*+]\s+(.*)$/;
export const numberedPattern = /^(\d+)\.\s+(.*)$/;
const isPipeLine = (line: string) => line.startsWith("|") && line.endsWith("|");

/** Cells of a pipe row: the text between the outer bars split at "|", each trimmed. */
export function pipeCells(line: string): string[] {
  return line.slice(1, -1).split("|").map((cell) => cell.trim());
}

export interface PipeTable {
  header: string[] | null;
  body: string[][];
}

/**
 * A run of pipe rows as a table. Without a separator row the first row is kept as the first body
 * row, so that no row of the text is lost.
 */
export function pipeTable(lines: string[]): PipeTable {
  if (lines.length > 1 && lines[1].includes("---")) {
    return { header: pipeCells(lines[0]), body: lines.slice(2).map(pipeCells) };
  }
  return { header: null, body: lines.map(pipeCells) };
}

/** Length of the run of trimmed pipe lines starting at index (0 when it does not start one). */
export function pipeRunLength(lines: string[], start: number): number {
  let end = start;
  while (end < lines.length && isPipeLine(lines[end].trim())) end += 1;
  return end - start;
}

export function checklistItemHtml(checked: boolean, textHtml: string, fromSystem = false): string {
  const type = fromSystem ? ' data-type="checklist"' : "";
  const box = `<input type="checkbox" class="scratchpad-checkbox"${checked ? " checked" : ""}>`;
  const textClass = checked ? "scratchpad-check-text line-through text-neutral-400" : "scratchpad-check-text";
  return `<div class="scratchpad-check-item"${type}>${box}<span class="${textClass}">${textHtml || "<br>"}</span></div>`;
}

const cellHtml = (tag: "th" | "td", cell: string) => `<${tag}>${inlineMarkdownToHtml(cell) || "<br>"}</${tag}>`;

export function markdownToHtml(text: string): string {
  if (!text || !text.trim()) return emptyNoteHtml;
  if (isHtml(text)) return text;
  const lines = text.split("\n");
  let out = "";
  let i = 0;
  while (i < lines.length) {
    const raw = lines[i];
    const line = raw.trim();
    if (!line) {
      out += emptyNoteHtml;
      i += 1;
      continue;
    }
    if (line.startsWith("```")) {
      const collected: string[] = [];
      i += 1;
      while (i < lines.length && !lines[i].trim().startsWith("```")) {
        collected.push(escapeHtml(lines[i]));
        i += 1;
      }
      i += 1;
      out += `<pre class="scratchpad-code-block"><code>${collected.join("\n")}</code></pre>`;
      continue;
    }
    const run = pipeRunLength(lines, i);
    if (run >= 2) {
      const table = pipeTable(lines.slice(i, i + run).map((l) => l.trim()));
      out += '<table class="scratchpad-table">';
      if (table.header) out += `<thead><tr>${table.header.map((c) => cellHtml("th", c)).join("")}</tr></thead>`;
      out += `<tbody>${table.body.map((row) => `<tr>${row.map((c) => cellHtml("td", c)).join("")}</tr>`).join("")}</tbody></table>${emptyNoteHtml}`;
      i += run;
      continue;
    }
    const heading = /^(#{1,3})\s+(.*)$/.exec(line);
    if (heading) {
      const level = heading[1].length;
      out += `<h${level}>${inlineMarkdownToHtml(heading[2])}</h${level}>`;
      i += 1;
      continue;
    }
    const check = checklistPattern.exec(line);
    if (check) {
      out += checklistItemHtml(check[1] !== " ", inlineMarkdownToHtml(check[2]));
      i += 1;
      continue;
    }
    if (line.startsWith(">")) {
      let quote = "";
      while (i < lines.length && lines[i].trim().startsWith(">")) {
        quote += `<div>${inlineMarkdownToHtml(lines[i].trim().replace(/^>\s*/, "")) || "<br>"}</div>`;
        i += 1;
      }
      out += `<blockquote class="scratchpad-quote">${quote}</blockquote>`;
      continue;
    }
    if (bulletPattern.test(line)) {
      let items = "";
      while (i < lines.length) {
        const l = lines[i].trim();
        const bullet = bulletPattern.exec(l);
        if (!bullet || checklistPattern.test(l)) break;
        items += `<li>${inlineMarkdownToHtml(bullet[1])}</li>`;
        i += 1;
      }
      out += `<ul class="scratchpad-bullet-list">${items}</ul>`;
      continue;
    }
    if (numberedPattern.test(line)) {
      let items = "";
      let item: RegExpExecArray | null;
      while (i < lines.length && (item = numberedPattern.exec(lines[i].trim()))) {
        items += `<li>${inlineMarkdownToHtml(item[2])}</li>`;
        i += 1;
      }
      out += `<ol class="scratchpad-ordered-list">${items}</ol>`;
      continue;
    }
    out += `<div>${inlineMarkdownToHtml(raw) || "<br>"}</div>`;
    i += 1;
  }
  return out;
}

const hasClass = (el: Element, name: string) => el.classList.contains(name);
const isCheckbox = (el: Element) => el.tagName === "INPUT" && (el.getAttribute("type") ?? "").toLowerCase() === "checkbox";
const isTicked = (el: Element | null) => !!el && ((el as HTMLInputElement).checked === true || el.hasAttribute("checked"));
const checkMark = (ticked: boolean) => `- [${ticked ? "x" : " "}] `;

function inner(node: Node): string {
  let text = "";
  node.childNodes.forEach((child) => {
    // A quote starts on a line of its own, also after text in the same line ("… wrote:<blockquote>").
    if (child.nodeName === "BLOCKQUOTE" && text !== "" && !text.endsWith("\n")) text += "\n";
    text += nodeMarkdown(child);
  });
  return text;
}

function nodeMarkdown(node: Node): string {
  if (node.nodeType === 3) return node.textContent ?? "";
  if (node.nodeType !== 1) return "";
  const el = node as Element;
  const tag = el.tagName.toLowerCase();

  if (hasClass(el, "scratchpad-check-item") || el.getAttribute("data-type") === "checklist") {
    const box = Array.from(el.querySelectorAll("input")).find(isCheckbox) ?? null;
    const textEl = el.querySelector(".scratchpad-check-text");
    const text = textEl
      ? nodeMarkdown(textEl).trim()
      : Array.from(el.childNodes)
          .filter((c) => !(c.nodeType === 1 && (c as Element).tagName === "INPUT"))
          .map(nodeMarkdown)
          .join("")
          .trim();
    return `${checkMark(isTicked(box))}${text}\n`;
  }

  switch (tag) {
    case "h1":
    case "h2":
    case "h3":
    case "h4":
      return `${"#".repeat(Number(tag[1]))} ${inner(el).trim()}\n\n`;
    case "p":
      return `${inner(el).trim()}\n\n`;
    case "div": {
      const text = inner(el);
      return text.trim() ? `${text}\n` : "";
    }
    case "b":
    case "strong":
      return `**${inner(el)}**`;
    case "i":
    case "em":
      return `*${inner(el)}*`;
    case "u":
    case "ins":
      return `_${inner(el)}_`;
    case "s":
    case "strike":
    case "del":
      return `~~${inner(el)}~~`;
    case "code":
      return el.parentElement?.tagName === "PRE" ? inner(el) : `\`${inner(el)}\``;
    case "pre":
      return `\`\`\`\n${inner(el).trim()}\n\`\`\`\n\n`;
    case "blockquote": {
      // The content is converted once, nested quotes and lines included, then quoted line by
      // line. Converting each descendant div by itself repeated the text of every nested div
      // (doubling per level of a quoted mail thread).
      const lines = inner(el)
        .split("\n")
        .map((l) => l.trim())
        .filter(Boolean);
      return `${lines.length ? lines.map((l) => `> ${l}`).join("\n") : "> "}\n\n`;
    }
    case "ul":
    case "ol": {
      const items = Array.from(el.children).filter((c) => c.tagName === "LI");
      const mark = (n: number) => (tag === "ul" ? "- " : `${n + 1}. `);
      return `${items.map((li, n) => mark(n) + inner(li).trim()).join("\n")}\n\n`;
    }
    case "input":
      return isCheckbox(el) ? checkMark(isTicked(el)) : "";
    case "a": {
      const address = el.getAttribute("href") ?? "#";
      return `[${inner(el).trim() || address}](${address})`;
    }
    case "table": {
      const rows = Array.from(el.querySelectorAll("tr"));
      if (!rows.length) return "";
      const rowText = (cells: string[]) => `| ${cells.join(" | ")} |`;
      const cellsOf = (tr: Element) =>
        Array.from(tr.children)
          .filter((c) => c.tagName === "TH" || c.tagName === "TD")
          .map((c) => inner(c).trim());
      const lines = rows.map((tr) => rowText(cellsOf(tr)));
      lines.splice(1, 0, rowText(cellsOf(rows[0]).map(() => "---")));
      return `${lines.join("\n")}\n\n`;
    }
    case "br":
      return "\n";
    case "hr":
      return "---\n\n";
    default:
      return inner(el);
  }
}

export function htmlToMarkdown(html: string): string {
  if (!html) return "";
  if (!isHtml(html)) return html.trim();
  try {
    const p = parser();
    if (!p) throw new Error("no parser");
    const doc = p.parseFromString(`<div>${html}</div>`, "text/html");
    const root: Node = doc.body.firstElementChild ?? doc.body;
    return nodeMarkdown(root).replace(/\n{3,}/g, "\n\n").trim();
  } catch {
    return htmlToText(html.replace(/<[^>]*>/g, "")).trim();
  }
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, Math.floor(Number.isFinite(value) ? value : low)));

export function tableHtml(rows: number, columns: number, header = true): string {
  const r = clamp(rows, 1, 20);
  const c = clamp(columns, 1, 10);
  const cells = (tag: string) => `<${tag}><br></${tag}>`.repeat(c);
  const head = header ? `<thead><tr>${cells("th")}</tr></thead>` : "";
  const bodyRows = Math.max(1, header ? r - 1 : r);
  return `<table class="scratchpad-table">${head}<tbody>${`<tr>${cells("td")}</tr>`.repeat(bodyRows)}</tbody></table>${emptyNoteHtml}`;
}
