// What the monitor reports right now: the harness on the keyboard, today's tokens with the uncached
// share, the four slot states, a failing data source, and on demand a per-harness table.
import { useEffect, useRef, useState } from "react";
import { AlertTriangle, CalendarDays, ChevronDown, ChevronUp, RefreshCw } from "lucide-react";
import { IconButton } from "../../app/ui/IconButton";
import { Tooltip } from "../../app/ui/Tooltip";
import { useI18n } from "../../i18n";
import { MONITOR_HARNESS_LIST, harnessLabel, isHarnessId } from "../harness";
import type { LiveSnapshot } from "../monitorHttp";
import { TaskStateIcon, taskStateKey } from "./TaskStateIcon";
import { TokenCalendarModal } from "./TokenCalendarModal";
import { formatTokens, monthKey } from "./tokenMath";
import { useHarnessHistory } from "./useHarnessHistory";
import { useLivePanel, type LiveStatus } from "./useLivePanel";

const SPIN_MS = 1200;
const REFRESHED_MS = 1600;

/** The state each of the four slots shows: its own below the active count, else none. */
export function slotRow(snapshot: LiveSnapshot): number[] {
  return [0, 1, 2, 3].map((slot) => (slot < snapshot.win ? (snapshot.states[slot] ?? 3) : 4));
}

/** "<harness>: <error>" of the shown harness's failing source, if it fails. */
export function degradedSource(snapshot: LiveSnapshot): string | null {
  const source = Object.hasOwn(snapshot.sources, snapshot.harness) ? snapshot.sources[snapshot.harness] : undefined;
  if (!source || source.ok) return null;
  return `${snapshot.harness}: ${source.error || "parse failed"}`;
}

/** The shown harness: a listed one by its label, else the monitor's label or id. */
function harnessLine(snapshot: LiveSnapshot | null): string | null {
  if (!snapshot) return null;
  if (isHarnessId(snapshot.harness)) return harnessLabel(snapshot.harness);
  return snapshot.harnessLabel || snapshot.harness || null;
}

type Flash = "refreshing" | "refreshed" | null;

/** The refresh button's feedback: spinning for 1.2 s, then "refreshed" for 1.6 s; a new press restarts it. */
function useRefreshFlash(): [Flash, () => void] {
  const [flash, setFlash] = useState<Flash>(null);
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  const clear = () => {
    timers.current.forEach(clearTimeout);
    timers.current = [];
  };
  useEffect(() => clear, []);
  const start = () => {
    clear();
    setFlash("refreshing");
    timers.current.push(
      setTimeout(() => setFlash("refreshed"), SPIN_MS),
      setTimeout(() => setFlash(null), SPIN_MS + REFRESHED_MS),
    );
  };
  return [flash, start];
}

const STATUS_TEXT: Record<LiveStatus, "dailyTokenStatusOk" | "dailyTokenStarting" | "dailyTokenStatusOff"> = {
  ok: "dailyTokenStatusOk",
  loading: "dailyTokenStarting",
  offline: "dailyTokenStatusOff",
};

