// The capsule: four task slots of the agent the monitor follows. It polls "/live", drives the
// placement engine from the pointer and the keyboard, decides when the task card opens and hands
// the card's content over to the native side, which shows it in the card window.
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useNativeEvent } from "../../bridge/useNativeEvent";
import {
  floatingGetConfig,
  floatingToggle,
  floatingTransparencySupported,
  type FloatingConfig,
  type FloatingDetailAction,
} from "../../bridge/commands/floating";
import { mainWindowShow } from "../../bridge/commands/mainWindow";
import { activateSlot } from "../../bridge/commands/monitor";
import { DEFAULT_FLOATING_CONFIG, isFloatingSupported } from "../../dashboard/controls/monitorControls";
import { useLivePoll } from "../../dashboard/livePoll";
import { fetchLive, type LiveSnapshot } from "../../dashboard/monitorHttp";
import { TASK_STATE_KEYS, TaskStateIcon } from "../../dashboard/tokens/TaskStateIcon";
import { fill, useI18n } from "../../i18n";
import { FloatingDetailCard } from "../card/FloatingDetailCard";
import { rectStyle, type FloatingDetailView } from "../detailView";
import { CAPSULE_SCALE, clamp, type Point } from "../placement/geometry";
import { useFloatingPlacement } from "../placement/useFloatingPlacement";
import { buildDetailModel, slotStates } from "./capsuleModel";
import { UpdateChain, type HandOver } from "./updateChain";
import "../floating.css";
import { NativeError } from "../../bridge/nativeError";

const DRAG_THRESHOLD = 6;
const HOVER_OPEN_MS = 180;
const LEAVE_CLOSE_MS = 160;
const FADE_OUT_MS = 120;
const LIVE_PAUSE_MS = 2000;
const LIVE_LIMIT_MS = 2500;
const SETTINGS_MS = 3000;

interface Press {
  pointerId: number;
  start: Point;
  grip: Point;
  moved: boolean;
  slot: number | null;
  harness: string | undefined;
  taskId: string | undefined;
}

const reducedMotionQuery = () =>
  typeof window !== "undefined" && window.matchMedia ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;

