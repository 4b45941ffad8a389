// The daily token history of one month: the month grid, the harnesses' shares of the month or of a
// chosen day as a donut, and a way to start the monitor when no data can be read.
import { useContext, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { ChevronLeft, ChevronRight, RefreshCw } from "lucide-react";
import { IconButton } from "../../app/ui/IconButton";
import { GenericModal } from "../../app/ui/GenericModal";
import { useModalRef } from "../../app/ui/useModalRef";
import { monitorStart } from "../../bridge/commands/monitor";
import { MonitorControlsContext } from "../controls/monitorControls";
import { useI18n } from "../../i18n";
import { MONITOR_HARNESS_LIST } from "../harness";
import type { HarnessTokenCounts } from "../monitorHttp";
import { bridge } from "../../bridge";
import {
  DONUT_RADIUS,
  DONUT_WIDTH,
  WEEKDAYS_EN,
  WEEKDAYS_ZH,
  colorOf,
  dayKey,
  donutArcs,
  formatTokens,
  mergeTokenTotals,
  monthAt,
  monthGrid,
  monthKey,
  monthTitle,
  shareList,
  totalOf,
} from "./tokenMath";
import { useHarnessHistory } from "./useHarnessHistory";
import { NativeError } from "../../bridge/nativeError";

const SPIN_MS = 1200;

export interface TokenCalendarModalProps {
  open: boolean;
  onClose: () => void;
}

export function TokenCalendarModal({ open, onClose }: TokenCalendarModalProps) {
  const { t, lang } = useI18n();
  const ref = useModalRef(open, false, true);
  // The window's monitor controls start it, so that every view of the monitor reads its state again;
  // a page without them (no sidebar) starts it directly.
  const controls = useContext(MonitorControlsContext);
  const history = useHarnessHistory(open);
  const [offset, setOffset] = useState(0);
  const [selected, setSelected] = useState<string | null>(null);
  const [starting, setStarting] = useState(false);
  const [startError, setStartError] = useState<string | null>(null);
  const [spinning, setSpinning] = useState(false);
  const spinTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(spinTimer.current), []);

  const fmt = (n: number | undefined) => formatTokens(n, lang);
  const { year, monthIndex } = monthAt(offset);
  const shownMonth = monthKey(offset);
  const byDay = history.byDay;
  const hasData = byDay !== null && Object.keys(byDay).length > 0;

  const moveMonth = (by: number) => {
    setOffset((o) => o + by);
    setSelected(null);
  };
  const refresh = () => {
    history.reload();
    setSpinning(true);
    clearTimeout(spinTimer.current);
    spinTimer.current = setTimeout(() => setSpinning(false), SPIN_MS);
  };
  const startMonitor = async () => {
    setStarting(true);
    setStartError(null);
    try {
      await (controls ? controls.startMonitor() : monitorStart());
      history.reload();
    } catch (error) {
      setStartError(NativeError.from(error).message);
    }
    setStarting(false);
  };

  const scopeTotals = useMemo<HarnessTokenCounts>(() => {
    const totals: HarnessTokenCounts = {};
    for (const [day, counts] of Object.entries(byDay ?? {})) {
      if (selected ? day === selected : day.startsWith(`${shownMonth}-`)) mergeTokenTotals(totals, counts);
    }
    return totals;
  }, [byDay, selected, shownMonth]);

  return (
    <GenericModal ref={ref} onClose={onClose} title={t("dailyTokensTitle")} className="dv-token-calendar">
      <div className="dv-token-calendar__nav">
        <IconButton label={t("dailyTokenPrevMonth")} onClick={() => moveMonth(-1)}>
          <ChevronLeft size={16} aria-hidden="true" />
        </IconButton>
        <span className="dv-token-calendar__month" aria-live="polite">
          {monthTitle(year, monthIndex, lang)}
        </span>
        <IconButton label={t("dailyTokenNextMonth")} onClick={() => moveMonth(1)}>
          <ChevronRight size={16} aria-hidden="true" />
        </IconButton>
        <IconButton
          label={t("dailyTokenRetry")}
          title={t("dailyTokenRetryHint")}
          className="dv-token-calendar__refresh"
          onClick={refresh}
        >
          <RefreshCw size={15} aria-hidden="true" className={spinning ? "dv-spin" : undefined} />
        </IconButton>
      </div>

      {!hasData ? (
        <div
          className={`dv-token-calendar__notice${history.error ? " dv-token-calendar__notice--error" : ""}`}
          role={history.error ? "alert" : "status"}
        >
          <p>
            {t(history.error ? "dailyTokenErrorHint" : history.loading ? "dailyTokenStarting" : "harnessTokenEmpty")}
          </p>
          {startError ? <p className="dv-token-calendar__start-error">{startError}</p> : null}
          <div className="dv-token-calendar__notice-actions">
            {bridge().native && history.error ? (
              <button
                type="button"
                className="dv-btn dv-btn--primary dv-btn--sm"
                disabled={starting}
                onClick={() => void startMonitor()}
              >
                {t(starting ? "dailyTokenStarting" : "dailyTokenOpenMonitor")}
              </button>
            ) : null}
            <button type="button" className="dv-btn dv-btn--sm" onClick={history.reload}>
              {t("dailyTokenRetry")}
            </button>
          </div>
        </div>
      ) : (
        <>
          <ShareView totals={scopeTotals} daySelected={selected !== null} fmt={fmt} />
          <MonthGridView
            year={year}
            monthIndex={monthIndex}
            lang={lang}
            byDay={byDay}
            selected={selected}
            onSelect={setSelected}
            fmt={fmt}
          />
          <DayFooter selected={selected} counts={selected ? byDay[selected] : undefined} fmt={fmt} />
        </>
      )}

      <p className="dv-token-calendar__note">{t("dailyTokenLegend")}</p>
      <p className="dv-token-calendar__note">{t("harnessTokenScopeHint")}</p>
    </GenericModal>
  );
}

