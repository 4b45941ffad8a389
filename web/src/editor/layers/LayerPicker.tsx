import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { GridList, GridListItem } from "react-aria-components";
import { ArrowDown, ArrowUp, ArrowUpDown, Lock, Pencil, Plus, Share2, Trash2 } from "lucide-react";
import { IconButton, type IconButtonProps } from "../../app/ui/IconButton";
import { useI18n } from "../../i18n";
import { dragTargetIndex } from "./dragTarget";
import { EditLabelModal } from "./EditLabelModal";
import type { Platform } from "./layerIcons";
import { MAIN_LAYER_ID } from "./layerOps";
import { PlatformIcon } from "./PlatformIcon";
import { MOTION, prefersReducedMotion, reveal } from "../../app/ui/motion";
import {
  DEFAULT_PITCH,
  LIFT_MS,
  REDRAW_WAIT_MS,
  dragRowStyle,
  enterOrSlide,
  glideRows,
  glowRow,
  visualTops,
  type Glide,
  type RowDrag,
} from "./rowMotion";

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

// A row's own button: its press, its click and its Enter or Space stay with it, so the row under it
// neither selects nor starts a drag.
const keepPress = (e: ReactPointerEvent | ReactKeyboardEvent) => {
  if (!("key" in e) || e.key === "Enter" || e.key === " ") e.stopPropagation();
};
function RowButton({ onClick, ...props }: IconButtonProps) {
  return (
    <IconButton
      small
      onPointerDown={keepPress}
      onKeyDown={keepPress}
      onClick={(e) => {
        e.stopPropagation();
        onClick?.(e);
      }}
      {...props}
    />
  );
}

