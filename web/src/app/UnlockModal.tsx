import { LockKeyhole } from "lucide-react";
import { useI18n } from "../i18n";
import { useConnection, useLockState } from "./connect/connectionStore";
import { CORE_LOCK_STATE_UNLOCKED } from "./keyboardLink";
import { ExternalLink } from "./ui/ExternalLink";
import { GenericModal } from "./ui/GenericModal";
import { Steps } from "./ui/Steps";
import { useModalRef } from "./ui/useModalRef";

export const UNLOCK_DOC_URL = "https://zmk.dev/docs/keymaps/behaviors/studio-unlock";

/** Shown while the connected keyboard refuses configuration; it closes when the keyboard reports the unlock. */
export function UnlockModal() {
  const { t } = useI18n();
  const { conn } = useConnection();
  const lockState = useLockState();
  const open = conn !== null && lockState !== CORE_LOCK_STATE_UNLOCKED;
  const ref = useModalRef(open, false, false);
  return (
    <GenericModal ref={ref} size="sm" className="dv-unlock" title={t("unlockTitle")}>
      <div className="dv-unlock__badge" aria-hidden="true">
        <LockKeyhole size={28} />
      </div>
      <Steps
        steps={[
          { text: t("unlockDesc1") },
          { text: "在键盘上触发你配置的 Studio Unlock 组合键（或组合键所在按键）" },
          { text: "解锁成功后本窗口会自动关闭，无需重新连接" },
        ]}
      />
      <p className="dv-text-dim dv-small">
        {t("unlockDesc2")} <ExternalLink href={UNLOCK_DOC_URL}>{t("unlockDoc")}</ExternalLink> {t("unlockDesc3")}
      </p>
    </GenericModal>
  );
}
