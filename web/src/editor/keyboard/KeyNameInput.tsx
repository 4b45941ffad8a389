import { useEffect, useState } from "react";
import { useI18n } from "../../i18n";
import { KEY_NAME_MAX_BYTES, utf8ByteLength } from "../layers/layerNames";

export interface KeyNameInputProps {
  name: string;
  onCommit: (name: string) => void;
  placeholder: string;
  disabled?: boolean;
}

/** A key's name; committed on leaving the field, never sent while over 15 UTF-8 bytes. */
export function KeyNameInput({ name, onCommit, placeholder, disabled }: KeyNameInputProps) {
  const { t } = useI18n();
  const [text, setText] = useState(name);
  useEffect(() => setText(name), [name]);
  const bytes = utf8ByteLength(text);
  const over = bytes > KEY_NAME_MAX_BYTES;
  return (
    <div className="dv-keyname">
      <input
        className={`dv-input${over ? " dv-input--error" : ""}`}
        value={text}
        placeholder={placeholder}
        disabled={disabled}
        aria-invalid={over}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          if (!disabled && !over && text !== name) onCommit(text);
        }}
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
