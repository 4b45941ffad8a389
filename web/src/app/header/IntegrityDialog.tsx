import { Button } from "react-aria-components";
import { useI18n } from "../../i18n";
import { GenericModal } from "../ui/GenericModal";
import { useModalRef } from "../ui/useModalRef";
import type { MonitorIntegrity, ResultLine } from "./integrity";

export interface IntegrityDialogProps {
  open: boolean;
  running: boolean;
  record: MonitorIntegrity | null;
  result: ResultLine | null;
  onClose: () => void;
  onRepair: () => void;
}

export function IntegrityDialog({ open, running, record, result, onClose, onRepair }: IntegrityDialogProps) {
  const { t } = useI18n();
  const ref = useModalRef(open, false);
  const listed = record ? record.missing.length + record.modified.length > 0 : false;
  return (
    <GenericModal ref={ref} size="sm" onClose={onClose}>
      <h2 className="dv-dialog-title">{t("monitorIntegrityCheck")}</h2>
      {result ? <p className={result.ok ? "dv-success-text" : "dv-error-text"}>{result.text}</p> : null}
      {record && listed ? (
        <ul className="dv-filelist">
          {record.missing.map((name) => (
            <li key={`m-${name}`}>{name}</li>
          ))}
          {record.modified.map((name) => (
            <li key={`x-${name}`}>
              {t("monitorIntegrityModified")} {name}
            </li>
          ))}
        </ul>
      ) : null}
      <div className="dv-actions">
        <Button className="dv-btn" onPress={onClose}>
          {t("close")}
        </Button>
        {record && !record.ok ? (
          <Button className="dv-btn dv-btn--primary" onPress={onRepair} isDisabled={running}>
            {running ? t("monitorIntegrityRepairing") : t("monitorIntegrityRepair")}
          </Button>
        ) : null}
      </div>
    </GenericModal>
  );
}