export function HarnessTokenPanel({ embedded = false }: { embedded?: boolean }) {
  const { t, lang } = useI18n();
  const { snapshot, status, restart } = useLivePanel();
  const history = useHarnessHistory();
  const [expanded, setExpanded] = useState(false);
  const [calendarOpen, setCalendarOpen] = useState(false);
  const [flash, startFlash] = useRefreshFlash();

  const refresh = () => {
    restart();
    history.reload();
    startFlash();
  };

  const fmt = (n: number | undefined) => formatTokens(n, lang);
  const line = harnessLine(snapshot);
  const degraded = snapshot ? degradedSource(snapshot) : null;
  const month = history.byMonth[monthKey(0)] ?? {};
  const rows = MONITOR_HARNESS_LIST.filter(
    (h) => h.id === snapshot?.harness || (snapshot?.tokensToday[h.id] ?? 0) > 0 || (month[h.id] ?? 0) > 0,
  );
  const statusText = t(STATUS_TEXT[status]);

  return (
    <section className={`dv-token-panel${embedded ? " dv-token-panel--embedded" : ""}`} aria-label={t("harnessTokens")}>
      <div className="dv-token-panel__head">
        <h3 className="dv-token-panel__title">
          <Tooltip label={t("harnessTokens")} className="dv-tooltip-anchor--fill">
            <span className="dv-token-panel__title-text">{t("harnessTokens")}</span>
          </Tooltip>
          {flash ? (
            <span className="dv-token-panel__flash" role="status">
              {t(flash === "refreshing" ? "dailyTokenRefreshing" : "dailyTokenRefreshed")}
            </span>
          ) : null}
        </h3>
        <div className="dv-token-panel__tools">
          <Tooltip label={statusText}>
            <span className={`dv-status-dot dv-status-dot--${status}`} role="img" aria-label={statusText} />
          </Tooltip>
          <IconButton small label={t("tokenCalendarOpen")} onClick={() => setCalendarOpen(true)}>
            <CalendarDays size={15} aria-hidden="true" />
          </IconButton>
          <IconButton small label={t("dailyTokenRetry")} title={t("dailyTokenRetryHint")} onClick={refresh}>
            <RefreshCw size={15} aria-hidden="true" className={flash === "refreshing" ? "dv-spin" : undefined} />
          </IconButton>
          <IconButton
            small
            label={t(expanded ? "presetCollapse" : "harnessTokenExpand")}
            aria-expanded={expanded}
            onClick={() => setExpanded((e) => !e)}
          >
            {expanded ? <ChevronUp size={15} aria-hidden="true" /> : <ChevronDown size={15} aria-hidden="true" />}
          </IconButton>
        </div>
      </div>

      <div className="dv-token-panel__harness">
        <span className="dv-token-panel__harness-name">{line ?? t("harnessNone")}</span>
        {snapshot?.mode === "auto" ? <span className="dv-badge">{t("harnessModeAuto")}</span> : null}
      </div>

      {/* What the panel shows changes with the read status; the room of its tallest form is kept, so the
          layer list below never moves when the status dot does. */}
      <div className="dv-token-panel__body">
        <div className="dv-token-panel__now">
          {snapshot ? (
            <>
              <div className="dv-token-panel__total">
                <strong>{fmt(snapshot.tokensTodayTotal)}</strong>
                <span>{t("harnessTokenToday")}</span>
              </div>
              {snapshot.tokensTodayNewTotal > 0 ? <NewTokensLine snapshot={snapshot} fmt={fmt} /> : null}
            </>
          ) : (
            <p className="dv-token-panel__hint">
              {t(status === "loading" ? "dailyTokenStarting" : "dailyTokenOffHint")}
            </p>
          )}

          {snapshot && status === "ok" ? (
            <div className="dv-slot-row">
              {slotRow(snapshot).map((state, slot) => {
                const label = `K${slot + 1} · ${t(taskStateKey(state))}`;
                return (
                  <Tooltip key={slot} label={label}>
                    <span className="dv-slot-row__slot" role="img" aria-label={label}>
                      <TaskStateIcon state={state} />
                    </span>
                  </Tooltip>
                );
              })}
              {snapshot.layer !== undefined && snapshot.layer >= 0 ? (
                <span className="dv-slot-row__layer">L{snapshot.layer}</span>
              ) : null}
            </div>
          ) : null}
        </div>
        <div className="dv-token-panel__room" aria-hidden="true">
          {/* The tallest data: the total, the line of new tokens and the slot row. */}
          <span className="dv-token-panel__room-data">
            <span className="dv-token-panel__room-total">0</span>
            <span className="dv-token-panel__room-new">0</span>
            <span className="dv-token-panel__room-slots" />
          </span>
          <p className="dv-token-panel__room-hint">{t("dailyTokenStarting")}</p>
          <p className="dv-token-panel__room-hint">{t("dailyTokenOffHint")}</p>
        </div>
      </div>

      {degraded ? (
        <Tooltip label={degraded} className="dv-tooltip-anchor--fill">
          <div className="dv-token-panel__degraded" role="alert">
            <AlertTriangle size={14} aria-hidden="true" />
            <span>
              {t("harnessSourceDegraded")} <span className="dv-token-panel__degraded-line">{degraded}</span>
            </span>
          </div>
        </Tooltip>
      ) : null}

      {expanded ? (
        <div className="dv-token-panel__table">
          {rows.length ? (
            <table>
              <thead>
                <tr>
                  <th scope="col">
                    <span className="dv-visually-hidden">{t("harnessTokens")}</span>
                  </th>
                  <th scope="col">{t("harnessTokenToday")}</th>
                  <th scope="col">{t("harnessTokenMonth")}</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((h) => (
                  <tr key={h.id} className={h.id === snapshot?.harness ? "dv-token-panel__current" : undefined}>
                    <th scope="row">{h.label}</th>
                    <td>{fmt(snapshot?.tokensToday[h.id])}</td>
                    <td>{fmt(month[h.id])}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          ) : (
            <p className="dv-token-panel__hint">{t("harnessTokenEmpty")}</p>
          )}
          <p className="dv-token-panel__note">{t("harnessTokenScopeHint")}</p>
        </div>
      ) : null}

      <TokenCalendarModal open={calendarOpen} onClose={() => setCalendarOpen(false)} />
    </section>
  );
}

function NewTokensLine({ snapshot, fmt }: { snapshot: LiveSnapshot; fmt: (n: number) => string }) {
  const { t } = useI18n();
  const cached = Math.max(0, snapshot.tokensTodayTotal - snapshot.tokensTodayNewTotal);
  const text = `${t("tokensNew")} ${fmt(snapshot.tokensTodayNewTotal)}（${t("tokensCached")} ${fmt(cached)}）`;
  return (
    <Tooltip label={text} className="dv-tooltip-anchor--fill">
      <p className="dv-token-panel__new">{text}</p>
    </Tooltip>
  );
}
