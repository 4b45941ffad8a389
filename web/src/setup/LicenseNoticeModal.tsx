// The licence notice of the open-source configurator this client derives from, as it ships with the build.
import NOTICE from "virtual:notice";
import { useI18n } from "../i18n";
import { GenericModal } from "../app/ui/GenericModal";
import { useModalRef } from "../app/ui/useModalRef";
import { useCloseOnce } from "./errors";

export { NOTICE };

export function LicenseNoticeModal({ open, onClose: onCloseProp }: { open: boolean; onClose: () => void }) {
  const { t } = useI18n();
  const ref = useModalRef(open, true, true);
  const onClose = useCloseOnce(open, onCloseProp);
  return (
    <GenericModal ref={ref} onClose={onClose} size="lg" className="dv-license">
      <div className="dv-license__head">
        <p>{t("licenseText")}</p>
        <button type="button" className="dv-btn dv-btn--sm" onClick={onClose}>
          {t("close")}
        </button>
      </div>
      <pre className="dv-license__notice">{NOTICE}</pre>
    </GenericModal>
  );
}
