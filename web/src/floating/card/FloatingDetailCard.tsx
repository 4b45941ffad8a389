// One task card: the harness and slot, the state, the task's title and activity, project, time and
// today's tokens, the capsule page's error, and the dock, open-client and close buttons. Every text
// of the model is rendered as text.
import { ArrowDown, ArrowLeft, ArrowRight, ArrowUp, Maximize2, X, type LucideIcon } from "lucide-react";
import type { FocusEvent, KeyboardEvent } from "react";
import type { FloatingDetailAction } from "../../bridge/commands/floating";
import { TASK_STATE_KEYS, TaskStateIcon } from "../../dashboard/tokens/TaskStateIcon";
import { fill, useI18n, type TextKey } from "../../i18n";
import { docks, rectStyle, type Dock, type FloatingDetailModel, type FloatingDetailView } from "../detailView";

const DOCK_ICONS: Record<Dock, LucideIcon> = { left: ArrowLeft, top: ArrowUp, bottom: ArrowDown, right: ArrowRight };
const DOCK_LABELS: Record<Dock, TextKey> = {
  left: "floatDockLeft",
  top: "floatDockTop",
  bottom: "floatDockBottom",
  right: "floatDockRight",
};

type T = (key: TextKey) => string;

/** The card's texts that depend on the model. */
export function cardTexts(m: FloatingDetailModel, t: T, formatNumber: (n: number) => string) {
  const label = fill(t("floatTaskNumber"), "n", m.slot + 1);
  const activity = m.monitorError
    ? t("floatMonitorNotRunning")
    : m.state === 4
      ? t("floatNoTask")
      : (m.activity ?? t("floatActivityUnavailable"));
  const timeLabel = m.updated !== undefined ? t("floatLastActivity") : t("floatStatusUpdated");
  const time = m.monitorError ? t("floatUnavailable") : (m.updated ?? m.statusUpdated ?? t("floatUnavailable"));
  const tokens = !m.monitorError && typeof m.tokens === "number" && m.tokens >= 0 ? formatNumber(m.tokens) : "\u2014";
  return { label, activity, timeLabel, time, tokens, project: m.project ?? t("floatUnavailable") };
}

export function FloatingDetailCard({
  view,
  visible = view.visible,
  action,
}: {
  view: FloatingDetailView;
  /** What `data-visible` shows; the card window follows the request only once the native side answered. */
  visible?: boolean;
  action: (action: FloatingDetailAction) => void;
}) {
  const { t } = useI18n();
  const m = view.model;
  const texts = cardTexts(m, t, (n) => n.toLocaleString());
  const onBlur = (e: FocusEvent<HTMLElement>) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) action("blur");
  };
  const onFocus = (e: FocusEvent<HTMLElement>) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) action("focus");
  };
  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key === "Escape") action("dismiss");
  };
  return (
    <section
      id="floating-task-detail"
      className="floating-detail"
      role="dialog"
      aria-label={texts.label}
      data-visible={visible}
      style={rectStyle(view.rect)}
      onPointerEnter={() => action("enter")}
      onPointerLeave={() => action("leave")}
      onFocus={onFocus}
      onBlur={onBlur}
      onKeyDown={onKeyDown}
    >
      <div className="floating-detail-head">
        <span>
          <span className="floating-detail-harness">{m.harness}</span>
          <span>{" \u00b7 "}</span>
          <span>{texts.label}</span>
        </span>
        <span>
          <TaskStateIcon state={m.state} size={13} />
          <span>{t(TASK_STATE_KEYS[m.state] ?? "taskStateNone")}</span>
        </span>
      </div>
      <h2>{m.title ?? texts.label}</h2>
      <p className="floating-activity">{texts.activity}</p>
      <dl>
        <div>
          <dt>{t("floatProject")}</dt>
          <dd>{texts.project}</dd>
        </div>
        <div>
          <dt>{texts.timeLabel}</dt>
          <dd>{texts.time}</dd>
        </div>
        {m.showTokens && (
          <div>
            <dt>{t("floatHarnessTokens")}</dt>
            <dd>{texts.tokens}</dd>
          </div>
        )}
      </dl>
      {m.error ? (
        <p className="floating-error" role="status">
          {m.error}
        </p>
      ) : null}
      <div className="floating-detail-actions">
        {docks.map((edge) => {
          const Icon = DOCK_ICONS[edge];
          return (
            <button key={edge} type="button" aria-label={t(DOCK_LABELS[edge])} onClick={() => action(edge)}>
              <Icon size={14} aria-hidden="true" />
            </button>
          );
        })}
        <button
          type="button"
          className="floating-open-client"
          aria-label={t("floatOpenClient")}
          onClick={() => action("open-client")}
        >
          <Maximize2 size={14} aria-hidden="true" />
        </button>
        <button type="button" aria-label={t("floatClose")} onClick={() => action("close")}>
          <X size={14} aria-hidden="true" />
        </button>
      </div>
    </section>
  );
}
