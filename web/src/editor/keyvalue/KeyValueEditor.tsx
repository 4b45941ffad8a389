import { Fragment, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Plus, X } from "lucide-react";
import {
  CATEGORY_I18N_KEYS,
  KEY_VALUE_CATEGORIES,
  buildKeyValueCatalog,
  labelForValue,
  tileLabel,
  type KeyCategory,
  type KeyValueOption,
} from "../keys/catalog";
import { TooltipButton } from "../../app/ui/TooltipButton";
import { keyValueId, type KeyValue } from "../keys/keyValue";
import { useI18n, type TextKey } from "../../i18n";
import { canAddValue, clampSlotLimit, isAcceptable, keyTableTiles, tileState, withChoice } from "./model";
import { keySurfaceClassName } from "./keySurface";
import { useLatest } from "../../app/ui/useLatest";
import { TableSearch } from "./TableSearch";

export interface KeyValueEditorProps {
  values: KeyValue[];
  includeAppleFn?: boolean;
  requiresChordFirmware?: boolean;
  /** Offers a new list; returns whether it was taken. */
  onValuesChange: (values: KeyValue[]) => boolean;
  maxValues?: number;
  isValueAllowed?: (option: KeyValueOption) => boolean;
  isCombinationAllowed?: (values: KeyValue[]) => boolean;
  onOpenChange?: (open: boolean) => void;
}

/** Labels longer than this (English key codes such as "C_VOLUME_DOWN") wrap in smaller type, and those with a
 * word longer than the second limit ("PRINTSCREEN") in smaller type still. */
const LONG_TILE_LABEL = 6;
const LONG_TILE_WORD = 8;

function tileLabelClass(label: string): string {
  if (label.length <= LONG_TILE_LABEL) return "dv-tile__label";
  const longest = Math.max(...label.split(/[_ ]/).map((w) => w.length));
  return `dv-tile__label dv-tile__label--long${longest > LONG_TILE_WORD ? " dv-tile__label--long-word" : ""}`;
}

/** A key code with a line-break chance after each underscore that ends a word of two letters or more, so that it
 * wraps between its words ("C_VOLUME_" / "DOWN"). */
function breakAfterUnderscores(label: string): ReactNode {
  const parts = label.split("_");
  return parts.map((part, i) => (
    <Fragment key={i}>
      {part}
      {i < parts.length - 1 &&
        (part.length > 1 ? (
          <>
            _<wbr />
          </>
        ) : (
          "_"
        ))}
    </Fragment>
  ));
}

