import { useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { ArrowDown, ArrowUp, ArrowUpDown, Lock, Pencil, Plus, Share2, Trash2 } from "lucide-react";
import { useI18n } from "../../i18n";
import { dragTargetIndex } from "./dragTarget";
import { EditLabelModal } from "./EditLabelModal";
import type { Platform } from "./layerIcons";
import { MAIN_LAYER_ID } from "./layerOps";
import { PlatformIcon } from "./PlatformIcon";

export interface LayerPickerProps {
  layers: { id: number; name: string }[];
  selectedIndex: number;
  canAdd: boolean;
  canRemove: boolean;
  onLayerClicked: (index: number) => void;
  onLayerMoved: (from: number, to: number) => void;
  onAddClicked: () => void;
  onRemoveClicked: () => void;
  onLayerNameChanged: (id: number, oldName: string, newName: string) => void;
  onShareClicked?: (index: number) => void;
  icons: (Platform[] | undefined)[];
  onLayerIconsChanged: (index: number, platforms: Platform[]) => void;
  maxLayerNameLength: number;
  highlightedLayerId?: number;
  availableLayers: number;
}

interface Drag {
  source: number;
  target: number;
  startY: number;
  dy: number;
  pitch: number;
  middles: number[];
}

const reducedMotion = () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;

export function LayerPicker(props: LayerPickerProps) {
  const { layers, selectedIndex, canAdd, canRemove, icons } = props;
  const { t } = useI18n();
  const [sortMode, setSortMode] = useState(false);
  const [editing, setEditing] = useState<number | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const list = useRef<HTMLUListElement>(null);
  const rowRefs = useRef<(HTMLLIElement | null)[]>([]);
  const lastTops = useRef(new Map<number, number>());

  // Rows that moved glide from their old place; new rows fade in from above.
  useLayoutEffect(() => {
    const next = new Map<number, number>();
    rowRefs.current.forEach((row, i) => {
      const layer = layers[i];
      if (!row || !layer) return;
      const top = row.offsetTop;
      next.set(layer.id, top);
      const before = lastTops.current.get(layer.id);
      if (reducedMotion() || typeof row.animate !== "function" || lastTops.current.size === 0) return;
      if (before === undefined) row.animate([{ opacity: 0, transform: "translateY(-8px)" }, { opacity: 1, transform: "none" }], { duration: 320 });
      else if (before !== top) row.animate([{ opacity: 0.7, transform: `translateY(${before - top}px)` }, { opacity: 1, transform: "none" }], { duration: 320, easing: "ease-out" });
    });
    lastTops.current = next;
  }, [layers]);

  useLayoutEffect(() => {
    if (props.highlightedLayerId === undefined) return;
    const i = layers.findIndex((l) => l.id === props.highlightedLayerId);
    rowRefs.current[i]?.scrollIntoView?.({ block: "nearest", behavior: reducedMotion() ? "auto" : "smooth" });
  }, [props.highlightedLayerId, layers]);

  const remove = () => {
    const row = rowRefs.current[selectedIndex];
    if (row && typeof row.animate === "function" && !reducedMotion()) {
      row.animate([{ opacity: 1, transform: "none" }, { opacity: 0, transform: "translateX(12px)" }], { duration: 150 }).finished.then(props.onRemoveClicked, props.onRemoveClicked);
    } else props.onRemoveClicked();
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLLIElement>, index: number) => {
    if (!sortMode || index === 0 || (e.target as HTMLElement).closest("button")) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const rows = rowRefs.current.slice(0, layers.length);
    const middles = rows.map((r) => (r ? r.offsetTop + r.offsetHeight / 2 : 0));
    const pitch = rows[1] && rows[0] ? rows[1].offsetTop - rows[0].offsetTop || 40 : 40;
    setDrag({ source: index, target: index, startY: e.clientY, dy: 0, pitch, middles });
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLLIElement>) => {
    if (!drag) return;
    const dy = e.clientY - drag.startY;
    const pointer = drag.middles[drag.source] + dy;
    setDrag({ ...drag, dy, target: dragTargetIndex(pointer, drag.middles, drag.source) });
  };
  const onPointerUp = () => {
    if (!drag) return;
    const { source, target } = drag;
    setDrag(null);
    if (target !== source) props.onLayerMoved(source, target);
  };

  const shiftOf = (i: number): number => {
    if (!drag || i === drag.source) return 0;
    if (drag.source < drag.target && i > drag.source && i <= drag.target) return -drag.pitch;
    if (drag.source > drag.target && i < drag.source && i >= drag.target) return drag.pitch;
    return 0;
  };

  const editingLayer = editing !== null ? layers[editing] : undefined;

  return (
    <section className="dv-layers">
      <header className="dv-layers__head">
        <span className="dv-layers__title">{t("deviceControlLayers")}:</span>
        <span className="dv-grow" />
        <button type="button" className="dv-icon-btn" disabled={!canRemove} onClick={remove} aria-label={t("removeLayer")} title={t("removeLayer")}>
          <Trash2 size={16} aria-hidden="true" />
        </button>
        <button type="button" className="dv-icon-btn" disabled={!canAdd} onClick={props.onAddClicked} aria-label={t("addLayer")} title={t("addLayer")}>
          <Plus size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className={`dv-icon-btn${sortMode ? " dv-icon-btn--on" : ""}`}
          disabled={layers.length <= 1}
          aria-pressed={sortMode}
          onClick={() => setSortMode((s) => !s)}
          aria-label={t("layerSort")}
          title={t("layerSort")}
        >
          <ArrowUpDown size={16} aria-hidden="true" />
        </button>
      </header>
      <p className="dv-layers__remaining">
        {t("presetRemaining")} <strong>{props.availableLayers}</strong> {t("presetLayerUnit")}
      </p>
      {sortMode && <p className="dv-layers__hint">{t("layerSortHint")}</p>}
      <ul ref={list} className="dv-layers__list" role="listbox" aria-label={t("keymapLayerAria")}>
        {layers.map((layer, i) => {
          const main = i === 0 || layer.id === MAIN_LAYER_ID;
          const dragged = drag?.source === i;
          const transform = dragged ? `translateY(${drag.dy - 4}px) scale(1.04)` : `translateY(${shiftOf(i)}px)`;
          return (
            <li
              key={layer.id}
              ref={(el) => void (rowRefs.current[i] = el)}
              role="option"
              aria-selected={i === selectedIndex}
              data-layer-id={layer.id}
              className={[
                "dv-layer-row",
                i === selectedIndex && "dv-layer-row--selected",
                dragged && "dv-layer-row--dragged",
                layer.id === props.highlightedLayerId && "dv-layer-row--highlight",
                sortMode && !main && "dv-layer-row--sortable",
              ].filter(Boolean).join(" ")}
              style={drag ? { transform, transition: dragged ? "transform 0.12s ease-out" : "transform 0.18s ease" } : undefined}
              onClick={() => !sortMode && props.onLayerClicked(i)}
              onPointerDown={(e) => onPointerDown(e, i)}
              onPointerMove={onPointerMove}
              onPointerUp={onPointerUp}
              onPointerCancel={() => setDrag(null)}
            >
              {!main && (icons[i] ?? []).map((p) => (
                <PlatformIcon key={p} platform={p} title={t(p === "desktop" ? "layerPlatformDesktop" : "layerPlatformMobile")} />
              ))}
              <span className="dv-layer-row__name">{layer.name || String(i)}</span>
              {main && (
                <span className="dv-badge">
                  <Lock size={11} aria-hidden="true" /> {t("layerSystemBadge")}
                </span>
              )}
              <span className="dv-grow" />
              {!main && !sortMode && (
                <>
                  <button type="button" className="dv-icon-btn dv-icon-btn--small" aria-label={t("renameLayer")} title={t("renameLayer")} onClick={(e) => { e.stopPropagation(); setEditing(i); }}>
                    <Pencil size={14} aria-hidden="true" />
                  </button>
                  {props.onShareClicked && (
                    <button type="button" className="dv-icon-btn dv-icon-btn--small" aria-label={t("shareLayer")} title={t("shareLayer")} onClick={(e) => { e.stopPropagation(); props.onShareClicked!(i); }}>
                      <Share2 size={14} aria-hidden="true" />
                    </button>
                  )}
                </>
              )}
              {!main && sortMode && (
                <>
                  <button type="button" className="dv-icon-btn dv-icon-btn--small" disabled={i === 1} aria-label={t("layerMoveUp")} title={t("layerMoveUp")} onClick={() => props.onLayerMoved(i, i - 1)}>
                    <ArrowUp size={14} aria-hidden="true" />
                  </button>
                  <button type="button" className="dv-icon-btn dv-icon-btn--small" disabled={i === layers.length - 1} aria-label={t("layerMoveDown")} title={t("layerMoveDown")} onClick={() => props.onLayerMoved(i, i + 1)}>
                    <ArrowDown size={14} aria-hidden="true" />
                  </button>
                </>
              )}
            </li>
          );
        })}
      </ul>
      {editingLayer && editing !== null && (
        <EditLabelModal
          layerId={editingLayer.id}
          index={editing}
          name={editingLayer.name}
          platforms={icons[editing] ?? []}
          maxLayerNameLength={props.maxLayerNameLength}
          onSave={props.onLayerNameChanged}
          onIconsChange={props.onLayerIconsChanged}
          onClose={() => setEditing(null)}
        />
      )}
    </section>
  );
}
