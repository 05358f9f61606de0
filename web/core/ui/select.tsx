import { Check, ChevronDown } from "lucide-react";
import { Children, isValidElement, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent, type ReactElement, type ReactNode } from "react";
import { mergeClasses } from "./merge-classes";

export interface SelectOption {
  value: string;
  label: ReactNode;
  disabled?: boolean;
}

export interface SelectProps {
  options?: SelectOption[];
  children?: ReactNode;
  value?: string;
  defaultValue?: string;
  onValueChange?: (value: string) => void;
  onChange?: (event: { target: { value: string } }) => void;
  placeholder?: string;
  disabled?: boolean;
  variant?: string;
  id?: string;
  name?: string;
  className?: string;
  "aria-label"?: string;
}

function optionsFromChildren(children: ReactNode): SelectOption[] {
  const options: SelectOption[] = [];
  Children.forEach(children, (child) => {
    if (!isValidElement(child) || child.type !== "option") return;
    const props = (child as ReactElement<{ value?: unknown; children?: ReactNode; disabled?: boolean }>).props;
    const label = props.children;
    options.push({ value: String(props.value ?? (typeof label === "string" ? label : "")), label, disabled: props.disabled === true });
  });
  return options;
}

export function Select({
  options: given,
  children,
  value,
  defaultValue,
  onValueChange,
  onChange,
  placeholder = "Pilih opsi...",
  disabled = false,
  variant = "default",
  id,
  name,
  className,
  ...aria
}: SelectProps) {
  const options = useMemo(() => (given && given.length > 0 ? given : optionsFromChildren(children)), [given, children]);
  const [own, setOwn] = useState<string>(() => defaultValue ?? options[0]?.value ?? "");
  const current = value !== undefined ? value : own;
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const fieldRef = useRef<HTMLButtonElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const listId = useId();
  const chosen = options.find((option) => option.value === current);
  const enabled = options.map((option, index) => (option.disabled ? -1 : index)).filter((index) => index >= 0);
  const dark = variant !== "default";

  // A press outside closes the list even when the field never had the focus to lose.
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!rootRef.current?.contains(event.target as Node | null)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  // A dialog around the field listens for Escape on the document in the capture phase, ahead of
  // the field's own handler: the open list takes it first, on the window, and keeps it.
  useEffect(() => {
    if (!open) return;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape" || !rootRef.current?.contains(event.target as Node | null)) return;
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open]);

  const openList = () => {
    const chosenIndex = options.findIndex((option) => option.value === current && !option.disabled);
    setHighlight(chosenIndex >= 0 ? chosenIndex : (enabled[0] ?? -1));
    setOpen(true);
  };
  const choose = (index: number) => {
    const option = options[index];
    if (disabled || !option || option.disabled) return;
    setOpen(false);
    if (value === undefined) setOwn(option.value);
    onValueChange?.(option.value);
    onChange?.({ target: { value: option.value } });
    fieldRef.current?.focus();
  };
  const move = (to: "next" | "previous" | "first" | "last") => {
    if (enabled.length === 0) return;
    const at = enabled.indexOf(highlight);
    const next =
      to === "first" ? 0 : to === "last" ? enabled.length - 1 : at < 0 ? 0 : (at + (to === "next" ? 1 : -1) + enabled.length) % enabled.length;
    setHighlight(enabled[next]);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (disabled) return;
    switch (event.key) {
      case "Escape":
        if (open) {
          event.preventDefault();
          event.stopPropagation();
          setOpen(false);
        }
        return;
      case "Tab":
        if (open) setOpen(false);
        return;
      case "Enter":
      case " ":
        event.preventDefault();
        if (open) {
          if (highlight >= 0) choose(highlight);
        } else openList();
        return;
      case "ArrowDown":
      case "ArrowUp":
      case "Home":
      case "End":
        event.preventDefault();
        if (!open) openList();
        else move(event.key === "ArrowDown" ? "next" : event.key === "ArrowUp" ? "previous" : event.key === "Home" ? "first" : "last");
        return;
    }
  };

  return (
    <div
      ref={rootRef}
      className={mergeClasses("relative min-w-0", className)}
      onBlur={(event) => {
        if (!rootRef.current?.contains(event.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <button
        ref={fieldRef}
        type="button"
        id={id}
        role="combobox"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        aria-label={aria["aria-label"]}
        aria-activedescendant={open && highlight >= 0 ? `${listId}-${highlight}` : undefined}
        disabled={disabled}
        onClick={() => (open ? setOpen(false) : openList())}
        onKeyDown={onKeyDown}
        className={mergeClasses(
          "flex h-9 w-full items-center justify-between gap-2 rounded-xl border px-3 text-left text-sm outline-none transition disabled:cursor-not-allowed disabled:opacity-50",
          dark ? "border-white/10 bg-neutral-900 text-neutral-100 focus:border-sky-400" : "border-neutral-200 bg-white text-neutral-900 focus:border-neutral-900",
        )}
      >
        <span className={mergeClasses("truncate", !chosen && "text-neutral-400")}>{chosen ? chosen.label : placeholder}</span>
        <ChevronDown size={16} aria-hidden="true" />
      </button>
      {/* Unseen, no height: every choice on a line of its own with the field's padding, chevron and
          border beside it, so the field is as wide as its longest choice where it has the room. */}
      <div aria-hidden="true" className="invisible h-0 overflow-hidden whitespace-nowrap pl-[13px] pr-[37px] text-sm">
        {options.map((option, index) => (
          <div key={`${option.value}-${index}`}>{option.label}</div>
        ))}
      </div>
      {open && (
        <ul
          id={listId}
          role="listbox"
          className={mergeClasses(
            "absolute left-0 right-0 top-full z-[100] mt-1 max-h-60 overflow-y-auto rounded-xl border p-1 text-sm shadow-lg",
            dark ? "border-white/10 bg-neutral-900 text-neutral-100" : "border-neutral-200 bg-white text-neutral-900",
          )}
        >
          {options.length === 0 && <li className="px-3 py-2 text-neutral-400">Tidak ada opsi</li>}
          {options.map((option, index) => {
            const selected = option.value === current;
            return (
              <li
                key={`${option.value}-${index}`}
                id={`${listId}-${index}`}
                role="option"
                aria-selected={selected}
                aria-disabled={option.disabled || undefined}
                onMouseDown={(event) => event.preventDefault()}
                onMouseEnter={() => !option.disabled && setHighlight(index)}
                onClick={() => choose(index)}
                className={mergeClasses(
                  "flex cursor-pointer items-center justify-between rounded-lg px-3 py-2",
                  (selected || index === highlight) && "font-semibold",
                  index === highlight && (dark ? "bg-white/10" : "bg-neutral-100"),
                  option.disabled && "cursor-not-allowed opacity-40",
                )}
              >
                <span>{option.label}</span>
                {selected && <Check size={14} aria-hidden="true" />}
              </li>
            );
          })}
        </ul>
      )}
      <select
        hidden
        aria-hidden="true"
        tabIndex={-1}
        name={name}
        value={current}
        disabled={disabled}
        onChange={(event) => {
          const index = options.findIndex((option) => option.value === event.target.value);
          if (index >= 0) choose(index);
        }}
      >
        {!chosen && <option value={current} />}
        {options.map((option, index) => (
          <option key={`${option.value}-${index}`} value={option.value} disabled={option.disabled}>
            {typeof option.label === "string" ? option.label : option.value}
          </option>
        ))}
      </select>
    </div>
  );
}
