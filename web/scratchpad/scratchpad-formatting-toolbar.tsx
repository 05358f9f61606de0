// The editor's formatting toolbar.
import { Bold, CheckSquare, Code, IndentIncrease, Italic, Link, List, ListOrdered, Quote, Redo2, Table, Underline, Undo2 } from "lucide-react";
import { Fragment, type ReactNode } from "react";
import { messagesForFlag } from "../core/messages";
import { ScratchpadToolButton, ToolbarDivider as Divider, toolbarPanelClasses as panelClasses } from "./scratchpad-tool-button";
import type { ActiveFormats, FormatCommand } from "./use-scratchpad-editor";

const icon = "h-4 w-4";

export interface ScratchpadFormattingToolbarProps {
  english: boolean;
  activeFormats: ActiveFormats;
  onUndo: () => void;
  onRedo: () => void;
  onFormat: (command: FormatCommand) => void;
}

interface ToolSpec {
  command: FormatCommand | "undo" | "redo";
  label: string;
  icon: ReactNode;
  active?: keyof ActiveFormats;
}

export function ScratchpadFormattingToolbar({ english, activeFormats, onUndo, onRedo, onFormat }: ScratchpadFormattingToolbarProps) {
  const t = messagesForFlag(english);
  const groups: ToolSpec[][] = [
    [
      { command: "undo", label: t.ui_scratchpadformattingtoolbar_undo_ctrl_z as string, icon: <Undo2 className={icon} /> },
      { command: "redo", label: t.ui_scratchpadformattingtoolbar_redo_ctrl_y as string, icon: <Redo2 className={icon} /> },
    ],
    [
      { command: "bold", label: t.ui_scratchpadformattingtoolbar_bold_ctrl_b as string, icon: <Bold className={icon} />, active: "bold" },
      { command: "italic", label: t.ui_scratchpadformattingtoolbar_italic_ctrl_i as string, icon: <Italic className={icon} />, active: "italic" },
      { command: "underline", label: t.ui_scratchpadformattingtoolbar_underline_ctrl_u as string, icon: <Underline className={icon} />, active: "underline" },
      { command: "code", label: t.ui_scratchpadformattingtoolbar_code as string, icon: <Code className={icon} />, active: "code" },
    ],
    [
      { command: "bullet", label: t.ui_scratchpadformattingtoolbar_bullet_list as string, icon: <List className={icon} />, active: "bullet" },
      { command: "number", label: t.ui_scratchpadformattingtoolbar_numbered_list as string, icon: <ListOrdered className={icon} />, active: "number" },
      { command: "todo", label: t.ui_scratchpadformattingtoolbar_checklist as string, icon: <CheckSquare className={icon} />, active: "todo" },
    ],
    [
      { command: "quote", label: t.ui_scratchpadformattingtoolbar_quote as string, icon: <Quote className={icon} />, active: "quote" },
      { command: "indent", label: t.ui_scratchpadformattingtoolbar_indent as string, icon: <IndentIncrease className={icon} /> },
    ],
    [
      { command: "link", label: t.ui_scratchpadformattingtoolbar_link as string, icon: <Link className={icon} />, active: "link" },
      { command: "table", label: t.ui_scratchpadformattingtoolbar_table as string, icon: <Table className={icon} />, active: "table" },
    ],
  ];
  const press = (command: ToolSpec["command"]) => {
    if (command === "undo") onUndo();
    else if (command === "redo") onRedo();
    else onFormat(command);
  };
  return (
    <div role="toolbar" aria-label={t.ui_scratchpadsidebar_formatting_toolbar as string} className={panelClasses} data-scratchpad-toolbar="formatting">
      {groups.map((group, n) => (
        <Fragment key={n}>
          {n > 0 && <Divider />}
          {group.map((tool) => (
            <ScratchpadToolButton key={tool.command} label={tool.label} active={tool.active ? activeFormats[tool.active] : false} onClick={() => press(tool.command)}>
              {tool.icon}
            </ScratchpadToolButton>
          ))}
        </Fragment>
      ))}
    </div>
  );
}
