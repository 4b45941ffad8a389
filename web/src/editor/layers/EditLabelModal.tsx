import { useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n";
import { GenericModal } from "../../app/ui/GenericModal";
import { useModalRef } from "../../app/ui/useModalRef";
import { layerNameLimit, utf8ByteLength } from "./layerNames";
import type { Platform } from "./layerIcons";
import { PlatformIcon } from "./PlatformIcon";

export interface EditLabelModalProps {
  layerId: number;
  index: number;
  name: string;
  platforms: Platform[];
  maxLayerNameLength: number;
  onSave: (id: number, oldName: string, newName: string) => void;
  onIconsChange: (index: number, platforms: Platform[]) => void;
  onClose: () => void;
}

export function EditLabelModal({
  layerId,
  index,
  name,
  platforms,
  maxLayerNameLength,
  onSave,
  onIconsChange,
  onClose,
}: EditLabelModalProps) {
  const { t } = useI18n();
  const dialog = useModalRef(true);
  const field = useRef<HTMLInputElement>(null);
  // After the dialog has opened (which focuses the dialog itself): the name field takes the focus.
  useEffect(() => field.current?.focus(), []);
  const [text, setText] = useState(name);
  const [chosen, setChosen] = useState<Platform[]>(platforms);
  const limit = layerNameLimit(maxLayerNameLength);
  const bytes = utf8ByteLength(text);
  const over = bytes > limit;
  const empty = text.trim() === "";
  const canSave = !empty && !over;

  const save = () => {
    if (!canSave) return;
    if (text.trim() !== name) onSave(layerId, name, text.trim());
    if (chosen.join(",") !== platforms.join(",")) onIconsChange(index, chosen);
    onClose();
  };
  const toggle = (p: Platform) => setChosen((list) => (list.includes(p) ? list.filter((x) => x !== p) : [...list, p]));

  return (
    <GenericModal ref={dialog} size="sm" className="dv-layer-name" title={t("newLayerName")} onClose={onClose}>
      <div className="dv-modal__field">
        <input
          ref={field}
          aria-label={t("newLayerName")}
          className={`dv-input${over ? " dv-input--error" : ""}`}
          value={text}
          aria-invalid={over}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            // The key is spent here: the focus goes back to the rename button as the dialog closes, and
            // the rest of this press must not press that button again.
            e.preventDefault();
            save();
          }}
        />
        <span className={`dv-keyname__count${over ? " dv-keyname__count--error" : ""}`}>
          {bytes}/{limit} {t("keyNameBytes")}
        </span>
      </div>
      <p className="dv-muted">{empty ? t("layerNameEmptyHint") : t("layerNameCellsHint")}</p>
      <p className="dv-field__label">{t("layerPlatformHint")}</p>
      <div className="dv-modal__platforms">
        {(["desktop", "mobile"] as Platform[]).map((p) => (
          <button
            key={p}
            type="button"
            className="dv-toggle"
            aria-pressed={chosen.includes(p)}
            onClick={() => toggle(p)}
          >
            <PlatformIcon platform={p} size={18} />
            {t(p === "desktop" ? "layerPlatformDesktop" : "layerPlatformMobile")}
          </button>
        ))}
      </div>
      <div className="dv-modal__actions">
        <button type="button" className="dv-btn dv-btn--ghost" disabled={text === name} onClick={() => setText(name)}>
          {t("layerNameRevert")}
        </button>
        <span className="dv-grow" />
        <button type="button" className="dv-btn" onClick={onClose}>
          {t("cancel")}
        </button>
        <button type="button" className="dv-btn dv-btn--primary" disabled={!canSave} onClick={save}>
          {t("save")}
        </button>
      </div>
    </GenericModal>
  );
}
