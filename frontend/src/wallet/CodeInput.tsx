import { useEffect, useRef, useState, type ClipboardEvent } from "react";

import { backspaceInBox, codeOf, emptyBoxes, pasteIntoBoxes, typeIntoBox, type BoxEdit } from "./code_boxes";

export interface CodeInputProps {
  onComplete: (code: string) => void;
  disabled?: boolean;
  hasError?: boolean;
  // A change clears the boxes and allows the next complete code to be reported.
  resetKey?: number;
  label?: string;
}

// Six boxes for a one-time code. A complete code is reported once per reset.
export function CodeInput({ onComplete, disabled = false, hasError = false, resetKey = 0, label = "Verification code" }: CodeInputProps) {
  const [boxes, setBoxes] = useState<string[]>(emptyBoxes);
  const submitted = useRef(false);
  const inputs = useRef<(HTMLInputElement | null)[]>([]);
  const complete = useRef(onComplete);
  complete.current = onComplete;

  useEffect(() => {
    setBoxes(emptyBoxes());
    submitted.current = false;
    inputs.current[0]?.focus();
  }, [resetKey]);

  useEffect(() => {
    const code = codeOf(boxes);
    if (code !== null && !submitted.current) {
      submitted.current = true;
      complete.current(code);
    }
  }, [boxes]);

  const apply = (edit: BoxEdit | null) => {
    if (!edit) return;
    setBoxes(edit.boxes);
    if (edit.focus !== null) inputs.current[edit.focus]?.focus();
  };

  const onPaste = (event: ClipboardEvent) => {
    event.preventDefault();
    if (disabled) return;
    apply(pasteIntoBoxes(event.clipboardData.getData("text")));
  };

  return (
    <div className="code-input" role="group" aria-label={label} data-error={hasError ? "" : undefined} onPaste={onPaste}>
      {boxes.map((box, index) => (
        <input
          key={index}
          ref={(element) => {
            inputs.current[index] = element;
          }}
          className="code-input__box"
          inputMode="numeric"
          autoComplete={index === 0 ? "one-time-code" : "off"}
          maxLength={6}
          aria-label={`${label} ${index + 1}`}
          aria-invalid={hasError || undefined}
          value={box}
          disabled={disabled}
          onChange={(event) => {
            if (!disabled) apply(typeIntoBox(boxes, index, event.target.value));
          }}
          onKeyDown={(event) => {
            if (event.key !== "Backspace") return;
            const edit = backspaceInBox(boxes, index);
            if (edit) {
              event.preventDefault();
              apply(edit);
            }
          }}
        />
      ))}
    </div>
  );
}
