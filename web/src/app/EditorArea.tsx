import { Button } from "react-aria-components";
import { Cable, KeyRound, Keyboard, Usb } from "lucide-react";
import { useI18n } from "../i18n";

export interface EditorAreaProps {
  connected: boolean;
  deviceLabel: string | null;
  onConnect: () => void;
}

/** The space between header and footer: the keymap editor once it is built, and the not-connected panel. */
export function EditorArea({ connected, deviceLabel, onConnect }: EditorAreaProps) {
  const { t } = useI18n();
  if (connected) {
    return (
      <main className="dv-main dv-main--center">
        <section className="dv-panel dv-panel--hero">
          <Keyboard size={40} className="dv-panel__icon dv-panel__icon--ok" aria-hidden="true" />
          <h1 className="dv-panel__title">{deviceLabel}</h1>
          <p className="dv-panel__text">{t("loadingKeymap")}</p>
        </section>
      </main>
    );
  }
  return (
    <main className="dv-main dv-main--center">
      <section className="dv-panel dv-panel--hero" aria-labelledby="dv-not-connected">
        <div className="dv-panel__halo" aria-hidden="true">
          <Usb size={34} />
        </div>
        <h1 id="dv-not-connected" className="dv-panel__title">
          {t("notConnectedTitle")}
        </h1>
        <p className="dv-panel__text">{t("notConnectedDesc")}</p>
        <ol className="dv-connect-steps">
          <li>
            <Cable size={18} aria-hidden="true" />
            <span>{t("connectStep1")}</span>
          </li>
          <li>
            <Usb size={18} aria-hidden="true" />
            <span>{t("connectStep2")}</span>
          </li>
          <li>
            <KeyRound size={18} aria-hidden="true" />
            <span>{t("connectStep3")}</span>
          </li>
        </ol>
        <Button className="dv-btn dv-btn--primary dv-btn--lg" onPress={onConnect}>
          <Usb size={16} aria-hidden="true" />
          {t("connectDevice")}
        </Button>
      </section>
    </main>
  );
}
