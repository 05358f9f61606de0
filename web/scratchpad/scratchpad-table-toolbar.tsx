// The table toolbar, shown while the caret is in a table of the note.
import { Columns3, Rows3, Trash2 } from "lucide-react";
import { messagesForFlag } from "../core/messages";
import { ScratchpadToolButton, ToolbarDivider as Divider, toolbarPanelClasses as panelClasses } from "./scratchpad-tool-button";
import type { TableContext } from "./use-scratchpad-editor";

const icon = "h-4 w-4";

export interface ScratchpadTableToolbarProps {
  english: boolean;
  tableContext: TableContext;
  onAddRow: () => void;
  onAddColumn: () => void;
  onDeleteRow: () => void;
  onDeleteColumn: () => void;
  onDeleteTable: () => void;
}

export function ScratchpadTableToolbar({ english, tableContext, onAddRow, onAddColumn, onDeleteRow, onDeleteColumn, onDeleteTable }: ScratchpadTableToolbarProps) {
  if (!tableContext.inTable) return null;
  const t = messagesForFlag(english);
  const red = "text-red-600 hover:text-red-700";
  return (
    <div role="toolbar" aria-label={t.ui_scratchpadformattingtoolbar_table as string} className={panelClasses} data-scratchpad-toolbar="table">
      <ScratchpadToolButton label={t.ui_scratchpadtabletoolbar_add_row_below as string} onClick={onAddRow}>
        <Rows3 className={icon} />
      </ScratchpadToolButton>
      <ScratchpadToolButton label={t.ui_scratchpadtabletoolbar_add_column_right as string} onClick={onAddColumn}>
        <Columns3 className={icon} />
      </ScratchpadToolButton>
      <Divider />
      <ScratchpadToolButton label={t.ui_scratchpadtabletoolbar_delete_this_row as string} className={red} onClick={onDeleteRow}>
        <Rows3 className={icon} />
      </ScratchpadToolButton>
      <ScratchpadToolButton label={t.ui_scratchpadtabletoolbar_delete_this_column as string} className={red} onClick={onDeleteColumn}>
        <Columns3 className={icon} />
      </ScratchpadToolButton>
      <ScratchpadToolButton label={t.ui_scratchpadtabletoolbar_delete_table as string} className={red} onClick={onDeleteTable}>
        <Trash2 className={icon} />
      </ScratchpadToolButton>
    </div>
  );
}
