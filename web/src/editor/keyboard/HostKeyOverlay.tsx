import { useEffect, useRef, useState } from "react";
import { hostKeyEventLabel } from "./keyLabels";
import "./hostKey.css";

export const HOST_KEY_SHOWN_MS = 3000;

/**
 * Shows which key of the computer's own keyboard was just pressed, also while typing in a field.
 * The key is only shown, never logged or kept.
 */
export function HostKeyOverlay() {
  const [label, setLabel] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.repeat || e.isComposing) return;
      setLabel(hostKeyEventLabel(e));
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setLabel(null), HOST_KEY_SHOWN_MS);
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      clearTimeout(timer.current);
    };
  }, []);
  return (
    <div className="dv-host-key" role="status" aria-live="polite">
      {label && <span className="dv-host-key__label">{label}</span>}
    </div>
  );
}
