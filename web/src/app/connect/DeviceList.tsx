import { useCallback, useEffect, useRef, useState } from "react";
import { Button, ListBox, ListBoxItem } from "react-aria-components";
import { Loader2, RotateCw, Usb, Wrench, ShieldAlert, PlugZap } from "lucide-react";
import { bridge } from "../../bridge";
import { BootloaderRepair } from "../../setup";
import type { Translate } from "../../i18n";
import { useToast } from "../ui/Toasts";
import type { DeviceEntry, Transport, TransportHandle } from "../keyboardLink";
import {
  errorText,
  heldByMonitor,
  isBusy,
  isFreeStudio,
  normalizeEntries,
  rowAccessibleName,
  rowSuffix,
  rowTooltip,
} from "./deviceEntries";

export const RESCAN_EVERY_MS = 2500;
export const RESCAN_FOR_MS = 20000;

interface Item {
  transport: Transport;
  entry: DeviceEntry;
}

export interface DeviceListProps {
  open: boolean;
  transports: readonly Transport[];
  onTransportCreated: (transport: TransportHandle) => void;
  onBootloaderBusyChange: (busy: boolean) => void;
  t: Translate;
}

const askFlag = (command: string) =>
  bridge()
    .invoke<boolean>(command)
    .then((v) => v === true)
    .catch(() => false);

