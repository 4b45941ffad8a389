import { useEffect, useState } from "react";
import { useI18n } from "../../i18n";
import { GenericModal } from "../../app/ui/GenericModal";
import { useModalRef } from "../../app/ui/useModalRef";
import { MacroEditor } from "./MacroEditor";
import { defaultMacroName, macroSlots, type MacroUiState, type UserMacro } from "./model";
import type { MacroError } from "./useMacros";
import "./macros.css";

export interface MacroManagerModalProps {
  state: MacroUiState | undefined;
  onClose: () => void;
  onSave: (macro: UserMacro) => Promise<boolean>;
  /** Saving and deleting read the macros again themselves. */
  onDelete: (id: number) => Promise<boolean>;
  loadError: MacroError | undefined;
  onRetry: () => void;
}

export function MacroManagerModal({ state, onClose, onSave, onDelete, loadError, onRetry }: MacroManagerModalProps) {
  const { t, lang } = useI18n();
  const chinese = lang === "zh";
  const ref = useModalRef(true);
  const [editing, setEditing] = useState<UserMacro | null>(null);
  const [confirming, setConfirming] = useState<number | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [deleteFailed, setDeleteFailed] = useState(false);

  // Escape inside the editor returns to the list; the dialog stays open. Taken on the window before
  // the dialog's own handler on the document sees it.
  useEffect(() => {
    if (!editing) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      setEditing(null);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [editing]);

  const confirmDelete = async (id: number) => {
    setDeleting(true);
    setDeleteFailed(false);
    try {
      if (await onDelete(id)) setConfirming(null);
      else setDeleteFailed(true);
    } finally {
      setDeleting(false);
    }
  };

  const slotTitle = (id: number) => (chinese ? `宏 ${id + 1}` : `#${id + 1}`);
  let body;
  if (!state) {
    body = (
      <div className="dv-macro-state">
        <p className="dv-muted">{loadError ? t("macroLoadFailed") : t("macroLoading")}</p>
        {loadError && (
          <button type="button" className="dv-btn" onClick={onRetry}>
            {t("retry")}
          </button>
        )}
      </div>
    );
  } else if (editing) {
    body = (
      <MacroEditor
        macro={editing}
        maxSteps={state.maxSteps}
        maxNameLength={state.maxNameLength}
        maxTextLength={state.maxTextLength}
        onCancel={() => setEditing(null)}
        onSave={async (macro) => {
          const ok = await onSave(macro);
          if (ok) setEditing(null);
          return ok;
        }}
      />
    );
  } else {
    body = (
      <>
        <ul className="dv-macro-list">
          {macroSlots(state).map((m) => (
            <li key={m.id} className="dv-macro-row" data-macro-id={m.id}>
              <span className="dv-macro-row__slot">{slotTitle(m.id)}</span>
              {m.steps.length === 0 ? (
                <span className="dv-macro-row__name dv-macro-row__name--empty">{t("macroEmpty")}</span>
              ) : (
                <>
                  <span className="dv-macro-row__name">{m.name || defaultMacroName(m.id, chinese)}</span>
                  <span className="dv-macro-row__count">
                    {m.steps.length}
                    {t("macroStepCount")}
                  </span>
                </>
              )}
              <span className="dv-grow" />
              {m.steps.length > 0 ? (
                <>
                  <button type="button" className="dv-btn dv-btn--sm" onClick={() => setEditing(m)}>
                    {t("edit")}
                  </button>
                  <button
                    type="button"
                    className="dv-btn dv-btn--sm dv-btn--ghost"
                    onClick={() => {
                      setConfirming(m.id);
                      setDeleteFailed(false);
                    }}
                  >
                    {t("delete")}
                  </button>
                </>
              ) : (
                <button
                  type="button"
                  className="dv-btn dv-btn--sm"
                  onClick={() => setEditing({ id: m.id, name: defaultMacroName(m.id, chinese), steps: [] })}
                >
                  {t("create")}
                </button>
              )}
            </li>
          ))}
        </ul>
        {confirming !== null && (
          <div className="dv-macro-confirm" role="alertdialog" aria-label={t("macroDeleteConfirm")}>
            <strong>{t("macroDeleteConfirm")}</strong>
            <p className="dv-muted">{t("macroDeleteBindingNote")}</p>
            {deleteFailed && (
              <p className="dv-error-line" role="alert">
                {t("macroDeleteFailed")}
              </p>
            )}
            <div className="dv-modal__actions">
              <span className="dv-grow" />
              <button type="button" className="dv-btn" onClick={() => setConfirming(null)}>
                {t("cancel")}
              </button>
              <button
                type="button"
                className="dv-btn dv-btn--danger"
                disabled={deleting}
                onClick={() => void confirmDelete(confirming)}
              >
                {t("delete")}
              </button>
            </div>
          </div>
        )}
      </>
    );
  }

  return (
    <GenericModal ref={ref} size="lg" className="dv-macro-modal" title={t("macroManager")} onClose={onClose}>
      {body}
    </GenericModal>
  );
}