export function LayerPicker(props: LayerPickerProps) {
  const { layers, selectedIndex, canAdd, canRemove, icons } = props;
  const { t } = useI18n();
  const [sortMode, setSortMode] = useState(false);
  const [editing, setEditing] = useState<number | null>(null);
  const [drag, setDrag] = useState<RowDrag | null>(null);
  const [lifting, setLifting] = useState(false);
  const rowRefs = useRef<(HTMLDivElement | null)[]>([]);
  const lastTops = useRef(new Map<number, number>());
  // Where every row was seen when a drag ended, for the glide into the list's next drawing.
  const pendingGlide = useRef<{ tops: Map<number, number>; draggedId?: number; kind: Glide } | null>(null);
  const redrawTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const ids = layers.map((l) => l.id);
  const order = ids.join(",");
  // A drag is over once the list is drawn in another order (the move's re-draw).
  const activeDrag = drag && drag.order === order ? drag : null;
  const rows = () => rowRefs.current.slice(0, layers.length);
  // The list draws its rows a drawing after it learns of the layers: until then the rows on the
  // page are the last list's, and nothing is measured or moved.
  const drawn = () => rows().every((row, i) => row?.dataset.layerId === String(ids[i]));

  const endDrag = (kind: Glide) => {
    clearTimeout(redrawTimer.current);
    pendingGlide.current = { tops: visualTops(rows(), ids), draggedId: drag ? ids[drag.source] : undefined, kind };
    setDrag(null);
  };

  // After each drawing: the rows of an ended drag glide from where they were seen when it ended
  // (for a drop, once the list is drawn in its new order); outside a drag, rows that moved slide from
  // their old place and new rows fade in from above.
  const lastOrder = useRef(order);
  useLayoutEffect(() => {
    if (!drawn()) return;
    const current = rows();
    const glide = pendingGlide.current;
    if (glide && !activeDrag) {
      pendingGlide.current = null;
      clearTimeout(redrawTimer.current);
      glideRows(current, ids, glide.tops, glide.draggedId, glide.kind);
      if (drag) setDrag(null);
    } else if (!drag && order !== lastOrder.current && lastTops.current.size > 0) {
      current.forEach((row, i) => row && enterOrSlide(row, lastTops.current.get(ids[i]), row.offsetTop));
    }
    if (order !== lastOrder.current || lastTops.current.size === 0) {
      lastOrder.current = order;
      lastTops.current = new Map(current.map((row, i) => [ids[i], row?.offsetTop ?? 0]));
    }
  });

  // These look for their row on every drawing and act once it is there.
  const glowed = useRef<number | undefined>(undefined);
  useLayoutEffect(() => {
    const id = props.highlightedLayerId;
    if (id === undefined) glowed.current = undefined;
    if (id === undefined || id === glowed.current || !drawn()) return;
    const row = rowRefs.current[layers.findIndex((l) => l.id === id)];
    if (!row) return;
    glowed.current = id;
    reveal(row);
    glowRow(row);
  });

  // The selected row is kept in view when the selection moves or its row arrives (a layer added at
  // the end of a list longer than the sidebar, a redo, the row before a removed last one); a row that
  // fades in from above is brought into view where it settles.
  const revealed = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    const row = rowRefs.current[selectedIndex];
    if (!row || row === revealed.current || !drawn()) return;
    revealed.current = row;
    const moving = row.getAnimations?.() ?? [];
    void Promise.all(moving.map((a) => a.finished.catch(() => undefined))).then(() => reveal(row));
  });

  useEffect(() => () => clearTimeout(redrawTimer.current), []);

  const remove = () => {
    const row = rowRefs.current[selectedIndex];
    const exit =
      row && !prefersReducedMotion()
        ? row.animate?.(
            [
              { opacity: 1, transform: "none" },
              { opacity: 0, transform: "translateX(12px)" },
            ],
            { duration: MOTION.fast },
          )
        : undefined;
    if (exit) exit.finished.then(props.onRemoveClicked, props.onRemoveClicked);
    else props.onRemoveClicked();
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>, index: number) => {
    if (!sortMode || index === 0 || drag || (e.target as HTMLElement).closest("button")) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const all = rows();
    const middles = all.map((r) => (r ? r.offsetTop + r.offsetHeight / 2 : 0));
    const pitch = all[1] && all[0] ? all[1].offsetTop - all[0].offsetTop || DEFAULT_PITCH : DEFAULT_PITCH;
    setDrag({ source: index, target: index, startY: e.clientY, dy: 0, pitch, middles, order, released: false });
    setLifting(true);
    setTimeout(() => setLifting(false), LIFT_MS);
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!activeDrag || activeDrag.released) return;
    const dy = e.clientY - activeDrag.startY;
    const pointer = activeDrag.middles[activeDrag.source] + dy;
    setDrag({ ...activeDrag, dy, target: dragTargetIndex(pointer, activeDrag.middles, activeDrag.source) });
  };
  const onPointerUp = () => {
    if (!activeDrag || activeDrag.released) return;
    const { source, target } = activeDrag;
    if (target === source) {
      endDrag("settle");
      return;
    }
    // The rows hold where they were let go until the list is drawn in its new order.
    pendingGlide.current = { tops: visualTops(rows(), ids), draggedId: ids[source], kind: "drop" };
    setDrag({ ...activeDrag, released: true });
    redrawTimer.current = setTimeout(() => endDrag("reset"), REDRAW_WAIT_MS);
    props.onLayerMoved(source, target);
  };

  const editingLayer = editing !== null ? layers[editing] : undefined;

  return (
    <section className="dv-layers">
      <header className="dv-layers__head">
        <span className="dv-layers__title">{t("deviceControlLayers")}:</span>
        <span className="dv-grow" />
        <IconButton label={t("removeLayer")} disabled={!canRemove} onClick={remove}>
          <Trash2 size={16} aria-hidden="true" />
        </IconButton>
        <IconButton label={t("addLayer")} disabled={!canAdd} onClick={props.onAddClicked}>
          <Plus size={16} aria-hidden="true" />
        </IconButton>
        <IconButton
          label={t("layerSort")}
          disabled={layers.length <= 1}
          aria-pressed={sortMode}
          onClick={() => setSortMode((s) => !s)}
        >
          <ArrowUpDown size={16} aria-hidden="true" />
        </IconButton>
      </header>
      <p className="dv-layers__remaining">
        {t("presetRemaining")} <strong>{props.availableLayers}</strong> {t("presetLayerUnit")}
      </p>
      {sortMode && <p className="dv-layers__hint">{t("layerSortHint")}</p>}
      {/* A grid of rows: one Tab stop (the selected row), arrows move between rows and into a row's
          buttons, Enter or Space chooses; the buttons are the row's cells, not part of its name. */}
      <GridList
        className="dv-layers__list"
        aria-label={t("keymapLayerAria")}
        selectionMode={sortMode ? "none" : "single"}
        disallowEmptySelection
        // Rows are known by their layer's id (a row keeps its id when the list moves), chosen by index.
        selectedKeys={layers[selectedIndex] ? [layers[selectedIndex].id] : []}
        onSelectionChange={(keys) => {
          const [id] = keys === "all" ? [] : [...keys];
          const index = ids.indexOf(id as number);
          if (index >= 0 && index !== selectedIndex) props.onLayerClicked(index);
        }}
      >
        {layers.map((layer, i) => {
          const main = i === 0 || layer.id === MAIN_LAYER_ID;
          const dragged = activeDrag?.source === i;
          return (
            <GridListItem
              key={layer.id}
              id={layer.id}
              textValue={layer.name || String(i)}
              ref={(el: HTMLDivElement | null) => void (rowRefs.current[i] = el)}
              data-layer-id={layer.id}
              className={[
                "dv-layer-row",
                i === selectedIndex && "dv-layer-row--selected",
                dragged && "dv-layer-row--dragged",
                layer.id === props.highlightedLayerId && "dv-layer-row--highlight",
                sortMode && !main && "dv-layer-row--sortable",
              ]
                .filter(Boolean)
                .join(" ")}
              style={dragRowStyle(i, activeDrag, lifting)}
              onPointerDown={(e) => onPointerDown(e, i)}
              onPointerMove={onPointerMove}
              onPointerUp={onPointerUp}
              onPointerCancel={() => activeDrag && !activeDrag.released && endDrag("cancel")}
            >
              {!main &&
                (icons[i] ?? []).map((p) => (
                  <PlatformIcon
                    key={p}
                    platform={p}
                    title={t(p === "desktop" ? "layerPlatformDesktop" : "layerPlatformMobile")}
                  />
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
                  <RowButton label={t("renameLayer")} onClick={() => setEditing(i)}>
                    <Pencil size={14} aria-hidden="true" />
                  </RowButton>
                  {props.onShareClicked && (
                    <RowButton label={t("shareLayer")} onClick={() => props.onShareClicked!(i)}>
                      <Share2 size={14} aria-hidden="true" />
                    </RowButton>
                  )}
                </>
              )}
              {!main && sortMode && (
                <>
                  <RowButton label={t("layerMoveUp")} disabled={i === 1} onClick={() => props.onLayerMoved(i, i - 1)}>
                    <ArrowUp size={14} aria-hidden="true" />
                  </RowButton>
                  <RowButton
                    label={t("layerMoveDown")}
                    disabled={i === layers.length - 1}
                    onClick={() => props.onLayerMoved(i, i + 1)}
                  >
                    <ArrowDown size={14} aria-hidden="true" />
                  </RowButton>
                </>
              )}
            </GridListItem>
          );
        })}
      </GridList>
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
