// The observers' side of the sidebar: enable rows below the harness strip, and, once an observer is
// installed, a menu button on its logo with the observer's actions.
import { useEffect, useRef, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { ChevronDown } from "lucide-react";
import { Tooltip } from "../../app/ui/Tooltip";
import { useI18n } from "../../i18n";
import type { ObserverId, Observers } from "./useObservers";

export const MENU_GAP_PX = 6;
export const MENU_SHIFT_PX = 120;
export const MENU_EDGE_PX = 8;
export const MENU_RESERVE_PX = 176;

export interface MenuPlace {
  top: number;
  left: number;
}

/** Below the button, shifted left, kept between 8 px and the window's width minus 176 px. */
export function menuPlace(button: { bottom: number; left: number }, windowWidth: number): MenuPlace {
  return {
    top: button.bottom + MENU_GAP_PX,
    left: Math.max(MENU_EDGE_PX, Math.min(button.left - MENU_SHIFT_PX, windowWidth - MENU_RESERVE_PX)),
  };
}

const TITLE = { deepseek: "deepseekObserverTitle", trae: "traeObserverTitle" } as const;

/** The observers wanted by the current mode: its own, or in "auto" the one the monitor follows. */
export function wantedObserver(mode: string, liveHarness: string, observer: ObserverId): boolean {
  return mode === observer || (mode === "auto" && liveHarness === observer);
}

export function ObserverEnableRows({
  observers,
  mode,
  liveHarness,
}: {
  observers: Observers;
  mode: string;
  liveHarness: string;
}) {
  const { t } = useI18n();
  const rows: ReactNode[] = [];
  const { deepseek, trae } = observers;

  if (
    wantedObserver(mode, liveHarness, "deepseek") &&
    (deepseek.readError || (deepseek.status && !deepseek.status.installed))
  ) {
    const supported = deepseek.status?.supported === true;
    rows.push(
      <EnableRow
        key="deepseek"
        title={t("deepseekObserverTitle")}
        hint={deepseek.readError ?? t(supported ? "deepseekObserverHint" : "deepseekObserverWindowsOnly")}
        action={
          supported ? (
            <button
              type="button"
              className="dv-btn dv-btn--primary dv-btn--sm"
              disabled={deepseek.busy}
              onClick={() => void observers.deepseekInstall("install")}
            >
              {t(deepseek.busy ? "deepseekObserverWorking" : "deepseekObserverEnable")}
            </button>
          ) : (
            <span className="dv-observer-row__unavailable">{deepseek.readError ?? t("monitorUnavailable")}</span>
          )
        }
      />,
    );
  }
  if (wantedObserver(mode, liveHarness, "trae") && (trae.readError || (trae.status && !trae.status.installed))) {
    const supported = trae.status?.supported === true;
    rows.push(
      <EnableRow
        key="trae"
        title={t("traeObserverTitle")}
        hint={trae.readError ?? t("traeObserverHint")}
        action={
          supported ? (
            <button
              type="button"
              className="dv-btn dv-btn--primary dv-btn--sm"
              disabled={trae.busy}
              onClick={() => void observers.traeStartOrRemove(true)}
            >
              {t(trae.busy ? "traeObserverWorking" : "traeObserverEnable")}
            </button>
          ) : (
            <span className="dv-observer-row__unavailable">{trae.readError ?? t("monitorUnavailable")}</span>
          )
        }
      />,
    );
  }
  return rows.length ? <div className="dv-observer-rows">{rows}</div> : null;
}

function EnableRow({ title, hint, action }: { title: string; hint: string; action: ReactNode }) {
  return (
    <div className="dv-observer-row">
      <Tooltip label={hint}>
        <span className="dv-observer-row__title">{title}</span>
      </Tooltip>
      {action}
    </div>
  );
}

/** Whether an observer's logo carries a menu button, and whether that button shows the warning dot. */
export function menuButtonState(observers: Observers, observer: ObserverId): { shown: boolean; warn: boolean } {
  if (observer === "deepseek") {
    const s = observers.deepseek.status;
    return { shown: s?.installed === true, warn: s?.needsUpdate === true };
  }
  const s = observers.trae.status;
  return { shown: s?.installed === true, warn: s?.active !== true };
}

export interface ObserverMenuButtonProps {
  observer: ObserverId;
  open: boolean;
  warn: boolean;
  buttonRef: RefObject<HTMLButtonElement | null>;
  onToggle: () => void;
}

export function ObserverMenuButton({ observer, open, warn, buttonRef, onToggle }: ObserverMenuButtonProps) {
  const { t } = useI18n();
  return (
    <button
      ref={buttonRef}
      type="button"
      className="dv-observer-menu-button"
      aria-label={t(TITLE[observer])}
      aria-haspopup="menu"
      aria-expanded={open}
      onClick={onToggle}
    >
      <ChevronDown size={10} strokeWidth={3} aria-hidden="true" />
      {warn ? <span className="dv-observer-menu-button__warn" aria-hidden="true" /> : null}
    </button>
  );
}

interface MenuItem {
  key: string;
  label: string;
  run: () => void;
}

function deepseekItems(observers: Observers, t: ReturnType<typeof useI18n>["t"]): MenuItem[] {
  const s = observers.deepseek.status;
  if (!s) return [];
  const busy = observers.deepseek.busy;
  const items: MenuItem[] = [];
  if (s.needsUpdate)
    items.push({
      key: "update",
      label: t(busy ? "deepseekObserverWorking" : "deepseekObserverUpdate"),
      run: () => void observers.deepseekInstall("update"),
    });
  items.push(
    s.navigationShortcutInstalled
      ? {
          key: "shortcut",
          label: t("deepseekObserverShortcutRemove"),
          run: () => void observers.deepseekShortcut(false),
        }
      : {
          key: "shortcut",
          label: t("deepseekObserverShortcutCreate"),
          run: () => void observers.deepseekShortcut(true),
        },
    { key: "launch", label: t("deepseekObserverLaunch"), run: () => void observers.deepseekLaunch() },
    {
      key: "remove",
      label: t(busy ? "deepseekObserverWorking" : "deepseekObserverRemove"),
      run: () => void observers.deepseekInstall("remove"),
    },
  );
  return items;
}

function traeItems(observers: Observers, t: ReturnType<typeof useI18n>["t"]): MenuItem[] {
  const s = observers.trae.status;
  if (!s) return [];
  const items: MenuItem[] = [];
  if (s.supported && !s.active)
    items.push({ key: "restart", label: t("traeObserverRestart"), run: () => void observers.traeStartOrRemove(true) });
  if (s.supported)
    items.push(
      s.shortcutInstalled
        ? { key: "shortcut", label: t("traeObserverShortcutRemove"), run: () => void observers.traeShortcut(false) }
        : { key: "shortcut", label: t("traeObserverShortcutCreate"), run: () => void observers.traeShortcut(true) },
    );
  items.push({ key: "remove", label: t("traeObserverRemove"), run: () => void observers.traeStartOrRemove(false) });
  return items;
}

export interface ObserverMenuProps {
  observer: ObserverId;
  observers: Observers;
  place: MenuPlace;
  buttonRef: RefObject<HTMLButtonElement | null>;
  onClose: () => void;
}

/** The menu over the whole page. It closes on a press outside it and its button, Escape and a resize. */
export function ObserverMenu({ observer, observers, place, buttonRef, onClose }: ObserverMenuProps) {
  const { t } = useI18n();
  const menu = useRef<HTMLDivElement>(null);
  const items = observer === "deepseek" ? deepseekItems(observers, t) : traeItems(observers, t);
  const busy = observers[observer].busy;
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node;
      if (menu.current?.contains(target) || buttonRef.current?.contains(target)) return;
      closeRef.current();
    };
    const onResize = () => closeRef.current();
    document.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("resize", onResize);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("resize", onResize);
    };
  }, [buttonRef]);

  useEffect(() => {
    menu.current?.querySelector<HTMLButtonElement>("[role=menuitem]:not(:disabled)")?.focus();
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      closeRef.current();
      buttonRef.current?.focus();
      return;
    }
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const list = [...(menu.current?.querySelectorAll<HTMLButtonElement>("[role=menuitem]:not(:disabled)") ?? [])];
    if (!list.length) return;
    const at = list.indexOf(document.activeElement as HTMLButtonElement);
    const next = event.key === "ArrowDown" ? (at + 1) % list.length : (at - 1 + list.length) % list.length;
    list[next].focus();
  };

  return createPortal(
    <div
      ref={menu}
      role="menu"
      aria-label={t(TITLE[observer])}
      className="dv-observer-menu"
      style={{ top: place.top, left: place.left }}
      onKeyDown={onKeyDown}
    >
      {items.map((item) => (
        <button
          key={item.key}
          type="button"
          role="menuitem"
          className="dv-observer-menu__item"
          disabled={busy}
          onClick={item.run}
        >
          {item.label}
        </button>
      ))}
    </div>,
    document.body,
  );
}
