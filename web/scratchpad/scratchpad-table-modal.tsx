// The table picker: a 6 x 6 grid to choose a size, steppers beyond it, and the header choice.
import { Minus, Plus } from "lucide-react";
import { useState } from "react";
import { formatMessage, messagesForFlag } from "../core/messages";
import { ScratchpadPopover } from "./scratchpad-popover";

export interface ScratchpadTableModalProps {
  english: boolean;
  open: boolean;
  onClose: () => void;
  onInsert: (rows: number, columns: number, header: boolean) => void;
}

const gridSize = 6;
export const tableLimits = { rows: [1, 20], columns: [1, 10] } as const;
const within = (value: number, [low, high]: readonly [number, number]) => Math.min(high, Math.max(low, value));

export function ScratchpadTableModal({ english, open, onClose, onInsert }: ScratchpadTableModalProps) {
  const t = messagesForFlag(english);
  // Kept while the window lives (the picker stays mounted while closed): a second opening shows the last choice.
  const [rows, setRowsState] = useState(3);
  const [columns, setColumnsState] = useState(3);
  const [header, setHeader] = useState(true);
  const [hovered, setHovered] = useState<{ row: number; column: number } | null>(null);
  if (!open) return null;

  const setRows = (value: number) => setRowsState(within(value, tableLimits.rows));
  const setColumns = (value: number) => setColumnsState(within(value, tableLimits.columns));
  const shownRows = hovered?.row ?? rows;
  const shownColumns = hovered?.column ?? columns;

  const stepper = (label: string, value: number, set: (v: number) => void, limits: readonly [number, number]) => (
    <div className="flex items-center justify-between gap-2">
      <span className="text-xs">{label}</span>
      <div className="flex items-center gap-1">
        <button type="button" aria-label={`${label} −`} disabled={value <= limits[0]} onClick={() => set(value - 1)} className="rounded-md border border-[var(--sp-modal-border)] p-1 disabled:opacity-40">
          <Minus className="h-3 w-3" />
        </button>
        <span className="w-6 text-center text-xs tabular-nums" data-testid={`table-${label}`}>
          {value}
        </span>
        <button type="button" aria-label={`${label} +`} disabled={value >= limits[1]} onClick={() => set(value + 1)} className="rounded-md border border-[var(--sp-modal-border)] p-1 disabled:opacity-40">
          <Plus className="h-3 w-3" />
        </button>
      </div>
    </div>
  );

  return (
    <ScratchpadPopover kind="table" title={t.ui_scratchpadtablemodal_customize_table as string} closeLabel={t.ui_authmodal_close as string} onClose={onClose} className="w-64">
      <p className="mb-2 text-xs">
        {t.ui_scratchpadtablemodal_grid_size as string} {shownRows} × {shownColumns}
      </p>
      <div className="mb-3 grid w-fit grid-cols-6 gap-1" onMouseLeave={() => setHovered(null)}>
        {Array.from({ length: gridSize * gridSize }, (_, n) => {
          const row = Math.floor(n / gridSize) + 1;
          const column = (n % gridSize) + 1;
          const lit = row <= shownRows && column <= shownColumns;
          return (
            <button
              key={n}
              type="button"
              aria-label={`${row} × ${column}`}
              data-lit={lit || undefined}
              onMouseEnter={() => setHovered({ row, column })}
              onClick={() => {
                setRows(row);
                setColumns(column);
              }}
              className={`h-5 w-5 rounded-sm border ${lit ? "border-sky-500 bg-sky-400/40" : "border-[var(--sp-modal-border)]"}`}
            />
          );
        })}
      </div>
      <div className="space-y-2">
        {stepper(t.ui_scratchpadtablemodal_columns as string, columns, setColumns, tableLimits.columns)}
        {stepper(t.ui_scratchpadtablemodal_rows as string, rows, setRows, tableLimits.rows)}
        <label className="flex items-center gap-2 text-xs">
          <input type="checkbox" checked={header} onChange={(e) => setHeader(e.target.checked)} />
          {t.ui_scratchpadtablemodal_include_header_row as string}
        </label>
      </div>
      <button
        type="button"
        onClick={() => onInsert(rows, columns, header)}
        className="mt-3 w-full rounded-lg bg-neutral-950 px-3 py-2 text-xs font-semibold text-white hover:bg-neutral-800"
      >
        {formatMessage(t.insertTable as string, { rows, cols: columns })}
      </button>
    </ScratchpadPopover>
  );
}
