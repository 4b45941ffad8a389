import { useEffect, useRef, useState } from "react";
import { CircleX, Redo2, Save, Undo2 } from "lucide-react";
import { useI18n } from "../../i18n";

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
      {onUndo && (
        <button
          type="button"
          className="dv-icon-btn"
          disabled={!canUndo}
          onClick={onUndo}
          aria-label={t("undo")}
          title={t("undo")}
        >
          <Undo2 size={18} aria-hidden="true" />
        </button>
      )}
      {onRedo && (
        <button
          type="button"
          className="dv-icon-btn"
          disabled={!canRedo}
          onClick={onRedo}
          aria-label={t("redo")}
          title={t("redo")}
        >
          <Redo2 size={18} aria-hidden="true" />
        </button>
      )}
      <span className="dv-toolbar__sep" aria-hidden="true" />
      <button
        ref={saveButton}
        type="button"
        className="dv-icon-btn dv-icon-btn--save"
        disabled={unsaved !== true || saving}
        aria-busy={saving}
        onClick={save}
        aria-label={saving ? t("saving") : t("save")}
        title={saving ? t("saving") : t("save")}
      >
        <span ref={saveIcon} className="dv-icon-wrap">
          {saving ? <span className="dv-spinner" aria-hidden="true" /> : <Save size={18} aria-hidden="true" />}
        </span>
        {unsaved === true && !saving && (
          <span ref={dot} className="dv-unsaved-dot" role="img" aria-label={t("unsavedChanges")} />
        )}
      </button>
      <button
        type="button"
        className="dv-icon-btn"
        disabled={unsaved !== true || saving}
        onClick={onDiscard}
        aria-label={t("discard")}
        title={t("discard")}
      >
        <CircleX size={18} aria-hidden="true" />
      </button>
    </div>
  );
}
