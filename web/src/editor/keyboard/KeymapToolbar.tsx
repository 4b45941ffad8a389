import { useContext, useEffect, useRef, useState } from "react";
import { CircleX, Redo2, Save, Undo2 } from "lucide-react";
import { IconButton } from "../../app/ui/IconButton";
import { Tooltip } from "../../app/ui/Tooltip";
import { useI18n } from "../../i18n";
import { UndoRedoContext } from "../undo/useUndoRedo";

export interface KeymapToolbarProps {
  canUndo: boolean;
  canRedo: boolean;
  onUndo?: () => void;
  onRedo?: () => void;
  onSave: () => Promise<boolean>;
  onDiscard: () => void;
  unsaved: boolean | undefined;
  setUnsaved: (unsaved: boolean) => void;
}

const reducedMotion = () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
const play = (el: Element | null, frames: Keyframe[], duration: number) => {
  if (!el || reducedMotion() || typeof (el as HTMLElement).animate !== "function") return;
  (el as HTMLElement).animate(frames, { duration, easing: "ease-out" });
};

export function KeymapToolbar({
  canUndo,
  canRedo,
  onUndo,
  onRedo,
  onSave,
  onDiscard,
  unsaved,
  setUnsaved,
}: KeymapToolbarProps) {
  const { t } = useI18n();
  const dot = useRef<HTMLSpanElement>(null);
  const saveIcon = useRef<HTMLSpanElement>(null);
  const saveButton = useRef<HTMLButtonElement>(null);
  // A save in flight: a slow link must not queue a second one, nor a discard under it.
  const [saving, setSaving] = useState(false);
  // An edit waiting for the keyboard (a slow or silent one holds it up to the RPC time-out) shows a spinner
  // in a slot kept free for it, so the buttons never move.
  const editing = useContext(UndoRedoContext)?.busy ?? false;

  useEffect(() => {
    if (unsaved)
      play(
        dot.current,
        [
          { transform: "scale(0.7)", opacity: 0.4 },
          { transform: "scale(1.35)", opacity: 1, offset: 0.55 },
          { transform: "scale(1)", opacity: 1 },
        ],
        420,
      );
  }, [unsaved]);

  const save = async () => {
    if (saving) return;
    play(saveIcon.current, [{ transform: "scale(1)" }, { transform: "scale(0.88)" }, { transform: "scale(1)" }], 200);
    setSaving(true);
    let ok = false;
    try {
      ok = (await onSave()) === true;
    } finally {
      setSaving(false);
    }
    if (ok) {
      setUnsaved(false);
      play(
        saveIcon.current,
        [{ transform: "scale(0.92)" }, { transform: "scale(1.14)", offset: 0.6 }, { transform: "scale(1)" }],
        320,
      );
    } else {
      play(
        saveButton.current,
        [
          { transform: "translateX(0)" },
          { transform: "translateX(-2px)" },
          { transform: "translateX(2px)" },
          { transform: "translateX(0)" },
        ],
        220,
      );
    }
  };

  return (
    <div className="dv-toolbar" role="toolbar">
      <span className="dv-toolbar__busy" role="status">
        {editing && (
          <>
            <Tooltip label={t("editBusy")}>
              <span className="dv-spinner" aria-hidden="true" />
            </Tooltip>
            <span className="dv-visually-hidden">{t("editBusy")}</span>
          </>
        )}
      </span>
      {onUndo && (
        <IconButton label={t("undo")} disabled={!canUndo} onClick={onUndo}>
          <Undo2 size={18} aria-hidden="true" />
        </IconButton>
      )}
      {onRedo && (
        <IconButton label={t("redo")} disabled={!canRedo} onClick={onRedo}>
          <Redo2 size={18} aria-hidden="true" />
        </IconButton>
      )}
      <span className="dv-toolbar__sep" aria-hidden="true" />
      <IconButton
        label={saving ? t("saving") : t("save")}
        className="dv-icon-btn--save"
        ref={saveButton}
        disabled={unsaved !== true || saving}
        aria-busy={saving}
        onClick={save}
      >
        <span ref={saveIcon} className="dv-icon-wrap">
          {saving ? <span className="dv-spinner" aria-hidden="true" /> : <Save size={18} aria-hidden="true" />}
        </span>
        {unsaved === true && !saving && (
          <span ref={dot} className="dv-unsaved-dot" role="img" aria-label={t("unsavedChanges")} />
        )}
      </IconButton>
      <IconButton label={t("discard")} disabled={unsaved !== true || saving} onClick={onDiscard}>
        <CircleX size={18} aria-hidden="true" />
      </IconButton>
    </div>
  );
}
