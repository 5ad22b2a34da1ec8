import { Spinner } from "../ui/primitives";

export interface SwitchProps {
  label: string;
  checked: boolean;
  disabled?: boolean;
  busy?: boolean;
  onToggle: () => void;
}

// An on/off switch; while its change is being saved it shows a spinner and takes no clicks.
export function Switch({ label, checked, disabled = false, busy = false, onToggle }: SwitchProps) {
  return (
    <span className="switch-wrap">
      {busy && <Spinner size={14} />}
      <button
        type="button"
        role="switch"
        className="switch"
        aria-label={label}
        aria-checked={checked}
        aria-busy={busy || undefined}
        disabled={disabled || busy}
        onClick={onToggle}
      >
        <span className="switch__knob" aria-hidden="true" />
      </button>
    </span>
  );
}