export function KeyValueEditor({
  values,
  includeAppleFn = false,
  requiresChordFirmware = false,
  onValuesChange,
  maxValues = 4,
  isValueAllowed,
  isCombinationAllowed,
  onOpenChange,
}: KeyValueEditorProps) {
  const { t, lang } = useI18n();
  const chinese = lang === "zh";
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [adding, setAdding] = useState(false);
  const [category, setCategory] = useState<KeyCategory>("common");
  const [search, setSearch] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const table = useRef<HTMLDivElement>(null);
  const slotRefs = useRef<(HTMLButtonElement | null)[]>([]);

  const catalog = useMemo(() => {
    const all = buildKeyValueCatalog(includeAppleFn);
    return isValueAllowed ? all.filter(isValueAllowed) : all;
  }, [includeAppleFn, isValueAllowed]);
  const fullCatalog = buildKeyValueCatalog(true);
  const limit = clampSlotLimit(maxValues);
  const accept = (list: KeyValue[]) => isAcceptable(list, limit, isCombinationAllowed);
  const view = useMemo(() => keyTableTiles(catalog, search, category), [catalog, search, category]);

  const onOpenChangeRef = useLatest(onOpenChange);
  useEffect(() => onOpenChangeRef.current?.(open), [open]);
  useEffect(() => () => onOpenChangeRef.current?.(false), []);

  const slotCount = values.length + (adding ? 1 : 0);
  useEffect(() => {
    if (active >= slotCount) setActive(Math.max(0, slotCount - 1));
  }, [active, slotCount]);

  const close = (returnFocus: boolean) => {
    const was = active;
    setOpen(false);
    setSearch("");
    setAdding(false);
    setActive(Math.max(0, values.length - 1));
    if (returnFocus) slotRefs.current[Math.min(was, values.length - 1)]?.focus();
  };

  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) close(false);
    };
    document.addEventListener("pointerdown", onDown);
    return () => document.removeEventListener("pointerdown", onDown);
  });

  const openTable = () => {
    setOpen(true);
    requestAnimationFrame(() => {
      searchField.current?.focus({ preventScroll: true });
      revealInPanel(table.current);
    });
  };

  const choose = (option: KeyValueOption) => {
    const next = withChoice(values, active, adding, option);
    if (!accept(next)) return;
    if (onValuesChange(next)) {
      setAdding(false);
      setActive(Math.min(active, next.length - 1));
    }
  };

  const remove = (index: number) => {
    if (adding && index >= values.length) {
      setAdding(false);
      return;
    }
    if (values.length <= 1) return;
    const next = values.filter((_, i) => i !== index);
    if (onValuesChange(next)) setActive(Math.min(index, next.length - 1));
  };

  const showAdd = canAddValue(catalog, values, limit, adding, accept);

  return (
    <div
      className="dv-kv"
      ref={root}
      onKeyDown={(e) => {
        if (e.key === "Escape" && open) {
          e.stopPropagation();
          close(true);
        }
      }}
    >
      <div className="dv-kv__slots">
        {values.map((v, i) => {
          const label = labelForValue(v, fullCatalog, chinese);
          return (
            <div key={`${keyValueId(v)}-${i}`} className="dv-kv__slot-wrap">
              {i > 0 && (
                <span className="dv-kv__plus" aria-hidden="true">
                  +
                </span>
              )}
              <button
                type="button"
                ref={(el) => void (slotRefs.current[i] = el)}
                className={`dv-kv__slot${open && active === i && !adding ? " dv-kv__slot--active" : ""}`}
                aria-label={`${t("keyValueSlot")} ${i + 1}: ${label}`}
                onClick={() => {
                  setActive(i);
                  setAdding(false);
                  openTable();
                }}
              >
                {label}
              </button>
              {values.length >= 2 && (
                <TooltipButton
                  className="dv-kv__remove"
                  aria-label={t("removeKeyValue")}
                  tip={t("removeKeyValue")}
                  onClick={() => remove(i)}
                >
                  <X size={12} aria-hidden="true" />
                </TooltipButton>
              )}
            </div>
          );
        })}
        {adding && (
          <div className="dv-kv__slot-wrap">
            {values.length > 0 && (
              <span className="dv-kv__plus" aria-hidden="true">
                +
              </span>
            )}
            <button type="button" className="dv-kv__slot dv-kv__slot--adding dv-kv__slot--active" onClick={openTable}>
              {t("chooseKeyValue")}
            </button>
            <TooltipButton
              className="dv-kv__remove"
              aria-label={t("removeKeyValue")}
              tip={t("removeKeyValue")}
              onClick={() => remove(values.length)}
            >
              <X size={12} aria-hidden="true" />
            </TooltipButton>
          </div>
        )}
        {showAdd && (
          <button
            type="button"
            className="dv-kv__add"
            onClick={() => {
              setAdding(true);
              setActive(values.length);
              openTable();
            }}
          >
            <Plus size={14} aria-hidden="true" />
            {t("addKeyValue")}
          </button>
        )}
      </div>
      {requiresChordFirmware && <p className="dv-warning">{t("keyChordFirmwareRequired")}</p>}
      {open && (
        <div ref={table} className="dv-table" role="region" aria-label={t("keyTable")}>
          <TableSearch ref={searchField} value={search} placeholder={t("searchKeyTable")} onChange={setSearch} />
          <div className="dv-table__categories" role="group" aria-label={t("keyCategories")}>
            {KEY_VALUE_CATEGORIES.map((c) => (
              <button
                key={c}
                type="button"
                className="dv-chip"
                aria-pressed={c === category && !search}
                onClick={() => {
                  setCategory(c);
                  setSearch("");
                }}
              >
                {t(CATEGORY_I18N_KEYS[c] as TextKey)}
              </button>
            ))}
          </div>
          {view.tiles.length === 0 ? (
            <p className="dv-table__empty">{t("noMatchingKeyValue")}</p>
          ) : (
            <div className="dv-table__grid dv-table__grid--keys">
              {view.tiles.map((o) => {
                const state = tileState(o, values, active, adding, accept);
                const label = tileLabel(o, chinese);
                const shown = (chinese && o.zh) || o.name;
                return (
                  <TooltipButton
                    key={o.optionId}
                    className={`dv-tile dv-tile--square ${keySurfaceClassName(state.selected, state.disabled)}`}
                    disabled={state.disabled}
                    aria-pressed={state.selected}
                    tip={o.code ? `${shown} · ${o.code}` : shown}
                    onClick={() => choose(o)}
                  >
                    <span className={tileLabelClass(label)}>{breakAfterUnderscores(label)}</span>
                    {o.code && o.code !== label && <span className="dv-tile__code">{o.code}</span>}
                  </TooltipButton>
                );
              })}
            </div>
          )}
          {view.capped && <p className="dv-table__hint">{t("keySearchRefineHint")}</p>}
        </div>
      )}
    </div>
  );
}

// Scrolls the key editor panel (only it, never the page's grid) so that the table starts at its top.
function revealInPanel(element: HTMLElement | null) {
  const panel = element?.closest<HTMLElement>(".dv-editor__panel");
  if (!element || !panel) return;
  const offset = element.getBoundingClientRect().top - panel.getBoundingClientRect().top - 8;
  if (offset > 0) panel.scrollTop += offset;
}
