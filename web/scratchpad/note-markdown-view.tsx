// Read-only drawing of a note's markdown (the dashboard's note cards). Text is never taken as HTML.
import type { MouseEvent, ReactNode } from "react";
import { checklistPattern, indentOf, numberedPattern, pipeRunLength, pipeTable } from "./note-html";
import { mergeClasses } from "../core/ui/merge-classes";

export interface NoteMarkdownViewProps {
  markdown: string;
  className?: string;
  interactive?: boolean;
  onToggleCheck?: (lineIndex: number, checked: boolean) => void;
}

const inlineToken = /(`[^`]+`|\*\*[^*]+\*\*|\*[^*]+\*|~~[^~]+~~|\[[^\]]+\]\([^)]+\)|_[^_]+_)/;

const followedSchemes = new Set(["http:", "https:", "mailto:", "tel:"]);
// Only stands in for the page's own address: a relative address takes its scheme from it.
const relativeBase = "https://note.invalid/";

/**
 * Web, mail and relative addresses only; a script (or any other) scheme is not followed. The
 * scheme is the one the browser's URL parser finds, which drops tabs and line breaks anywhere
 * and control characters at either end ("java\tscript:" is a script address to it).
 */
export function safeLinkAddress(address: string): string | null {
  const trimmed = address.trim();
  try {
    return followedSchemes.has(new URL(trimmed, relativeBase).protocol) ? trimmed : null;
  } catch {
    return null;
  }
}

export function renderInline(text: string, keyPrefix = "i"): ReactNode[] {
  const pieces = text.split(inlineToken);
  return pieces.map((piece, n): ReactNode => {
    const key = `${keyPrefix}-${n}`;
    if (n % 2 === 0) return piece;
    if (piece.startsWith("`")) {
      return (
        <code key={key} className="scratchpad-inline-code rounded bg-neutral-100 px-1 font-mono text-[0.9em]">
          {piece.slice(1, -1)}
        </code>
      );
    }
    if (piece.startsWith("**")) return <strong key={key}>{renderInline(piece.slice(2, -2), key)}</strong>;
    if (piece.startsWith("~~")) return <s key={key}>{renderInline(piece.slice(2, -2), key)}</s>;
    if (piece.startsWith("*")) return <em key={key}>{renderInline(piece.slice(1, -1), key)}</em>;
    if (piece.startsWith("_")) return <u key={key}>{renderInline(piece.slice(1, -1), key)}</u>;
    const link = /^\[([^\]]+)\]\(([^)]+)\)$/.exec(piece);
    if (!link) return piece;
    const address = safeLinkAddress(link[2]);
    const stop = (event: MouseEvent) => {
      event.stopPropagation();
      if (!address) event.preventDefault();
    };
    return (
      <a key={key} href={address ?? undefined} target="_blank" rel="noopener noreferrer" onClick={stop} className="scratchpad-link underline underline-offset-2">
        {link[1]}
      </a>
    );
  });
}

export function NoteMarkdownView({ markdown, className, interactive = false, onToggleCheck }: NoteMarkdownViewProps) {
  const lines = markdown.split("\n");
  const blocks: ReactNode[] = [];
  let i = 0;
  while (i < lines.length) {
    const index = i;
    const raw = lines[i];
    const line = raw.trim();
    const key = `b-${index}`;
    if (!line) {
      blocks.push(<div key={key} className="h-3" aria-hidden />);
      i += 1;
      continue;
    }
    if (line.startsWith("```")) {
      const collected: string[] = [];
      i += 1;
      while (i < lines.length && !lines[i].trim().startsWith("```")) collected.push(lines[i++]);
      i += 1;
      blocks.push(
        <pre key={key} className="overflow-x-auto rounded-lg bg-[#18181b] p-3 font-mono text-xs text-[#f4f4f5]">
          {collected.join("\n")}
        </pre>,
      );
      continue;
    }
    const run = pipeRunLength(lines, i);
    if (run >= 2) {
      const table = pipeTable(lines.slice(i, i + run).map((l) => l.trim()));
      blocks.push(
        <table key={key} className="scratchpad-table w-full border-collapse text-xs">
          {table.header && (
            <thead>
              <tr>
                {table.header.map((cell, c) => (
                  <th key={c} className="border border-neutral-300 bg-neutral-100 px-2 py-1 text-left font-semibold">
                    {renderInline(cell, `${key}-h${c}`)}
                  </th>
                ))}
              </tr>
            </thead>
          )}
          <tbody>
            {table.body.map((row, r) => (
              <tr key={r}>
                {row.map((cell, c) => (
                  <td key={c} className="border border-neutral-200 px-2 py-1">
                    {renderInline(cell, `${key}-${r}-${c}`)}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>,
      );
      i += run;
      continue;
    }
    i += 1;
    const heading = /^(#{1,4})\s+(.*)$/.exec(line);
    if (heading) {
      const level = heading[1].length;
      const sizes = ["text-xl font-bold", "text-lg font-semibold", "text-base font-semibold", "text-sm font-semibold"];
      const Tag = `h${level}` as "h1" | "h2" | "h3" | "h4";
      blocks.push(
        <Tag key={key} className={sizes[level - 1]}>
          {renderInline(heading[2], key)}
        </Tag>,
      );
      continue;
    }
    const check = checklistPattern.exec(line);
    if (check) {
      const ticked = check[1] !== " ";
      const live = interactive && !!onToggleCheck;
      blocks.push(
        <label key={key} className="flex items-start gap-2">
          <input type="checkbox" className="mt-1" checked={ticked} disabled={!live} onChange={(e) => onToggleCheck?.(index, e.target.checked)} onClick={(e) => e.stopPropagation()} />
          <span className={ticked ? "text-neutral-400 line-through" : undefined}>{renderInline(check[2], key)}</span>
        </label>,
      );
      continue;
    }
    if (line.startsWith(">")) {
      blocks.push(
        <blockquote key={key} className="scratchpad-quote border-l-[3px] border-neutral-400 pl-3 text-neutral-600">
          {renderInline(line.replace(/^>\s*/, ""), key)}
        </blockquote>,
      );
      continue;
    }
    // A nested list item keeps its depth: two blanks of indentation a level.
    const nesting = indentOf(raw) >> 1;
    const nested = nesting ? { marginLeft: `${nesting * 1.25}rem` } : undefined;
    const bullet = /^[-*+]\s+(.*)$/.exec(line);
    if (bullet) {
      blocks.push(
        <div key={key} className="flex gap-2" style={nested}>
          <span aria-hidden>•</span>
          <span>{renderInline(bullet[1], key)}</span>
        </div>,
      );
      continue;
    }
    const numbered = numberedPattern.exec(line);
    if (numbered) {
      blocks.push(
        <div key={key} className="flex gap-2" style={nested}>
          <span>{numbered[1]}.</span>
          <span>{renderInline(numbered[2], key)}</span>
        </div>,
      );
      continue;
    }
    if (/^[-*_]{3,}$/.test(line)) {
      blocks.push(<hr key={key} className="border-neutral-200" />);
      continue;
    }
    blocks.push(
      <p key={key} className="whitespace-pre-wrap">
        {renderInline(raw, key)}
      </p>,
    );
  }
  return <div className={mergeClasses("space-y-1 text-sm leading-relaxed", className)}>{blocks}</div>;
}
