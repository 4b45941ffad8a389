import { useCallback, useEffect, useMemo } from "react";
import { Button, ListBox, ListBoxItem, ToggleButton, ToggleButtonGroup } from "react-aria-components";
import { Bluetooth, Loader2, RotateCw, Usb, Wrench, ShieldAlert, PlugZap } from "lucide-react";
import { BootloaderRepair } from "../../setup/BootloaderRepair";
import type { Translate } from "../../i18n";
import type { LinkChannel } from "../../rpc/transport";
import type { DeviceEntry, Transport } from "../keyboardLink";
import { heldByMonitor, isBusy, isFreeStudio, rowAccessibleName, rowSuffix, rowTooltip } from "./deviceEntries";
import { useConnectionStore, useDeviceList, useRepairs } from "./connectionStore";
import { noteText } from "./repairs";
import type { OnTransportCreated } from "./deviceScan";
import { Tooltip } from "../ui/Tooltip";

export interface DeviceListProps {
  open: boolean;
  transports: readonly Transport[];
  onTransportCreated: OnTransportCreated;
  onBootloaderBusyChange: (busy: boolean) => void;
  t: Translate;
}

const channelOf = (transport: Transport): LinkChannel => transport.channel ?? "serial";

/** What ends the automatic rescans of a channel: a keyboard to pick. */
const FOUND: Record<LinkChannel, (list: DeviceEntry[]) => boolean> = {
  serial: (list) => list.some(isFreeStudio),
  bluetooth: (list) => list.some((e) => !e.connected),
};

