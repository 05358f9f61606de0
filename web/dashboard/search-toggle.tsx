// A search button that opens a search field in its place; closing the field empties it.
import { Search, X } from "lucide-react";
import { useState } from "react";
import { Input } from "../core/ui/input";
import { mergeClasses } from "../core/ui/merge-classes";
import { TooltipButton } from "./tooltip-button";

export interface SearchToggleProps {
  value: string;
  onChange: (value: string) => void;
  /** Tooltip of the search button. */
  openLabel: string;
  placeholder: string;
  closeLabel: string;
  className?: string;
}

export function SearchToggle({ value, onChange, openLabel, placeholder, closeLabel, className }: SearchToggleProps) {
  const [open, setOpen] = useState(false);
  if (!open) {
    return (
      <TooltipButton label={openLabel} onClick={() => setOpen(true)}>
        <Search aria-hidden className="h-4 w-4" />
      </TooltipButton>
    );
  }
  return (
    <div className={mergeClasses("flex w-72 items-center gap-1", className)}>
      <Input type="search" autoFocus value={value} placeholder={placeholder} aria-label={placeholder} onChange={(event) => onChange(event.target.value)} className="h-8 [&::-webkit-search-cancel-button]:appearance-none" />
      <TooltipButton
        label={closeLabel}
        onClick={() => {
          onChange("");
          setOpen(false);
        }}
      >
        <X aria-hidden className="h-4 w-4" />
      </TooltipButton>
    </div>
  );
}
