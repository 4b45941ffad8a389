import { useCallback, useContext, useRef, useState } from "react";
import { MonitorControlsProvider } from "../dashboard";
import { KeymapEditorArea, useKeymapEditorRoot } from "../editor";
import { AppFooter, FirmwareUpdateModal, LicenseNoticeModal, OnboardingGuide } from "../setup";
import { ConnectModal } from "./connect/ConnectModal";
import { ConnectionContext, LockStateContext, LockStateKnownContext } from "./contexts";
import { AppHeader } from "./header/AppHeader";
import { CORE_LOCK_STATE_UNLOCKED, KeyboardLinkContext, type KeyboardLink, type TransportHandle } from "./keyboardLink";
import { keyboardLink } from "./link";
import { useToast } from "./ui/Toasts";
import { UnlockModal } from "./UnlockModal";
import { useKeyboardConnection } from "./useKeyboardConnection";

/** The main window: one keyboard connection, the header, the editor, the footer and every top-level dialog. */
export function App() {
  const link = useContext(KeyboardLinkContext) ?? keyboardLink;
  return (
    <KeyboardLinkContext.Provider value={link}>
      <MainWindow link={link} />
    </KeyboardLinkContext.Provider>
  );
}

function MainWindow({ link }: { link: KeyboardLink }) {
  const [dismissed, setDismissed] = useState(false);
  const [licenseOpen, setLicenseOpen] = useState(false);
  const [editorGeneration, setEditorGeneration] = useState(0);

  const { showToast } = useToast();

  // The edit history belongs to one connection; it is cleared whenever the connection ends.
  const resetHistoryRef = useRef<() => void>(() => {});
  const resetEditHistory = useCallback(() => resetHistoryRef.current(), []);
  const kb = useKeyboardConnection(link, resetEditHistory);
  const { conn } = kb.connection;
  const editor = useKeymapEditorRoot({ conn, showToast, refreshConnection: kb.refreshConnection });
  resetHistoryRef.current = editor.history.reset;

  const connectOpen = conn === null && !kb.firmwareDialogOpen && !dismissed;
  const onConnectClose = useCallback(() => setDismissed(conn === null), [conn]);
  const openConnect = useCallback(() => setDismissed(false), []);
  const onTransportCreated = useCallback((transport: TransportHandle) => void kb.onTransportCreated(transport), [kb.onTransportCreated]);
  const onDisconnect = useCallback(() => {
    void kb.onDisconnect().then(() => setDismissed(false));
  }, [kb.onDisconnect]);

  return (
    <ConnectionContext.Provider value={kb.connection}>
      <LockStateContext.Provider value={kb.lockState}>
        <LockStateKnownContext.Provider value={kb.lockStateKnown}>
          <UnlockModal />
          <OnboardingGuide />
          <ConnectModal
            open={connectOpen}
            transports={link.transports}
            onTransportCreated={onTransportCreated}
            onClose={onConnectClose}
          />
          <LicenseNoticeModal open={licenseOpen} onClose={() => setLicenseOpen(false)} />
          <FirmwareUpdateModal
            open={kb.firmwareDialogOpen}
            onClose={() => kb.setFirmwareDialogOpen(false)}
            conn={conn}
            deviceSerial={kb.deviceSerial}
            currentVersion={kb.firmwareVersion}
            onRestored={() => {
              resetEditHistory();
              setEditorGeneration((g) => g + 1);
            }}
            onUpdated={kb.onFirmwareUpdated}
          />
          <MonitorControlsProvider>
            <div className="dv-app">
              <AppHeader
                connectedDeviceLabel={kb.deviceLabel}
                firmwareVersion={kb.firmwareVersion}
                battery={kb.battery}
                onDisconnect={onDisconnect}
                onResetSettings={editor.onResetSettings}
                onOpenFirmwareUpdate={() => kb.setFirmwareDialogOpen(true)}
                onOpenConnect={openConnect}
                onShowLicenseNotice={() => setLicenseOpen(true)}
              />
              <KeymapEditorArea
                key={editorGeneration}
                root={editor}
                connected={conn !== null}
                connectionValue={kb.connection}
                unlocked={kb.lockStateKnown && kb.lockState === CORE_LOCK_STATE_UNLOCKED}
                deviceSerial={kb.deviceSerial}
                onConnect={openConnect}
              />
              <AppFooter />
            </div>
          </MonitorControlsProvider>
        </LockStateKnownContext.Provider>
      </LockStateContext.Provider>
    </ConnectionContext.Provider>
  );
}
