import { useI18n } from "../../i18n";
import { GenericModal } from "../../app/ui/GenericModal";
import { useModalRef } from "../../app/ui/useModalRef";

/** Shown when copying a share code failed: the code to select and copy by hand, and another try. */
export function ManualCopyDialog({ code, onCopy, onClose }: { code: string; onCopy: () => void; onClose: () => void }) {
  const { t } = useI18n();
  const ref = useModalRef(true, true);
  return (
    <GenericModal ref={ref} size="sm" title={t("shareCodeCopied")} description={t("shareCodeManual")} onClose={onClose}>
      <textarea
        className="dv-input dv-share-code"
        readOnly
        rows={5}
        value={code}
        onFocus={(e) => e.currentTarget.select()}
      />
      <div className="dv-modal__actions">
        <span className="dv-grow" />
        <button type="button" className="dv-btn" onClick={onClose}>
          {t("close")}
        </button>
        <button type="button" className="dv-btn dv-btn--primary" onClick={onCopy}>
          {t("shareCodeCopied")}
        </button>
      </div>
    </GenericModal>
  );
}
