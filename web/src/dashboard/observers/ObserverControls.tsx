// The observers' side of the sidebar: enable rows below the harness strip, and, once an observer is
// installed, a menu button on its logo with the observer's actions.
import { useEffect, useRef, type ComponentProps, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { ChevronDown } from "lucide-react";
import { Menu, MenuItem } from "react-aria-components";
import { Tooltip } from "../../app/ui/Tooltip";
import { useLatest } from "../../app/ui/useLatest";
import { useI18n, type TextKey } from "../../i18n";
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

/** Each observer's enable row: its texts, and the action that enables it. */
const ENABLE_ROWS = {
  deepseek: {
    hint: "deepseekObserverHint",
    unsupportedHint: "deepseekObserverWindowsOnly",
    working: "deepseekObserverWorking",
    enable: "deepseekObserverEnable",
    run: (observers: Observers) => observers.deepseekInstall("install"),
  },
  trae: {
    hint: "traeObserverHint",
    unsupportedHint: "traeObserverHint",
    working: "traeObserverWorking",
    enable: "traeObserverEnable",
    run: (observers: Observers) => observers.traeStartOrRemove(true),
  },
} as const satisfies Record<
  ObserverId,
  Record<"hint" | "unsupportedHint" | "working" | "enable", TextKey> & { run: (o: Observers) => Promise<void> }
>;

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
  const rows = (["deepseek", "trae"] as const).flatMap((observer) => {
    const { status, readError, busy } = observers[observer];
    if (!wantedObserver(mode, liveHarness, observer) || !(readError || (status && !status.installed))) return [];
    const texts = ENABLE_ROWS[observer];
    const supported = status?.supported === true;
    return [
      <EnableRow
        key={observer}
        title={t(TITLE[observer])}
        hint={readError ?? t(supported ? texts.hint : texts.unsupportedHint)}
        action={
          supported ? (
            <button
              type="button"
              className="dv-btn dv-btn--primary dv-btn--sm"
              disabled={busy}
              onClick={() => void texts.run(observers)}
            >
              {t(busy ? texts.working : texts.enable)}
            </button>
          ) : (
            <span className="dv-observer-row__unavailable">{readError ?? t("monitorUnavailable")}</span>
          )
        }
      />,
    ];
  });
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

interface ObserverAction {
  id: string;
  label: string;
  run: () => void;
}

function deepseekItems(observers: Observers, t: ReturnType<typeof useI18n>["t"]): ObserverAction[] {
  const s = observers.deepseek.status;
  if (!s) return [];
  const busy = observers.deepseek.busy;
  const items: ObserverAction[] = [];
  if (s.needsUpdate)
    items.push({
      id: "update",
      label: t(busy ? "deepseekObserverWorking" : "deepseekObserverUpdate"),
      run: () => void observers.deepseekInstall("update"),
    });
  items.push(
    s.navigationShortcutInstalled
      ? {
          id: "shortcut",
          label: t("deepseekObserverShortcutRemove"),
          run: () => void observers.deepseekShortcut(false),
        }
      : {
          id: "shortcut",
          label: t("deepseekObserverShortcutCreate"),
          run: () => void observers.deepseekShortcut(true),
        },
    { id: "launch", label: t("deepseekObserverLaunch"), run: () => void observers.deepseekLaunch() },
    {
      id: "remove",
      label: t(busy ? "deepseekObserverWorking" : "deepseekObserverRemove"),
      run: () => void observers.deepseekInstall("remove"),
    },
  );
  return items;
}

function traeItems(observers: Observers, t: ReturnType<typeof useI18n>["t"]): ObserverAction[] {
  const s = observers.trae.status;
  if (!s) return [];
  const items: ObserverAction[] = [];
  if (s.supported && !s.active)
    items.push({ id: "restart", label: t("traeObserverRestart"), run: () => void observers.traeStartOrRemove(true) });
  if (s.supported)
    items.push(
      s.shortcutInstalled
        ? { id: "shortcut", label: t("traeObserverShortcutRemove"), run: () => void observers.traeShortcut(false) }
        : { id: "shortcut", label: t("traeObserverShortcutCreate"), run: () => void observers.traeShortcut(true) },
    );
  items.push({ id: "remove", label: t("traeObserverRemove"), run: () => void observers.traeStartOrRemove(false) });
  return items;
}

export interface ObserverMenuProps {
  observer: ObserverId;
  observers: Observers;
  place: MenuPlace;
  buttonRef: RefObject<HTMLButtonElement | null>;
  onClose: () => void;
}

/**
 * The menu over the whole page, at `place`. It closes on a press outside it and its button, Escape and
 * a resize; the library's menu gives it focus, arrow keys and type-ahead.
 */
export function ObserverMenu({ observer, observers, place, buttonRef, onClose }: ObserverMenuProps) {
  const { t } = useI18n();
  const menu = useRef<HTMLDivElement>(null);
  const items = observer === "deepseek" ? deepseekItems(observers, t) : traeItems(observers, t);
  const busy = observers[observer].busy;
  const close = useLatest(onClose);

  useEffect(() => {
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node;
      if (menu.current?.contains(target) || buttonRef.current?.contains(target)) return;
      close.current();
    };
    const onResize = () => close.current();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      close.current();
      buttonRef.current?.focus();
    };
    const element = menu.current;
    document.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("resize", onResize);
    element?.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("resize", onResize);
      element?.removeEventListener("keydown", onKeyDown);
    };
  }, [buttonRef, close]);

  // The first free item takes the focus once the menu has drawn its items (a frame after it opened).
  useEffect(() => {
    const frame = requestAnimationFrame(() =>
      menu.current?.querySelector<HTMLElement>("[role=menuitem]:not([disabled])")?.focus(),
    );
    return () => cancelAnimationFrame(frame);
  }, []);

  return createPortal(
    <Menu
      ref={menu}
      aria-label={t(TITLE[observer])}
      className="dv-observer-menu"
      style={{ top: place.top, left: place.left }}
      items={items}
      disabledKeys={busy ? items.map((item) => item.id) : []}
      onAction={(key) => items.find((item) => item.id === key)?.run()}
    >
      {(item) => (
        <MenuItem
          className="dv-observer-menu__item"
          textValue={item.label}
          // A busy observer's items carry `disabled` as they did as buttons, beside the library's mark.
          render={(props, { isDisabled }) => (
            <div {...(props as ComponentProps<"div">)} {...{ disabled: isDisabled }} />
          )}
        >
          {item.label}
        </MenuItem>
      )}
    </Menu>,
    document.body,
  );
}
