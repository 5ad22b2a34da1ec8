import type { ButtonHTMLAttributes, InputHTMLAttributes, ReactNode, TextareaHTMLAttributes } from "react";

// The building blocks every screen draws with; their class names are the style sheet's.

const join = (...parts: (string | false | undefined)[]) => parts.filter(Boolean).join(" ");

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";
export type ButtonSize = "default" | "sm" | "icon";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

export function Button({ variant = "secondary", size = "default", className, type = "button", ...rest }: ButtonProps) {
  return <button type={type} className={join("btn", `btn--${variant}`, `btn--${size}`, className)} {...rest} />;
}

export function Field({ className, ...rest }: InputHTMLAttributes<HTMLInputElement>) {
  return <input className={join("field", className)} {...rest} />;
}

export function TextArea({ className, ...rest }: TextareaHTMLAttributes<HTMLTextAreaElement>) {
  return <textarea className={join("field", className)} {...rest} />;
}

export interface SegmentedItem<V extends string> {
  value: V;
  label: ReactNode;
  leading?: ReactNode;
}

export interface SegmentedProps<V extends string> {
  items: readonly SegmentedItem<V>[];
  value: V;
  onChange: (value: V) => void;
  label: string;
  full?: boolean;
}

export function Segmented<V extends string>({ items, value, onChange, label, full }: SegmentedProps<V>) {
  return (
    <div className="segmented" role="tablist" aria-label={label} data-full={full ? "" : undefined}>
      {items.map((item) => {
        const selected = item.value === value;
        return (
          <button
            key={item.value}
            type="button"
            role="tab"
            className="segmented__option"
            aria-selected={selected}
            data-active={selected ? "" : undefined}
            onClick={() => onChange(item.value)}
          >
            {item.leading !== undefined && <span className="segmented__leading">{item.leading}</span>}
            {item.label}
          </button>
        );
      })}
    </div>
  );
}

export function Card({ className, children }: { className?: string; children?: ReactNode }) {
  return <section className={join("card", className)}>{children}</section>;
}

export type BadgeTone = "neutral" | "success" | "warning" | "danger";

export function Badge({ tone = "neutral", children }: { tone?: BadgeTone; children?: ReactNode }) {
  return <span className={`badge badge--${tone}`}>{children}</span>;
}

export function Spinner({ size = 16 }: { size?: number }) {
  return <span className="spinner" role="status" aria-label="loading" style={{ width: size, height: size }} />;
}

export function Skeleton({ lines = 3 }: { lines?: number }) {
  return (
    <div className="skeleton">
      {Array.from({ length: lines }, (_, index) => (
        <div key={index} className="skeleton__line" />
      ))}
    </div>
  );
}
