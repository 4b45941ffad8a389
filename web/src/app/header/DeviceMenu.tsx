import { Button, Menu, MenuItem, MenuTrigger, Popover, Separator, type Key } from "react-aria-components";
import { BatteryFull, BatteryWarning, ChevronDown, Cpu, Keyboard, RotateCcw, Unplug } from "lucide-react";
import { useI18n } from "../../i18n";
import type { Battery } from "../keyboardLink";
import { batteryText } from "./integrity";

export interface DeviceMenuProps {
  label: string;
  firmwareVersion: string | null;
  battery: Battery | null;
  onDisconnect: () => void;
  onRestore: () => void;
}

export function DeviceMenu({ label, firmwareVersion, battery, onDisconnect, onRestore }: DeviceMenuProps) {
  const { t } = useI18n();
  const onAction = (key: Key) => {
    if (key === "disconnect") onDisconnect();
    else if (key === "restore") onRestore();
  };
  return (
    <MenuTrigger>
      <Button className="dv-raised-button dv-device-trigger">
        <Keyboard size={16} aria-hidden="true" />
        <span className="dv-device-trigger__label">{label}</span>
        <span className="dv-device-trigger__dot" aria-hidden="true" />
        <ChevronDown size={15} aria-hidden="true" />
      </Button>
      <Popover className="dv-popover" placement="bottom" offset={6}>
        <Menu className="dv-menu" onAction={onAction} disabledKeys={["version", "battery"]}>
          <MenuItem
            id="version"
            className="dv-menu__item dv-menu__item--info"
            textValue={firmwareVersion ?? t("unknown")}
          >
            <span className="dv-menu__icon">
              <Cpu size={15} />
            </span>
            <span className="dv-menu__text">{firmwareVersion || t("unknown")}</span>
          </MenuItem>
          {battery ? (
            <MenuItem id="battery" className="dv-menu__item dv-menu__item--info" textValue={batteryText(battery, t)}>
              <span className="dv-menu__icon">
                {battery.valid ? <BatteryFull size={15} /> : <BatteryWarning size={15} />}
              </span>
              <span className="dv-menu__text">{batteryText(battery, t)}</span>
            </MenuItem>
          ) : null}
          <Separator className="dv-menu__separator" />
          <MenuItem id="disconnect" className="dv-menu__item" textValue={t("disconnect")}>
            <span className="dv-menu__icon">
              <Unplug size={15} />
            </span>
            <span className="dv-menu__text">{t("disconnect")}</span>
          </MenuItem>
          <MenuItem id="restore" className="dv-menu__item dv-menu__item--danger" textValue={t("restoreStockSettings")}>
            <span className="dv-menu__icon">
              <RotateCcw size={15} />
            </span>
            <span className="dv-menu__text">{t("restoreStockSettings")}</span>
          </MenuItem>
        </Menu>
      </Popover>
    </MenuTrigger>
  );
}