function ShareView({
  totals,
  daySelected,
  fmt,
}: {
  totals: HarnessTokenCounts;
  daySelected: boolean;
  fmt: (n: number) => string;
}) {
  const { t } = useI18n();
  const { shares, sum } = shareList(totals);
  const arcs = donutArcs(shares, sum);
  const center = 60;
  return (
    <div className="dv-token-calendar__share">
      <svg className="dv-donut" viewBox="0 0 120 120" role="img" aria-label={t("tokenCalendarChart")}>
        <circle
          className="dv-donut__ring"
          cx={center}
          cy={center}
          r={DONUT_RADIUS}
          fill="none"
          strokeWidth={DONUT_WIDTH}
        />
        <g transform={`rotate(-90 ${center} ${center})`}>
          {arcs.map((arc, i) => (
            <circle
              key={arc.id}
              cx={center}
              cy={center}
              r={DONUT_RADIUS}
              fill="none"
              stroke={arc.color}
              strokeWidth={DONUT_WIDTH}
              strokeDasharray={arc.dasharray}
              strokeDashoffset={arc.dashoffset}
            >
              <title>{`${shares[i].harness.label} ${fmt(shares[i].total)} ${shares[i].percent}`}</title>
            </circle>
          ))}
        </g>
        <text className="dv-donut__sum" x={center} y={center - 2} textAnchor="middle">
          {fmt(sum)}
        </text>
        <text className="dv-donut__scope" x={center} y={center + 14} textAnchor="middle">
          {t(daySelected ? "tokenCalendarScopeDay" : "tokenCalendarScopeMonth")}
        </text>
      </svg>
      <div className="dv-token-calendar__legend">
        <h3>{t("tokenCalendarShare")}</h3>
        {shares.length ? (
          <ul>
            {shares.map((s) => (
              <li key={s.harness.id}>
                <span className="dv-swatch" style={{ background: colorOf(s.harness.id) }} aria-hidden="true" />
                <span className="dv-token-calendar__legend-label">{s.harness.label}</span>
                <span className="dv-token-calendar__legend-count">{fmt(s.total)}</span>
                <span className="dv-token-calendar__legend-share">{s.percent}</span>
              </li>
            ))}
          </ul>
        ) : (
          <p className="dv-token-panel__hint">{t("harnessTokenEmpty")}</p>
        )}
      </div>
    </div>
  );
}