export function DeviceList({ open, transports, onTransportCreated, onBootloaderBusyChange, t }: DeviceListProps) {
  const { devices, repairs } = useConnectionStore();
  const {
    items,
    selected,
    openingId,
    connectError,
    scanError,
    scanning,
    rescueActive,
    channel: chosen,
  } = useDeviceList();
  const { driverIssue, driverNote, repairNeeded, repairRunning, repairNote, monitorStopping } = useRepairs();

  // The channels the transports offer, in their order; the list shows one at a time.
  const listed = useMemo(() => transports.filter((tr) => tr.pick_and_connect), [transports]);
  const channels = useMemo(() => [...new Set(listed.map(channelOf))], [listed]);
  const channel = channels.includes(chosen) ? chosen : (channels[0] ?? "serial");
  const shown = useMemo(() => listed.filter((tr) => channelOf(tr) === channel), [listed, channel]);
  const serial = channel === "serial";

  useEffect(() => devices.watchDialog(open, shown, FOUND[channel]), [devices, open, shown, channel]);
  // The repair flags follow the dialog and the size of the serial list.
  useEffect(() => repairs.askFlags(open && serial), [repairs, open, serial, items.length, transports]);

  const onActive = useCallback((active: boolean) => devices.setRescueActive(active), [devices]);
  const empty = items.length === 0;
  const texts = repairs.texts;
  // Where a repair is offered: with an empty list, or beside listed ports where it serves them too.
  const repairsShown = serial && !scanning && (empty || texts.viaHelper);
  const disabledKeys = items
    .filter((i) => openingId !== null || isBusy(i.entry) || i.entry.connected)
    .map((i) => i.entry.id);
  // A Bluetooth id is the system's id text: the row names the channel instead.
  const where = (entry: DeviceEntry) => (serial ? entry.id : t("channelBluetooth"));
  const ChannelIcon = serial ? Usb : Bluetooth;

  return (
    <div className="dv-devices">
      <BootloaderRepair onActive={onActive} onBusyChange={onBootloaderBusyChange} />
      {rescueActive ? null : (
        <>
          {channels.length > 1 ? (
            <ToggleButtonGroup
              className="dv-channels"
              aria-label={t("selectConnectionType")}
              selectionMode="single"
              disallowEmptySelection
              selectedKeys={[channel]}
              onSelectionChange={(keys) => {
                const next = [...keys][0] as LinkChannel | undefined;
                if (next && next !== channel) devices.setChannel(next);
              }}
            >
              {channels.map((c) => (
                <ToggleButton key={c} id={c} className="dv-channels__option" isDisabled={openingId !== null}>
                  {c === "serial" ? <Usb size={15} aria-hidden="true" /> : <Bluetooth size={15} aria-hidden="true" />}
                  {c === "serial" ? t("channelUsb") : t("channelBluetooth")}
                </ToggleButton>
              ))}
            </ToggleButtonGroup>
          ) : null}

          <div className="dv-devices__head">
            <span className="dv-devices__label">{t("selectDevice")}</span>
            <Button className="dv-btn dv-btn--ghost dv-btn--sm" onPress={devices.rescan} isDisabled={scanning}>
              <RotateCw size={14} aria-hidden="true" className={scanning ? "dv-spin" : undefined} />
              {scanning ? t("rescanning") : serial ? t("rescanPorts") : t("bleRescan")}
            </Button>
          </div>

          {repairsShown && driverIssue ? (
            <div className="dv-callout dv-callout--warning">
              <p className="dv-callout__text">
                <ShieldAlert size={16} aria-hidden="true" />
                {t("serialEmpty")}
              </p>
              <Button className="dv-btn dv-btn--sm" onPress={() => void repairs.installDriver()}>
                {t("driverInstallButton")}
              </Button>
              {driverNote ? <p className="dv-callout__note">{noteText(driverNote, t)}</p> : null}
            </div>
          ) : null}

          {repairsShown && repairNeeded ? (
            <div className="dv-callout dv-callout--warning">
              <p className="dv-callout__text">
                <Wrench size={16} aria-hidden="true" />
                {t(texts.repairHint)}
              </p>
              <Button
                className="dv-btn dv-btn--primary dv-btn--sm"
                onPress={() => void repairs.repairGhosts()}
                isDisabled={repairRunning}
              >
                {repairRunning ? t("comRepairRunning") : t(texts.repairButton)}
              </Button>
              {repairNote ? <p className="dv-callout__note dv-preline">{noteText(repairNote, t)}</p> : null}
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
              serial && driverIssue && !scanning ? null : (
                <div className="dv-devices__empty">
                  {scanning ? (
                    <Loader2 size={16} className="dv-spin" aria-hidden="true" />
                  ) : (
                    <ChannelIcon size={16} aria-hidden="true" />
                  )}
                  <span>{scanning ? t("rescanning") : serial ? t("serialEmpty") : t("bleEmpty")}</span>
                </div>
              )
            }
          >
            {items.map(({ entry }) => (
              <ListBoxItem
                key={entry.id}
                id={entry.id}
                textValue={entry.label}
                aria-label={rowAccessibleName(entry, where(entry))}
                className="dv-device"
              >
                <Tooltip label={rowTooltip(entry, where(entry))} className="dv-tooltip-anchor--fill">
                  <span className="dv-device__row">
                    {openingId === entry.id ? (
                      <Loader2 size={16} className="dv-spin dv-device__icon" aria-hidden="true" />
                    ) : entry.connected ? (
                      <PlugZap size={16} className="dv-device__icon dv-device__icon--on" aria-hidden="true" />
                    ) : (
                      <ChannelIcon size={16} className="dv-device__icon" aria-hidden="true" />
                    )}
                    <span className="dv-device__label">{entry.label}</span>
                    <span className="dv-device__suffix">
                      {openingId === entry.id ? t("connecting") : rowSuffix(entry, t("portConnected"))}
                    </span>
                    <span className="dv-device__id">{where(entry)}</span>
                  </span>
                </Tooltip>
              </ListBoxItem>
            ))}
          </ListBox>

          {!serial && !scanning && empty ? <p className="dv-text-dim dv-small">{t("bleEmptyHint")}</p> : null}

          {serial && !scanning && items.some((i) => heldByMonitor(i.entry)) ? (
            <Button
              className="dv-btn dv-btn--primary"
              onPress={() => void repairs.stopMonitor()}
              isDisabled={monitorStopping}
            >
              {monitorStopping ? t("monitorStopping") : t("stopMonitorRetry")}
            </Button>
          ) : null}
        </>
      )}
    </div>
  );
}