export function DeviceList({ open, transports, onTransportCreated, onBootloaderBusyChange, t }: DeviceListProps) {
  const { showToast } = useToast();
  const [items, setItems] = useState<Item[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [openingId, setOpeningId] = useState<string | null>(null);
  const [connectError, setConnectError] = useState<string | null>(null);
  const [scanError, setScanError] = useState<string | null>(null);
  const [scanning, setScanning] = useState(false);
  const [rescueActive, setRescueActive] = useState(false);
  const [driverIssue, setDriverIssue] = useState(false);
  const [driverNote, setDriverNote] = useState<string | null>(null);
  const [repairNeeded, setRepairNeeded] = useState(false);
  const [repairRunning, setRepairRunning] = useState(false);
  const [repairNote, setRepairNote] = useState<string | null>(null);
  const [monitorStopping, setMonitorStopping] = useState(false);
  const scanningRef = useRef(false);
  const openRef = useRef(open);
  openRef.current = open;

  /** One scan; gives the new list, or null when another scan was running or this one failed. */
  const scan = useCallback(async (): Promise<DeviceEntry[] | null> => {
    if (scanningRef.current) return null;
    scanningRef.current = true;
    setScanning(true);
    setScanError(null);
    try {
      const next: Item[] = [];
      for (const transport of transports) {
        if (!transport.pick_and_connect) continue;
        const entries = normalizeEntries(await transport.pick_and_connect.list());
        for (const entry of entries) if (entry.kind !== "monitor") next.push({ transport, entry });
      }
      setItems(next);
      return next.map((i) => i.entry);
    } catch (error) {
      const message = errorText(error);
      setScanError(message);
      showToast(message, "error");
      return null;
    } finally {
      scanningRef.current = false;
      setScanning(false);
    }
  }, [transports, showToast]);

  // Each opening (and closing) starts from an empty list; while open, rescan until a keyboard turns up.
  useEffect(() => {
    setSelected(null);
    setOpeningId(null);
    setConnectError(null);
    setItems([]);
    if (!open) {
      void scan();
      return;
    }
    const openedAt = Date.now();
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const round = async () => {
      const list = await scan();
      if (stopped || (list && list.some(isFreeStudio))) return;
      timer = setTimeout(() => {
        if (!stopped && Date.now() - openedAt <= RESCAN_FOR_MS) void round();
      }, RESCAN_EVERY_MS);
    };
    void round();
    const onFocus = () => void scan();
    window.addEventListener("focus", onFocus);
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [open, scan]);

  // The repair flags follow the dialog and the size of the list; late answers are dropped.
  const flagQuestion = useRef(0);
  useEffect(() => {
    const question = ++flagQuestion.current;
    if (!open) {
      setDriverIssue(false);
      setRepairNeeded(false);
      return;
    }
    void Promise.all([askFlag("serial_driver_issue"), askFlag("serial_repair_needed")]).then(([driver, repair]) => {
      if (question !== flagQuestion.current || !openRef.current) return;
      setDriverIssue(driver);
      setRepairNeeded(repair);
    });
  }, [open, items.length, transports]);

  const choose = useCallback(
    async (item: Item) => {
      if (openingId !== null || !item.transport.pick_and_connect) return;
      setSelected(item.entry.id);
      setOpeningId(item.entry.id);
      setConnectError(null);
      try {
        const handle = await item.transport.pick_and_connect.connect(item.entry);
        onTransportCreated(handle);
      } catch (error) {
        setConnectError(errorText(error));
        setSelected(null);
      } finally {
        setOpeningId(null);
      }
    },
    [openingId, onTransportCreated],
  );

  const installDriver = async () => {
    setDriverNote(t("driverInstallRequested"));
    try {
      await bridge().invoke("install_usbser_driver");
    } catch {
      setDriverNote(null);
      showToast(t("driverInstallFailed"), "error");
    }
  };

  const repairGhosts = async () => {
    setRepairRunning(true);
    setRepairNote(t("comRepairRequested"));
    try {
      const log = await bridge().invoke<string>("serial_repair_ghosts");
      setRepairNote(typeof log === "string" ? log : String(log ?? ""));
      setRepairNeeded(await askFlag("serial_repair_needed"));
      void scan();
    } catch {
      setRepairNote(null);
      showToast(t("comRepairFailed"), "error");
    } finally {
      setRepairRunning(false);
    }
  };

  const stopMonitor = async () => {
    setMonitorStopping(true);
    await bridge()
      .invoke("monitor_stop")
      .catch(() => {});
    setMonitorStopping(false);
    void scan();
  };

  const rescan = () => {
    setSelected(null);
    setItems([]);
    void scan();
  };

  const onActive = useCallback((active: boolean) => setRescueActive(active), []);
  const empty = items.length === 0;
  const disabledKeys = items.filter((i) => openingId !== null || isBusy(i.entry) || i.entry.connected).map((i) => i.entry.id);

  return (
    <div className="dv-devices">
      <BootloaderRepair onActive={onActive} onBusyChange={onBootloaderBusyChange} />
      {rescueActive ? null : (
        <>
          <div className="dv-devices__head">
            <span className="dv-devices__label">{t("selectDevice")}</span>
            <Button className="dv-btn dv-btn--ghost dv-btn--sm" onPress={rescan} isDisabled={scanning}>
              <RotateCw size={14} aria-hidden="true" className={scanning ? "dv-spin" : undefined} />
              {scanning ? t("rescanning") : t("rescanPorts")}
            </Button>
          </div>

          {!scanning && empty && driverIssue ? (
            <div className="dv-callout dv-callout--warning">
              <p className="dv-callout__text">
                <ShieldAlert size={16} aria-hidden="true" />
                {t("serialEmpty")}
              </p>
              <Button className="dv-btn dv-btn--sm" onPress={() => void installDriver()}>
                {t("driverInstallButton")}
              </Button>
              {driverNote ? <p className="dv-callout__note">{driverNote}</p> : null}
            </div>
          ) : null}

          {repairNeeded && !scanning && empty ? (
            <div className="dv-callout dv-callout--warning">
              <p className="dv-callout__text">
                <Wrench size={16} aria-hidden="true" />
                {t("comRepairHint")}
              </p>
              <Button className="dv-btn dv-btn--primary dv-btn--sm" onPress={() => void repairGhosts()} isDisabled={repairRunning}>
                {repairRunning ? t("comRepairRunning") : t("comRepairButton")}
              </Button>
              {repairNote ? <p className="dv-callout__note dv-preline">{repairNote}</p> : null}
            </div>
          ) : null}

          {scanError ? (
            <p className="dv-error" role="alert">
              {scanError}
            </p>
          ) : null}
          {connectError ? (
            <p className="dv-error" role="alert">
              {connectError}
            </p>
          ) : null}

          <ListBox
            className="dv-devices__list"
            aria-label={t("device")}
            selectionMode="single"
            selectedKeys={selected ? [selected] : []}
            disabledKeys={disabledKeys}
            onSelectionChange={(keys) => {
              const id = keys === "all" ? null : ([...keys][0] as string | undefined);
              const item = items.find((i) => i.entry.id === id);
              if (item) void choose(item);
            }}
            renderEmptyState={() =>
              driverIssue && !scanning ? null : (
                <div className="dv-devices__empty">
                  {scanning ? <Loader2 size={16} className="dv-spin" aria-hidden="true" /> : <Usb size={16} aria-hidden="true" />}
                  <span>{scanning ? t("rescanning") : t("serialEmpty")}</span>
                </div>
              )
            }
          >
            {items.map(({ entry }) => (
              <ListBoxItem
                key={entry.id}
                id={entry.id}
                textValue={entry.label}
                aria-label={rowAccessibleName(entry)}
                className="dv-device"
              >
                <span className="dv-device__row" title={rowTooltip(entry)}>
                  {openingId === entry.id ? (
                    <Loader2 size={16} className="dv-spin dv-device__icon" aria-hidden="true" />
                  ) : entry.connected ? (
                    <PlugZap size={16} className="dv-device__icon dv-device__icon--on" aria-hidden="true" />
                  ) : (
                    <Usb size={16} className="dv-device__icon" aria-hidden="true" />
                  )}
                  <span className="dv-device__label">{entry.label}</span>
                  <span className="dv-device__suffix">
                    {openingId === entry.id ? t("connecting") : rowSuffix(entry, t("portConnected"))}
                  </span>
                  <span className="dv-device__id">{entry.id}</span>
                </span>
              </ListBoxItem>
            ))}
          </ListBox>

          {!scanning && items.some((i) => heldByMonitor(i.entry)) ? (
            <Button className="dv-btn dv-btn--primary" onPress={() => void stopMonitor()} isDisabled={monitorStopping}>
              {monitorStopping ? t("monitorStopping") : t("stopMonitorRetry")}
            </Button>
          ) : null}
        </>
      )}
    </div>
  );
}
