import { Suspense, lazy, useCallback, useContext, useEffect, useRef, useState } from "react";
import { MonitorControlsProvider } from "../dashboard/controls/MonitorControlsProvider";
import { NotConnected } from "../editor/keyboard/NotConnected";
import { AppFooter } from "../setup/AppFooter";
import { OnboardingGuide } from "../setup/OnboardingGuide";
import { useCloseGuard } from "./closeGuard";
import { ConnectModal } from "./connect/ConnectModal";
import { ConnectionStoreProvider, useOwnConnectionStore } from "./connect/connectionStore";
import { useSlice } from "./connect/slice";
import { NO_EDITOR, type EditorHandles } from "./editorHandles";
import { AppHeader } from "./header/AppHeader";
import { CORE_LOCK_STATE_UNLOCKED, KeyboardLinkContext, type KeyboardLink, type TransportHandle } from "./keyboardLink";
import { keyboardLink } from "./link";
import { lazyDialog } from "./ui/lazyDialog";
import { wrapTabFocus } from "./ui/tabWrap";
import { useToast } from "./ui/Toasts";
import { UnlockModal } from "./UnlockModal";

// The first screen (header, the "no keyboard" view, the connection dialog's frame) loads only what
// it draws; the editor loads as soon as a connection starts, the other dialogs when they first open.
const loadEditor = () => import("./EditorScreen");
const EditorScreen = lazy(() => loadEditor().then((m) => ({ default: m.EditorScreen })));
const LicenseNoticeModal = lazyDialog(() => import("../setup/LicenseNoticeModal").then((m) => m.LicenseNoticeModal));
const FirmwareUpdateModal = lazyDialog(() => import("../setup/FirmwareUpdateModal").then((m) => m.FirmwareUpdateModal));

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
  useEffect(() => wrapTabFocus(), []);

  // The edit history belongs to one connection; it is cleared whenever the connection ends.
  const editorRef = useRef<EditorHandles>(NO_EDITOR);
  const resetEditHistory = useCallback(() => editorRef.current.resetHistory(), []);
  const resetSettings = useCallback(() => editorRef.current.resetSettings(), []);
  useCloseGuard(useCallback(() => editorRef.current.hasUnsavedChanges(), []));
  const store = useOwnConnectionStore(link, resetEditHistory);
  const { session } = store;
  const kb = useSlice(session.state);
  const { conn } = kb.connection;

  const connectOpen = conn === null && !kb.firmwareDialogOpen && !dismissed;
  const onConnectClose = useCallback(() => setDismissed(conn === null), [conn]);
  const openConnect = useCallback(() => setDismissed(false), []);
  const onTransportCreated = useCallback(
    (transport: TransportHandle) => {
      void loadEditor();
      return session.connectFlow(transport);
    },
    [session],
  );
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
            onResetSettings={resetSettings}
            onOpenFirmwareUpdate={() => session.setFirmwareDialogOpen(true)}
            onOpenConnect={openConnect}
            onShowLicenseNotice={() => setLicenseOpen(true)}
          />
          {conn === null ? (
            <NotConnected onConnect={openConnect} />
          ) : (
            <Suspense fallback={<main className="dv-editor-state" aria-busy="true" />}>
              <EditorScreen
                key={editorGeneration}
                handles={editorRef}
                conn={conn}
                showToast={showToast}
                refreshConnection={session.refresh}
                connectionValue={kb.connection}
                unlocked={kb.lockStateKnown && kb.lockState === CORE_LOCK_STATE_UNLOCKED}
                deviceSerial={kb.deviceSerial}
                onConnect={openConnect}
              />
            </Suspense>
          )}
          <AppFooter />
        </div>
      </MonitorControlsProvider>
    </ConnectionStoreProvider>
  );
}
