import { useState } from "react";
import { useI18n } from "../../i18n";
import { KEY_NAME_MAX_BYTES, utf8ByteLength } from "../layers/layerNames";

export interface KeyNameInputProps {
  name: string;
  /** Settles once the keyboard answered; the field then shows the key's name as the editor holds it. */
  onCommit: (name: string) => Promise<void> | void;
  placeholder: string;
  disabled?: boolean;
}

/**
 * A key's name; committed on leaving the field, never sent while over 15 UTF-8 bytes. The typed text is a
 * draft: it shows while typed and while its write is on its way, and gives way to the key's name after.
 */
export function KeyNameInput({ name, onCommit, placeholder, disabled }: KeyNameInputProps) {
  const { t } = useI18n();
  const [draft, setDraft] = useState<string | undefined>(undefined);
  const text = draft ?? name;
  const bytes = utf8ByteLength(text);
  const over = bytes > KEY_NAME_MAX_BYTES;
  const commit = async () => {
    if (draft === undefined || disabled || over) return;
    if (draft === name) return setDraft(undefined);
    try {
      await onCommit(draft);
    } finally {
      setDraft((current) => (current === draft ? undefined : current));
    }
  };
  return (
    <div className="dv-keyname">
      <input
        className={`dv-input${over ? " dv-input--error" : ""}`}
        value={text}
        placeholder={placeholder}
        disabled={disabled}
        aria-invalid={over}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={() => void commit()}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
        }}
      />
      <span className={`dv-keyname__count${over ? " dv-keyname__count--error" : ""}`}>
        {bytes}/{KEY_NAME_MAX_BYTES} {t("keyNameBytes")}
      </span>
    </div>
  );
}