interface MonthGridViewProps {
  year: number;
  monthIndex: number;
  lang: string;
  byDay: Record<string, HarnessTokenCounts>;
  selected: string | null;
  onSelect: (key: string) => void;
  fmt: (n: number) => string;
}

/** Arrow keys move between days (a week up and down), Home and End go to the month's ends. */
const GRID_KEYS: Record<string, (day: number, length: number) => number> = {
  ArrowLeft: (d) => d - 1,
  ArrowRight: (d) => d + 1,
  ArrowUp: (d) => d - 7,
  ArrowDown: (d) => d + 7,
  Home: () => 1,
  End: (_d, length) => length,
};

function MonthGridView({ year, monthIndex, lang, byDay, selected, onSelect, fmt }: MonthGridViewProps) {
  const grid = monthGrid(year, monthIndex);
  const now = new Date();
  const today = dayKey(now.getFullYear(), now.getMonth(), now.getDate());
  const cells = useRef<Array<HTMLButtonElement | null>>([]);
  const focusDay = grid.days.find((d) => d.key === selected)?.day ?? grid.days.find((d) => d.key === today)?.day ?? 1;

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, day: number) => {
    const move = GRID_KEYS[event.key];
    if (!move) return;
    event.preventDefault();
    const target = Math.min(grid.days.length, Math.max(1, move(day, grid.days.length)));
    cells.current[target - 1]?.focus();
  };

  return (
    <div className="dv-token-calendar__grid" role="group" aria-label={monthTitle(year, monthIndex, lang)}>
      {(lang === "zh" ? WEEKDAYS_ZH : WEEKDAYS_EN).map((w) => (
        <span key={w} className="dv-token-calendar__weekday" aria-hidden="true">
          {w}
        </span>
      ))}
      {Array.from({ length: grid.blanks }, (_, i) => (
        <span key={`blank-${i}`} className="dv-token-calendar__blank" />
      ))}
      {grid.days.map(({ day, key }) => {
        const counts = Object.hasOwn(byDay, key) ? byDay[key] : undefined;
        const value = counts ? fmt(totalOf(counts)) : "-";
        const classes = [
          "dv-token-calendar__day",
          key === today ? "dv-token-calendar__day--today" : "",
          key === selected ? "dv-token-calendar__day--selected" : "",
          counts && totalOf(counts) > 0 ? "dv-token-calendar__day--used" : "",
        ];
        return (
          <button
            key={key}
            ref={(el) => {
              cells.current[day - 1] = el;
            }}
            type="button"
            className={classes.filter(Boolean).join(" ")}
            aria-pressed={key === selected}
            aria-label={`${key} ${value}`}
            aria-current={key === today ? "date" : undefined}
            tabIndex={day === focusDay ? 0 : -1}
            onClick={() => onSelect(key)}
            onKeyDown={(event) => onKeyDown(event, day)}
          >
            <span className="dv-token-calendar__day-number">{day}</span>
            <span className="dv-token-calendar__day-value">{value}</span>
          </button>
        );
      })}
    </div>
  );
}

function DayFooter({
  selected,
  counts,
  fmt,
}: {
  selected: string | null;
  counts?: HarnessTokenCounts;
  fmt: (n: number) => string;
}) {
  const { t } = useI18n();
  if (!selected) return <p className="dv-token-calendar__footer">{t("tokenCalendarPickDay")}</p>;
  const used = MONITOR_HARNESS_LIST.filter((h) => (counts?.[h.id] ?? 0) > 0);
  return (
    <div className="dv-token-calendar__footer">
      <strong>{selected}</strong> <span>{fmt(totalOf(counts))}</span>
      {used.length ? (
        <ul>
          {used.map((h) => (
            <li key={h.id}>
              <span className="dv-swatch" style={{ background: colorOf(h.id) }} aria-hidden="true" />
              {h.label} {fmt(counts?.[h.id] ?? 0)}
            </li>
          ))}
        </ul>
      ) : (
        <span className="dv-token-calendar__footer-empty">{t("harnessTokenEmpty")}</span>
      )}
    </div>
  );
}
