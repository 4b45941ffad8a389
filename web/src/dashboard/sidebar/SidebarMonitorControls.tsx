// The sidebar block from which the user drives the monitor: the status, "auto", the floating
// capsule, and a strip with one logo button per monitorable harness.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { AppWindow, Layers } from "lucide-react";
import { IconButton } from "../../app/ui/IconButton";
import { Tooltip } from "../../app/ui/Tooltip";
import { useI18n } from "../../i18n";
import { useMonitorControls } from "../controls/monitorControls";
import { MONITOR_HARNESS_LIST, harnessLabel, type HarnessEntry } from "../harness";
import {
  ObserverEnableRows,
  ObserverMenu,
  ObserverMenuButton,
  menuButtonState,
  menuPlace,
  type MenuPlace,
} from "../observers/ObserverControls";
import { useObservers, type ObserverId } from "../observers/useObservers";
import { HARNESS_LOGOS, logoScale } from "./harnessLogos";
import { statusLine } from "./statusLine";
import { useDragScroll } from "./useDragScroll";

export const PINNED_HINT_MS = 60_000;

/** Shown for a minute each time the monitor turns on; a switch that stays on does not show it again. */
function usePinnedHint(state: string, busyAction: string | null): boolean {
  const [shown, setShown] = useState(false);
  const inPeriod = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => {
    if (state === "on" && !inPeriod.current) {
      inPeriod.current = true;
      setShown(true);
      timer.current = setTimeout(() => setShown(false), PINNED_HINT_MS);
    } else if (state === "off" || (state === "busy" && busyAction === "stop")) {
      inPeriod.current = false;
      clearTimeout(timer.current);
      setShown(false);
    }
  }, [state, busyAction]);
  useEffect(() => () => clearTimeout(timer.current), []);
  return shown;
}

const OBSERVER_OF: Readonly<Record<string, ObserverId>> = { deepseek: "deepseek", trae: "trae" };

export function SidebarMonitorControls() {
  const { t } = useI18n();
  const c = useMonitorControls();
  const pinnedHint = usePinnedHint(c.monitorState, c.monitorBusyAction);
  const drag = useDragScroll();
  const [menus, setMenus] = useState<Partial<Record<ObserverId, MenuPlace>>>({});
  const closeMenu = useCallback((observer: ObserverId) => setMenus((m) => ({ ...m, [observer]: undefined })), []);
  const observers = useObservers(c.monitorSupported, closeMenu);
  const menuButtons: Record<ObserverId, RefObject<HTMLButtonElement | null>> = {
    deepseek: useRef<HTMLButtonElement>(null),
    trae: useRef<HTMLButtonElement>(null),
  };

  if (!c.monitorSupported && !c.floatingSupported) return null;

  const on = c.monitorState === "on";
  const busy = c.monitorState === "busy";
  const following = on && c.monitorMode === "auto";

  const toggleMenu = (observer: ObserverId) => {
    if (drag.swallowing()) return;
    const button = menuButtons[observer].current;
    if (!button) return;
    setMenus((m) => ({
      ...m,
      [observer]: m[observer] ? undefined : menuPlace(button.getBoundingClientRect(), window.innerWidth),
    }));
  };

  const harnessButton = (h: HarnessEntry) => {
    const pressed = on && c.monitorMode === h.id;
    const dot = following && c.liveHarness === h.id;
    const observer = OBSERVER_OF[h.id];
    const menuButton = observer ? menuButtonState(observers, observer) : undefined;
    const scale = logoScale(h.id);
    return (
      <Tooltip
        key={h.id}
        label={`${h.label} · ${t(pressed || dot ? "monitorOn" : "monitorOff")}`}
        className="dv-harness-strip__item"
      >
        <button
          type="button"
          className="dv-harness-button"
          aria-label={h.label}
          aria-pressed={pressed}
          disabled={busy}
          onClick={() => {
            if (!drag.swallowing()) void c.selectHarness(h.id as Parameters<typeof c.selectHarness>[0]);
          }}
        >
          <img
            src={HARNESS_LOGOS[h.id]}
            alt=""
            draggable={false}
            style={scale === 1 ? undefined : { transform: `scale(${scale})` }}
          />
          {dot ? <span className="dv-harness-button__dot" aria-hidden="true" /> : null}
        </button>
        {observer && menuButton?.shown ? (
          <ObserverMenuButton
            observer={observer}
            open={menus[observer] !== undefined}
            warn={menuButton.warn}
            buttonRef={menuButtons[observer]}
            onToggle={() => toggleMenu(observer)}
          />
        ) : null}
      </Tooltip>
    );
  };

  return (
    <div className="dv-monitor-controls">
      <div className="dv-monitor-controls__head">
        {c.monitorSupported ? (
          <div className="dv-monitor-controls__title">
            <h3>{t("monitorToggle")}</h3>
            {pinnedHint ? (
              <Tooltip label={t("monitorPinnedHint")} className="dv-tooltip-anchor--fill">
                <span className="dv-monitor-controls__pinned">{t("monitorPinnedHint")}</span>
              </Tooltip>
            ) : null}
          </div>
        ) : null}
        <div className="dv-monitor-controls__buttons">
          {c.monitorSupported ? (
            <Tooltip
              label={
                following
                  ? `${t("monitorFollowing")} · ${harnessLabel(c.liveHarness) || t("harnessNone")}`
                  : t("monitorSwitchAutoHint")
              }
            >
              <IconButton
                label={t("monitorModeAuto")}
                title={null}
                aria-pressed={following}
                disabled={busy}
                onClick={() => void c.selectHarness("auto")}
              >
                <Layers size={16} aria-hidden="true" />
              </IconButton>
            </Tooltip>
          ) : null}
          {c.floatingSupported ? (
            <Tooltip label={`${t("floatingWindow")} · ${t(c.floatingOpen ? "monitorOn" : "monitorOff")}`}>
              <IconButton
                label={t("floatingWindow")}
                title={null}
                aria-pressed={c.floatingOpen}
                disabled={c.floatingBusy || !c.floatingReady}
                onClick={() => void c.toggleFloating(!c.floatingOpen)}
              >
                <AppWindow size={16} aria-hidden="true" />
              </IconButton>
            </Tooltip>
          ) : null}
        </div>
      </div>
      {c.monitorSupported ? (
        <>
          <p className={`dv-monitor-controls__status${on ? " dv-monitor-controls__status--on" : ""}`} role="status">
            {statusLine(c, t)}
          </p>
          <div
            role="group"
            aria-label={t("monitorToggle")}
            className={`dv-harness-strip${drag.dragging ? " dv-harness-strip--dragging" : ""}`}
            {...drag.handlers}
          >
            {MONITOR_HARNESS_LIST.map(harnessButton)}
          </div>
          <ObserverEnableRows observers={observers} mode={c.monitorMode} liveHarness={c.liveHarness} />
        </>
      ) : null}
      {(Object.keys(menus) as ObserverId[]).map((observer) => {
        const place = menus[observer];
        if (!place || !menuButtonState(observers, observer).shown) return null;
        return (
          <ObserverMenu
            key={observer}
            observer={observer}
            observers={observers}
            place={place}
            buttonRef={menuButtons[observer]}
            onClose={() => closeMenu(observer)}
          />
        );
      })}
    </div>
  );
}
