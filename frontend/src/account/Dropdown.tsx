import { useEffect, useId, useRef, useState } from "react";

export interface DropdownOption<V extends string> {
  value: V;
  label: string;
}

export interface DropdownProps<V extends string> {
  label: string;
  value: V;
  options: readonly DropdownOption<V>[];
  onChange: (value: V) => void;
}

// A button that shows the current choice and opens the list of choices; a choice or a
// click anywhere outside closes it. The open list marks the current value.
export function Dropdown<V extends string>({ label, value, options, onChange }: DropdownProps<V>) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement | null>(null);
  const listId = useId();
  const current = options.find((option) => option.value === value);

  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (event.target instanceof Node && !root.current?.contains(event.target)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  return (
    <div className="dropdown" ref={root}>
      <button
        type="button"
        className="dropdown__button"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        data-value={value}
        onClick={() => setOpen((was) => !was)}
      >
        {current?.label ?? value}
        <span className="dropdown__chevron" aria-hidden="true">▾</span>
      </button>
      {open && (
        <ul className="dropdown__list" role="listbox" id={listId} aria-label={label}>
          {options.map((option) => (
            <li
              key={option.value}
              role="option"
              className="dropdown__option"
              aria-selected={option.value === value}
              data-value={option.value}
              onClick={() => {
                setOpen(false);
                onChange(option.value);
              }}
            >
              {option.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
