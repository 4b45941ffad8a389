import { useEffect, useRef, useState } from "react";
import { ChevronDown } from "lucide-react";
import { TooltipButton } from "../../app/ui/TooltipButton";
import { useI18n, type TextKey } from "../../i18n";
import { keySurfaceClassName } from "../keyvalue/keySurface";
import { TableSearch } from "../keyvalue/TableSearch";
import { BEHAVIOR_CATEGORIES, type BehaviorCategory } from "./names";
import { paletteTiles, shownName, type PaletteItem } from "./palette";
import { useLatest } from "../../app/ui/useLatest";

export interface BehaviorPaletteProps {
  items: PaletteItem[];
  selectedId: number | undefined;
  onSelect: (id: number) => void;
  onOpenChange?: (open: boolean) => void;
}

export function BehaviorPalette({ items, selectedId, onSelect, onOpenChange }: BehaviorPaletteProps) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const [category, setCategory] = useState<BehaviorCategory>("common");
  const [search, setSearch] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const selected = items.find((i) => i.id === selectedId);
  const tiles = paletteTiles(items, search, category);

  const onOpenChangeRef = useLatest(onOpenChange);
  useEffect(() => onOpenChangeRef.current?.(open), [open]);
  useEffect(() => () => onOpenChangeRef.current?.(false), []);

  const close = () => {
    setOpen(false);
    setSearch("");
  };

  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) close();
    };
    document.addEventListener("pointerdown", onDown);
    return () => document.removeEventListener("pointerdown", onDown);
  }, [open]);

  return (
    <div
      className="dv-palette"
      ref={root}
      onKeyDown={(e) => {
        if (e.key === "Escape" && open) {
          e.stopPropagation();
          close();
        }
      }}
    >
      <button
        type="button"
        className="dv-palette__button"
        aria-expanded={open}
        onClick={() => {
          if (open) close();
          else {
            setOpen(true);
            requestAnimationFrame(() => searchField.current?.focus());
          }
        }}
      >
        <span className="dv-palette__name">{selected ? shownName(selected) : t("selectBehavior")}</span>
        <ChevronDown size={16} aria-hidden="true" className={open ? "dv-chevron dv-chevron--open" : "dv-chevron"} />
      </button>
      {open && (
        <div className="dv-table" role="region" aria-label={t("behaviorTable")}>
          <TableSearch ref={searchField} value={search} placeholder={t("searchBehavior")} onChange={setSearch} />
          <div className="dv-table__categories" role="group" aria-label={t("behaviorCategories")}>
            {BEHAVIOR_CATEGORIES.map((c) => (
              <button
                key={c.id}
                type="button"
                className="dv-chip"
                aria-pressed={c.id === category && !search}
                onClick={() => {
                  setCategory(c.id);
                  setSearch("");
                }}
              >
                {t(c.textKey as TextKey)}
              </button>
            ))}
          </div>
          {tiles.length === 0 ? (
            <p className="dv-table__empty">{t("noMatchingBehavior")}</p>
          ) : (
            <div className="dv-table__grid dv-table__grid--behaviors">
              {tiles.map((item) => (
                <TooltipButton
                  key={item.id}
                  className={`dv-tile dv-tile--wide ${keySurfaceClassName(item.id === selectedId, false)}`}
                  aria-pressed={item.id === selectedId}
                  tip={`${shownName(item)} · ${item.name} · ${item.identifier}`}
                  onClick={() => {
                    onSelect(item.id);
                    close();
                  }}
                >
                  <span className="dv-tile__label dv-tile__label--two-lines">{shownName(item)}</span>
                  <span className="dv-tile__code">{item.identifier || item.name}</span>
                </TooltipButton>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
