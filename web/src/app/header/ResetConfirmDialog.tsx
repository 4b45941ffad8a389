import { useEffect, useState } from "react";
import { Button } from "react-aria-components";
import { useI18n } from "../../i18n";
import { GenericModal } from "../ui/GenericModal";
import { useModalRef } from "../ui/useModalRef";

export interface ResetConfirmDialogProps {
  open: boolean;
  /** False while there is no connection or the keyboard is locked: an open confirmation then closes. */
  allowed: boolean;
  onClose: () => void;
  onResetSettings: () => Promise<unknown>;
}

export function ResetConfirmDialog({ open, allowed, onClose, onResetSettings }: ResetConfirmDialogProps) {
  const { t } = useI18n();
  const [running, setRunning] = useState(false);
  const ref = useModalRef(open, false, !running);

  useEffect(() => {
    if (open && !allowed) onClose();
  }, [open, allowed, onClose]);

  const confirm = async () => {
    setRunning(true);
    try {
      await onResetSettings();
    } catch {
      // The reset reports its own outcome.
    } finally {
      setRunning(false);
      onClose();
    }
  };

  return (
    <GenericModal ref={ref} size="sm" onClose={running ? undefined : onClose}>
      <h2 className="dv-dialog-title">{t("restoreStockSettingsTitle")}</h2>
      <p className="dv-text-dim">{t("restoreStockSettingsDesc")}</p>
      <p>{t("continueQuestion")}</p>
      <div className="dv-actions">
        <Button className="dv-btn" onPress={onClose} isDisabled={running}>
          {t("cancel")}
        </Button>
        <Button className="dv-btn dv-btn--primary dv-btn--danger" onPress={() => void confirm()} isDisabled={running}>
          {running ? t("settingsResetBusy") : t("restoreStockSettings")}
        </Button>
      </div>
    </GenericModal>
  );
}
