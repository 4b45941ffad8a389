// The editor's place while no keyboard is connected: how to connect one, and the button that does.
// Its own module, so the first screen draws it without loading the editor.
import { Cable, KeyRound, Usb } from "lucide-react";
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
        <ol className="dv-steps">
          <li>
            <Cable size={18} aria-hidden="true" />
            {t("connectStep1")}
          </li>
          <li>
            <Usb size={18} aria-hidden="true" />
            {t("connectStep2")}
          </li>
          <li>
            <KeyRound size={18} aria-hidden="true" />
            {t("connectStep3")}
          </li>
        </ol>
        <button type="button" className="dv-btn dv-btn--primary" onClick={onConnect}>
          <Usb size={16} aria-hidden="true" />
          {t("connectDevice")}
        </button>
      </section>
    </main>
  );
}