export function FloatingWindow() {
  const { t } = useI18n();
  const inShell = isFloatingSupported();
  const [snapshot, setSnapshot] = useState<LiveSnapshot | null>(null);
  const [monitorError, setMonitorError] = useState(false);
  const [error, setError] = useState("");
  const [config, setConfig] = useState<FloatingConfig>(DEFAULT_FLOATING_CONFIG);
  const [selected, setSelected] = useState<number | null>(null);
  const [cardVisible, setCardVisible] = useState(false);
  const [focusRequested, setFocusRequested] = useState(false);
  const [dragging, setDragging] = useState(false);
  /** No compositor: both windows draw opaque (the card learns it with each hand-over). */
  const [opaque, setOpaque] = useState(false);
  const [reducedMotion, setReducedMotion] = useState(() => reducedMotionQuery()?.matches ?? false);

  const fail = useCallback((e: unknown) => setError(NativeError.from(e).message), []);
  const { layout, expand, startDrag, move, finish, dock } = useFloatingPlacement(fail);

  const mounted = useRef(true);
  const press = useRef<Press | null>(null);
  const timers = useRef<{ open?: number; close?: number; collapse?: number }>({});
  const frame = useRef(0);
  const openSeq = useRef(0);
  const cardFocused = useRef(false);
  const keyboardOpened = useRef(false);
  const configRef = useRef(config);
  configRef.current = config;
  const reducedRef = useRef(reducedMotion);
  reducedRef.current = reducedMotion;
  const chain = useMemo(() => new UpdateChain(fail), [fail]);
  const capsuleRef = useRef<HTMLDivElement>(null);

  const states = slotStates(snapshot, monitorError);

  useEffect(() => {
    mounted.current = true;
    const query = reducedMotionQuery();
    const follow = () => setReducedMotion(query?.matches ?? false);
    query?.addEventListener?.("change", follow);
    return () => {
      mounted.current = false;
      query?.removeEventListener?.("change", follow);
    };
  }, []);

  // Live state: read, then 2 s after each read ends read again; a read over 2.5 s counts as failed.
  useLivePoll({
    read: fetchLive,
    pauseMs: LIVE_PAUSE_MS,
    limitMs: LIVE_LIMIT_MS,
    onRead: (next) => {
      if (next) setSnapshot(next);
      setMonitorError(next === null);
    },
  });

  // Settings every 3 s, the transparency once.
  useEffect(() => {
    if (!inShell) return;
    let active = true;
    const readConfig = () =>
      floatingGetConfig().then(
        (stored) => active && setConfig({ ...DEFAULT_FLOATING_CONFIG, ...stored }),
        (e) => active && fail(e),
      );
    readConfig();
    const timer = window.setInterval(readConfig, SETTINGS_MS);
    floatingTransparencySupported().then(
      (supported) => {
        if (!active || supported) return;
        document.body.classList.add("dv-floating-opaque");
        setOpaque(true);
      },
      (e) => active && fail(e),
    );
    return () => {
      active = false;
      window.clearInterval(timer);
      document.body.classList.remove("dv-floating-opaque");
      setOpaque(false);
    };
  }, [inShell, fail]);

  const cancelTimers = useCallback(() => {
    const t0 = timers.current;
    window.clearTimeout(t0.open);
    window.clearTimeout(t0.close);
    window.clearTimeout(t0.collapse);
    timers.current = {};
    cancelAnimationFrame(frame.current);
  }, []);

  const openCard = useCallback(
    (slot: number, now = false) => {
      if (configRef.current.clickThrough || press.current) return;
      cancelTimers();
      const seq = ++openSeq.current;
      const go = () => {
        setSelected(slot);
        expand(true).then(
          () => {
            if (!mounted.current || openSeq.current !== seq || press.current) return;
            frame.current = requestAnimationFrame(() => {
              if (openSeq.current === seq) setCardVisible(true);
            });
          },
          () => {},
        );
      };
      if (now) go();
      else timers.current.open = window.setTimeout(go, HOVER_OPEN_MS);
    },
    [cancelTimers, expand],
  );

  const closeCard = useCallback(
    (now = false) => {
      cancelTimers();
      ++openSeq.current;
      cardFocused.current = false;
      keyboardOpened.current = false;
      setFocusRequested(false);
      setCardVisible(false);
      const collapse = () => {
        setSelected(null);
        expand(false).catch(() => {});
      };
      if (now || reducedRef.current) collapse();
      else timers.current.collapse = window.setTimeout(collapse, FADE_OUT_MS);
    },
    [cancelTimers, expand],
  );

  const leaveSoon = useCallback(() => {
    if (cardFocused.current || keyboardOpened.current) return;
    window.clearTimeout(timers.current.open);
    window.clearTimeout(timers.current.close);
    timers.current.close = window.setTimeout(() => closeCard(false), LEAVE_CLOSE_MS);
  }, [closeCard]);

  // A new harness or a change of click-through closes the card at once (and once at mount).
  useEffect(() => closeCard(true), [snapshot?.harness, config.clickThrough, closeCard]);
  useEffect(() => cancelTimers, [cancelTimers]);

  const activate = useCallback(
    (slot: number) => {
      if (!inShell || monitorError || states[slot] === 4) return;
      setError("");
      activateSlot(slot).catch(fail);
    },
    [inShell, monitorError, states, fail],
  );

  const onCardAction = useCallback(
    (action: string) => {
      switch (action) {
        case "enter":
          cancelTimers();
          setCardVisible(true);
          return;
        case "focus":
          cardFocused.current = true;
          keyboardOpened.current = false;
          setFocusRequested(false);
          cancelTimers();
          setCardVisible(true);
          return;
        case "leave":
          return leaveSoon();
        case "blur":
          cardFocused.current = false;
          return leaveSoon();
        case "dismiss":
          return closeCard(false);
        case "open-client":
          mainWindowShow().catch(fail);
          return;
        case "close":
          floatingToggle(false, configRef.current).catch(fail);
          return;
        default:
          dock(action).catch(() => {});
      }
    },
    [cancelTimers, leaveSoon, closeCard, fail, dock],
  );

  // The card's actions, relayed by the native side.
  useNativeEvent<string>(inShell, "floating-detail-action", onCardAction, { onError: fail });

  // The card's content for the selected slot, while the layout has a card.
  const view: FloatingDetailView | null =
    selected !== null && layout.detail && layout.detailFrame
      ? {
          rect: layout.detail,
          visible: cardVisible,
          focusRequested,
          opaque,
          model: buildDetailModel({
            slot: selected,
            snapshot,
            monitorError,
            states,
            showTokens: config.showTokens,
            pageError: error,
            noMonitorText: t("floatNoMonitor"),
            theme: document.documentElement.dataset.theme,
          }),
        }
      : null;
  const handOver = view && layout.detailFrame ? JSON.stringify({ frame: layout.detailFrame, view }) : null;
  useEffect(() => {
    if (inShell) chain.push(handOver ? (JSON.parse(handOver) as HandOver) : null);
  }, [inShell, chain, handOver]);

  // Pointer and keyboard.
  const endPress = (target: Element | null, cancelled: boolean) => {
    const p = press.current;
    if (!p) return;
    press.current = null;
    setDragging(false);
    if (target?.hasPointerCapture?.(p.pointerId)) target.releasePointerCapture(p.pointerId);
    if (p.moved) {
      finish(p.grip, cancelled).catch(() => {});
      return;
    }
    if (cancelled || p.slot === null) return;
    const sameTask = p.harness === snapshot?.harness && p.taskId === taskIdOf(snapshot, p.slot);
    if (!sameTask) return;
    activate(p.slot);
    openCard(p.slot, true);
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || config.clickThrough || press.current) return;
    const box = e.currentTarget.getBoundingClientRect();
    const slotAttr = (e.target as Element).closest?.("[data-slot]")?.getAttribute("data-slot");
    const slot = slotAttr == null ? null : Number(slotAttr);
    press.current = {
      pointerId: e.pointerId,
      start: { x: e.clientX, y: e.clientY },
      grip: {
        x: clamp(box.width > 0 ? (e.clientX - box.left) / box.width : 0, 0, 1),
        y: clamp(box.height > 0 ? (e.clientY - box.top) / box.height : 0, 0, 1),
      },
      moved: false,
      slot,
      harness: snapshot?.harness,
      taskId: slot === null ? undefined : taskIdOf(snapshot, slot),
    };
    e.currentTarget.setPointerCapture?.(e.pointerId);
    cancelTimers();
    ++openSeq.current;
    e.preventDefault();
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const p = press.current;
    if (!p || p.pointerId !== e.pointerId) return;
    if (!p.moved) {
      if (Math.hypot(e.clientX - p.start.x, e.clientY - p.start.y) < DRAG_THRESHOLD) return;
      p.moved = true;
      setDragging(true);
      startDrag();
      closeCard(true);
    }
    move(p.grip);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      const p = press.current;
      press.current = null;
      setDragging(false);
      if (p) {
        if (p.moved) finish(p.grip, true).catch(() => {});
        const el = capsuleRef.current;
        if (el?.hasPointerCapture?.(p.pointerId)) el.releasePointerCapture(p.pointerId);
      }
      closeCard(true);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [finish, closeCard]);

  const inPageCard =
    !inShell && view && layout.detailFrame
      ? {
          ...view,
          rect: {
            ...view.rect,
            x: view.rect.x + layout.detailFrame.x - layout.frame.x,
            y: view.rect.y + layout.detailFrame.y - layout.frame.y,
          },
        }
      : null;

  return (
    <div
      className="floating-shell"
      onPointerDown={(e) => {
        if (!capsuleRef.current?.contains(e.target as Node)) closeCard(false);
      }}
    >
      <div
        ref={capsuleRef}
        className="floating-capsule"
        role="group"
        aria-label={t("floatCapsuleHint")}
        data-vertical={layout.vertical}
        data-dragging={dragging}
        style={{ ...rectStyle(layout.capsule), ["--capsule-scale" as string]: CAPSULE_SCALE }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={(e) => endPress(e.currentTarget, false)}
        onPointerCancel={(e) => endPress(e.currentTarget, true)}
        onLostPointerCapture={(e) => endPress(e.currentTarget, true)}
        onContextMenu={(e) => {
          e.preventDefault();
          openCard(selected ?? 0, true);
        }}
      >
        {states.map((state, k) => (
          <button
            key={k}
            type="button"
            className="floating-slot"
            data-slot={k}
            aria-label={`${fill(t("floatTaskNumber"), "n", k + 1)} \u00b7 ${t(TASK_STATE_KEYS[state])}`}
            aria-expanded={selected === k && cardVisible}
            aria-haspopup="dialog"
            aria-keyshortcuts="ArrowDown"
            aria-disabled={state === 4 || undefined}
            onPointerEnter={() => openCard(k)}
            onPointerLeave={leaveSoon}
            onFocus={() => openCard(k, true)}
            onBlur={leaveSoon}
            onKeyDown={(e) => {
              if (e.key !== "ArrowDown") return;
              e.preventDefault();
              keyboardOpened.current = true;
              setFocusRequested(true);
              openCard(k, true);
            }}
            onClick={(e) => {
              if (e.detail !== 0) return; // pointer clicks are handled at the release
              activate(k);
              openCard(k, true);
            }}
          >
            <TaskStateIcon state={state} size={19 * CAPSULE_SCALE} />
          </button>
        ))}
      </div>
      {inPageCard && <FloatingDetailCard view={inPageCard} action={(a: FloatingDetailAction) => onCardAction(a)} />}
    </div>
  );
}

function taskIdOf(snapshot: LiveSnapshot | null, slot: number): string | undefined {
  return snapshot?.tasks?.[slot]?.id;
}
