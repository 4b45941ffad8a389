// The editor's place while no keyboard is connected: how to connect one, and the button that does.
// Its own module, so the first screen draws it without loading the editor.
import { Cable, KeyRound, Usb } from "lucide-react";
import { Steps } from "../../app/ui/Steps";
import { useI18n } from "../../i18n";

export function NotConnected({ onConnect }: { onConnect?: () => void }) {
  const { t } = useI18n();
  return (
    <main className="dv-editor-state">
      <section className="dv-state-card">
        <div className="dv-state-card__halo" aria-hidden="true">
          <Usb size={34} />
        </div>
        <h2>{t("notConnectedTitle")}</h2>
        <p>{t("notConnectedDesc")}</p>
        <Steps
          steps={[
            { icon: <Cable size={18} aria-hidden="true" />, text: t("connectStep1") },
            { icon: <Usb size={18} aria-hidden="true" />, text: t("connectStep2") },
            { icon: <KeyRound size={18} aria-hidden="true" />, text: t("connectStep3") },
          ]}
        />
        <button type="button" className="dv-btn dv-btn--primary" onClick={onConnect}>
          <Usb size={16} aria-hidden="true" />
          {t("connectDevice")}
        </button>
      </section>
    </main>
  );
}
