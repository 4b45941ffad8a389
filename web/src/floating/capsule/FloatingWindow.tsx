// The capsule: four task slots of the agent the monitor follows. Its session polls "/live", turns
// the pointer and the keyboard into placement moves and decides when the task card opens; the card's
// content goes to the native side, which shows it in the card window.
import { useEffect, useRef, useState } from "react";
import { useNativeEvent } from "../../bridge/useNativeEvent";
import type { FloatingDetailAction } from "../../bridge/commands/floating";
import { useSlice } from "../../app/connect/slice";
import { useLatest } from "../../app/ui/useLatest";
import { isFloatingSupported } from "../../dashboard/controls/monitorControls";
import { useLivePoll } from "../../dashboard/livePoll";
import { fetchLive } from "../../dashboard/monitorHttp";
import { TASK_STATE_KEYS, TaskStateIcon } from "../../dashboard/tokens/TaskStateIcon";
import { fill, useI18n } from "../../i18n";
import { FloatingDetailCard } from "../card/FloatingDetailCard";
import { rectStyle, type FloatingDetailView } from "../detailView";
import { CAPSULE_SCALE, type FloatingLayout, type Rect } from "../placement/geometry";
import { useFloatingPlacement } from "../placement/useFloatingPlacement";
import { buildDetailModel, slotStates } from "./capsuleModel";
import { CapsuleSession, type CapsuleState } from "./capsuleSession";
import type { HandOver } from "./updateChain";
import "../floating.css";

const LIVE_PAUSE_MS = 2000;
const LIVE_LIMIT_MS = 2500;

export function FloatingWindow() {
  const { t } = useI18n();
  const [inShell] = useState(isFloatingSupported);
  const capsuleRef = useRef<HTMLDivElement>(null);
  const [session] = useState(
    () => new CapsuleSession({ inShell, placement: () => latest.current, capsule: () => capsuleRef.current }),
  );
  const { layout, ...placement } = useFloatingPlacement(session.fail);
  const latest = useLatest(placement);
  useEffect(() => session.attach(), [session]);
  // Live state: read, then 2 s after each read ends read again; a read over 2.5 s counts as failed.
  useLivePoll({ read: fetchLive, pauseMs: LIVE_PAUSE_MS, limitMs: LIVE_LIMIT_MS, onRead: session.liveRead });
  // The card's actions, relayed by the native side.
  useNativeEvent<string>(inShell, "floating-detail-action", session.cardAction, { onError: session.fail });

  const state = useSlice(session.state);
  const states = slotStates(state.snapshot, state.monitorError);
  const view = detailView(state, states, layout, t("floatNoMonitor"));
  const handOver = view && layout.detailFrame ? JSON.stringify({ frame: layout.detailFrame, view }) : null;
  useEffect(() => session.handOver(handOver ? (JSON.parse(handOver) as HandOver) : null), [session, handOver]);

  const inPageCard = !inShell && view && layout.detailFrame ? inPageView(view, layout.detailFrame, layout.frame) : null;
  return (
    <div
      className="floating-shell"
      onPointerDown={(e) => {
        if (!capsuleRef.current?.contains(e.target as Node)) session.closeCard(false);
      }}
    >
      <div
        ref={capsuleRef}
        className="floating-capsule"
        role="group"
        aria-label={t("floatCapsuleHint")}
        data-vertical={layout.vertical}
        data-dragging={state.dragging}
        style={{ ...rectStyle(layout.capsule), ["--capsule-scale" as string]: CAPSULE_SCALE }}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          const slot = (e.target as Element).closest?.("[data-slot]")?.getAttribute("data-slot");
          const start = { pointerId: e.pointerId, x: e.clientX, y: e.clientY };
          const box = e.currentTarget.getBoundingClientRect();
          if (!session.pressStart({ ...start, box, slot: slot == null ? null : Number(slot) })) return;
          e.currentTarget.setPointerCapture?.(e.pointerId);
          e.preventDefault();
        }}
        onPointerMove={(e) => session.pressMove(e.pointerId, e.clientX, e.clientY)}
        onPointerUp={(e) => session.pressEnd(e.currentTarget, false)}
        onPointerCancel={(e) => session.pressEnd(e.currentTarget, true)}
        onLostPointerCapture={(e) => session.pressEnd(e.currentTarget, true)}
        onContextMenu={(e) => {
          e.preventDefault();
          session.openCard(state.selected ?? 0, true);
        }}
      >
        {states.map((slotState, k) => (
          <button
            key={k}
            type="button"
            className="floating-slot"
            data-slot={k}
            aria-label={`${fill(t("floatTaskNumber"), "n", k + 1)} \u00b7 ${t(TASK_STATE_KEYS[slotState])}`}
            aria-expanded={state.selected === k && state.cardVisible}
            aria-haspopup="dialog"
            aria-keyshortcuts="ArrowDown"
            aria-disabled={slotState === 4 || undefined}
            onPointerEnter={() => session.openCard(k)}
            onPointerLeave={session.leaveSoon}
            onFocus={() => session.openCard(k, true)}
            onBlur={session.leaveSoon}
            onKeyDown={(e) => {
              if (e.key !== "ArrowDown") return;
              e.preventDefault();
              session.openFromKeyboard(k);
            }}
            onClick={(e) => {
              if (e.detail === 0) session.activateAndOpen(k); // pointer clicks are handled at the release
            }}
          >
            <TaskStateIcon state={slotState} size={19 * CAPSULE_SCALE} />
          </button>
        ))}
      </div>
      {inPageCard && (
        <FloatingDetailCard view={inPageCard} action={(a: FloatingDetailAction) => session.cardAction(a)} />
      )}
    </div>
  );
}

/** The card's content for the selected slot, while the layout has a card. */
function detailView(
  state: CapsuleState,
  states: number[],
  layout: FloatingLayout,
  noMonitorText: string,
): FloatingDetailView | null {
  if (state.selected === null || !layout.detail || !layout.detailFrame) return null;
  return {
    rect: layout.detail,
    visible: state.cardVisible,
    focusRequested: state.focusRequested,
    opaque: state.opaque,
    model: buildDetailModel({
      slot: state.selected,
      snapshot: state.snapshot,
      monitorError: state.monitorError,
      states,
      showTokens: state.config.showTokens,
      pageError: state.error,
      noMonitorText,
      theme: document.documentElement.dataset.theme,
    }),
  };
}

/** Outside the desktop program the card is drawn in the capsule's page, placed as its window would be. */
function inPageView(view: FloatingDetailView, detailFrame: Rect, frame: Rect): FloatingDetailView {
  const rect = { ...view.rect, x: view.rect.x + detailFrame.x - frame.x, y: view.rect.y + detailFrame.y - frame.y };
  return { ...view, rect };
}
