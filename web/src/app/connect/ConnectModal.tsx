import { Suspense, lazy, useState } from "react";
import { Button } from "react-aria-components";
import { Usb } from "lucide-react";
import { useI18n, type Translate } from "../../i18n";
import { GenericModal } from "../ui/GenericModal";
import { ExternalLink } from "../ui/ExternalLink";
import { useModalRef } from "../ui/useModalRef";
import { useToast } from "../ui/Toasts";
import type { Transport, TransportHandle } from "../keyboardLink";
import type { OnTransportCreated } from "./deviceScan";

// The list of ports and its repairs follow the window's first commit: the dialog opens with the window
// (below the first-run guide, which opens a frame later) and its list arrives while it fades in.
const DeviceList = lazy(() => import("./DeviceList").then((m) => ({ default: m.DeviceList })));

export interface ConnectModalProps {
  open: boolean;
  transports: readonly Transport[];
  onTransportCreated: OnTransportCreated;
  onClose: () => void;
}

export function ConnectModal({ open, transports, onTransportCreated, onClose }: ConnectModalProps) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const ref = useModalRef(open, !busy, !busy);
  return (
    <GenericModal ref={ref} size="sm" className="dv-connect" title={t("welcome")} onClose={busy ? undefined : onClose}>
      {transports.length === 0 ? (
        noTransportsOptionsPrompt(t)
      ) : (
        <ConnectOptions
          open={open}
          transports={transports}
          onTransportCreated={onTransportCreated}
          onBootloaderBusyChange={setBusy}
          t={t}
        />
      )}
    </GenericModal>
  );
}

export interface ConnectOptionsProps {
  transports: readonly Transport[];
  onTransportCreated: OnTransportCreated;
  onBootloaderBusyChange: (busy: boolean) => void;
  t: Translate;
  open: boolean;
}

export function ConnectOptions({
  transports,
  onTransportCreated,
  onBootloaderBusyChange,
  t,
  open,
}: ConnectOptionsProps) {
  if (!transports.some((tr) => tr.pick_and_connect)) {
    return <SimpleDevicePicker transports={transports} onTransportCreated={onTransportCreated} t={t} />;
  }
  return (
    <Suspense fallback={null}>
      <DeviceList
        open={open}
        transports={transports}
        onTransportCreated={onTransportCreated}
        onBootloaderBusyChange={onBootloaderBusyChange}
        t={t}
      />
    </Suspense>
  );
}

export function SimpleDevicePicker({
  transports,
  onTransportCreated,
  t,
}: {
  transports: readonly Transport[];
  onTransportCreated: (transport: TransportHandle) => void;
  t: Translate;
}) {
  const { showToast } = useToast();
  const [selected, setSelected] = useState<Transport | null>(null);
  const pick = async (transport: Transport) => {
    setSelected(transport);
    try {
      const handle = await transport.connect?.();
      if (handle) onTransportCreated(handle);
    } catch (error) {
      console.error("Failed to open the transport", error);
      if (error instanceof Error) showToast(error.message, "error");
    } finally {
      setSelected(null);
    }
  };
  return (
    <div className="dv-picker">
      <p>{t("selectConnectionType")}</p>
      <div className="dv-picker__options">
        {transports.map((transport) => (
          <Button
            key={transport.label}
            className="dv-btn dv-btn--primary"
            isDisabled={selected !== null}
            onPress={() => void pick(transport)}
          >
            <Usb size={16} aria-hidden="true" />
            {transport.label}
          </Button>
        ))}
      </div>
    </div>
  );
}

const WEB_SERIAL_SUPPORT = "https://caniuse.com/web-serial";
const WEB_BLUETOOTH_SUPPORT = "https://caniuse.com/web-bluetooth";

export function noTransportsOptionsPrompt(t: Translate) {
  return (
    <div className="dv-prompt">
      <p>
        {t("browserNotSupportedPart1")} <ExternalLink href={WEB_SERIAL_SUPPORT}>Web Serial</ExternalLink>{" "}
        {t("browserNotSupportedPart2")} <ExternalLink href={WEB_BLUETOOTH_SUPPORT}>Web Bluetooth</ExternalLink>{" "}
        {t("browserNotSupportedPart3")}
      </p>
      <p>{t("toUseStudio")}</p>
      <ul>
        <li>{t("useSupportedBrowser")}</li>
        <li>
          <ExternalLink href="/download">{t("downloadApp")}</ExternalLink>
        </li>
      </ul>
    </div>
  );
}
