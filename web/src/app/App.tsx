import { useCallback, useContext, useRef, useState } from "react";
import { MonitorControlsProvider } from "../dashboard";
import { DashboardSidebar } from "../dashboard/DashboardSidebar";
import { KeymapEditorArea, useKeymapEditorRoot } from "../editor";
import { AppFooter, FirmwareUpdateModal, LicenseNoticeModal, OnboardingGuide } from "../setup";
import { ConnectModal } from "./connect/ConnectModal";
import { ConnectionStoreProvider, useOwnConnectionStore } from "./connect/connectionStore";
import { useSlice } from "./connect/slice";
import { AppHeader } from "./header/AppHeader";
import { CORE_LOCK_STATE_UNLOCKED, KeyboardLinkContext, type KeyboardLink, type TransportHandle } from "./keyboardLink";
import { keyboardLink } from "./link";
import { useToast } from "./ui/Toasts";
import { UnlockModal } from "./UnlockModal";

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
  const store = useOwnConnectionStore(link, resetEditHistory);
  const { session } = store;
  const kb = useSlice(session.state);
  const { conn } = kb.connection;
  const editor = useKeymapEditorRoot({ conn, showToast, refreshConnection: session.refresh });
  resetHistoryRef.current = editor.history.reset;

  const connectOpen = conn === null && !kb.firmwareDialogOpen && !dismissed;
  const onConnectClose = useCallback(() => setDismissed(conn === null), [conn]);
  const openConnect = useCallback(() => setDismissed(false), []);
  const onTransportCreated = useCallback((transport: TransportHandle) => session.connectFlow(transport), [session]);
  const onDisconnect = useCallback(() => {
    void session.disconnect().then(() => setDismissed(false));
  }, [session]);

  return (
    <ConnectionStoreProvider value={store}>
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
        onClose={() => session.setFirmwareDialogOpen(false)}
        conn={conn}
        deviceSerial={kb.deviceSerial}
        currentVersion={kb.firmwareVersion}
        onRestored={() => {
          resetEditHistory();
          setEditorGeneration((g) => g + 1);
        }}
        onUpdated={session.firmwareUpdated}
      />
      <MonitorControlsProvider>
        <div className="dv-app">
          <AppHeader
            connectedDeviceLabel={kb.deviceLabel}
            firmwareVersion={kb.firmwareVersion}
            battery={kb.battery}
            onDisconnect={onDisconnect}
            onResetSettings={editor.onResetSettings}
            onOpenFirmwareUpdate={() => session.setFirmwareDialogOpen(true)}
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
            sidebarTop={<DashboardSidebar />}
          />
          <AppFooter />
        </div>
      </MonitorControlsProvider>
    </ConnectionStoreProvider>
  );
}
