import { useCallback, useEffect } from "react";
import { Button, ListBox, ListBoxItem } from "react-aria-components";
import { Loader2, RotateCw, Usb, Wrench, ShieldAlert, PlugZap } from "lucide-react";
import { BootloaderRepair } from "../../setup";
import type { Translate } from "../../i18n";
import type { Transport } from "../keyboardLink";
import { heldByMonitor, isBusy, rowAccessibleName, rowSuffix, rowTooltip } from "./deviceEntries";
import { useConnectionStore, useDeviceList, useRepairs } from "./connectionStore";
import type { OnTransportCreated } from "./deviceScan";

export interface DeviceListProps {
  open: boolean;
  transports: readonly Transport[];
  onTransportCreated: OnTransportCreated;
  onBootloaderBusyChange: (busy: boolean) => void;
  t: Translate;
}

export function DeviceList({ open, transports, onTransportCreated, onBootloaderBusyChange, t }: DeviceListProps) {
  const { devices, repairs } = useConnectionStore();
  const { items, selected, openingId, connectError, scanError, scanning, rescueActive } = useDeviceList();
  const { driverIssue, driverNote, repairNeeded, repairRunning, repairNote, monitorStopping } = useRepairs();

  useEffect(() => devices.watchDialog(open, transports), [devices, open, transports]);
  // The repair flags follow the dialog and the size of the list.
  useEffect(() => repairs.askFlags(open), [repairs, open, items.length, transports]);

  const onActive = useCallback((active: boolean) => devices.setRescueActive(active), [devices]);
  const empty = items.length === 0;
  const disabledKeys = items.filter((i) => openingId !== null || isBusy(i.entry) || i.entry.connected).map((i) => i.entry.id);

  return (
    <div className="dv-devices">
      <BootloaderRepair onActive={onActive} onBusyChange={onBootloaderBusyChange} />
      {rescueActive ? null : (
        <>
          <div className="dv-devices__head">
            <span className="dv-devices__label">{t("selectDevice")}</span>
            <Button className="dv-btn dv-btn--ghost dv-btn--sm" onPress={devices.rescan} isDisabled={scanning}>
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
              <Button className="dv-btn dv-btn--sm" onPress={() => void repairs.installDriver()}>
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
              <Button className="dv-btn dv-btn--primary dv-btn--sm" onPress={() => void repairs.repairGhosts()} isDisabled={repairRunning}>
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
              if (item) void devices.choose(item, onTransportCreated);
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
            <Button className="dv-btn dv-btn--primary" onPress={() => void repairs.stopMonitor()} isDisabled={monitorStopping}>
              {monitorStopping ? t("monitorStopping") : t("stopMonitorRetry")}
            </Button>
          ) : null}
        </>
      )}
    </div>
  );
}
