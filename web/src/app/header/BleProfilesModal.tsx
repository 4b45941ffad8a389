import { useI18n } from "../../i18n";
import { GenericModal } from "../ui/GenericModal";
import { useModalRef } from "../ui/useModalRef";
import type { RpcConnection } from "../keyboardLink";

/** The Bluetooth channel dialog; its editing is built with the keyboard's profile names. */
export function BleProfilesModal({ open, onClose }: { open: boolean; conn: RpcConnection | null; onClose: () => void }) {
  const { t } = useI18n();
  const ref = useModalRef(open, true);
  return (
    <GenericModal ref={ref} size="sm" title={t("bleProfilesTitle")} description={t("bleProfilesHint")} onClose={onClose}>
      <p className="dv-text-dim">{t("bleProfilesUnsupported")}</p>
    </GenericModal>
  );
}
