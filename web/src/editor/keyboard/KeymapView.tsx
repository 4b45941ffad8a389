import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n";
import { keySurfaceClassName } from "../keyvalue/keySurface";
import type { BehaviorMap, Keymap as KeymapData, PhysicalLayouts } from "../types";
import { CapName } from "./CapName";
import { bindingSpokenText, visualKeyIndex } from "./keyLabels";
import { activeLayout, autoZoom, buildCaps, layoutSize, scalePosition, type KeyCap, type LayoutZoom } from "./caps";

export const ONE_U = 48;

export interface KeyProps {
  selected: boolean;
  width: number;
  height: number;
  oneU: number;
  knob: boolean;
  position?: number;
  /** The accessible name: the key's number as the key panel shows it and its binding. */
  label?: string;
  onClick?: () => void;
  children?: ReactNode;
}

export function Key({ selected, knob, position, label, onClick, children }: KeyProps) {
  const { t } = useI18n();
  const blank = position === undefined;
  return (
    <button
      type="button"
      className={`dv-cap ${keySurfaceClassName(selected, false)}${knob ? " dv-cap--knob" : ""}${blank ? " dv-cap--blank" : ""}`}
      aria-label={blank ? undefined : (label ?? t("keyAriaPosition", { n: position + 1 }))}
      aria-pressed={blank ? undefined : selected}
      tabIndex={blank ? -1 : 0}
      onClick={blank ? undefined : onClick}
    >
      <span className="dv-cap__content">{children}</span>
    </button>
  );
}

export interface PhysicalLayoutProps {
  caps: KeyCap[];
  /** The accessible name of the cap at a key position. */
  capLabel?: (position: number) => string;
  selectedPosition?: number;
  oneU?: number;
  zoom: LayoutZoom;
  onKeyClicked: (position: number) => void;
}

export function PhysicalLayout({
  caps,
  capLabel,
  selectedPosition,
  oneU = ONE_U,
  zoom,
  onKeyClicked,
}: PhysicalLayoutProps) {
  const outer = useRef<HTMLDivElement>(null);
  const size = layoutSize(caps, oneU);
  const [auto, setAuto] = useState(1);

  useLayoutEffect(() => {
    if (zoom !== "auto" || !outer.current) return;
    const parent = outer.current;
    const measure = () =>
      setAuto(
        autoZoom({ width: parent.clientWidth, height: parent.clientHeight }, size, {
          width: window.innerWidth,
          height: window.innerHeight,
        }),
      );
    measure();
    window.addEventListener("resize", measure);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : undefined;
    observer?.observe(parent);
    return () => {
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, [zoom, size.width, size.height]);

  const scale = zoom === "auto" ? auto : zoom || 1;
  // The frame takes the board's scaled size, so centring and scrolling see what is drawn.
  return (
    <div className="dv-layout" ref={outer}>
      <div className="dv-layout__frame" style={{ width: size.width * scale, height: size.height * scale }}>
        <div
          className="dv-layout__board"
          style={{ width: size.width, height: size.height, transform: `scale(${scale})` }}
        >
          {caps.map((cap) => (
            <div key={cap.id} className="dv-layout__slot" style={scalePosition(cap, oneU)}>
              <Key
                selected={cap.position !== undefined && cap.position === selectedPosition}
                width={cap.width}
                height={cap.height}
                oneU={oneU}
                knob={cap.knob}
                position={cap.position}
                label={cap.position !== undefined ? capLabel?.(cap.position) : undefined}
                onClick={() => cap.position !== undefined && onKeyClicked(cap.position)}
              >
                {cap.name && <CapName name={cap.name} />}
              </Key>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

export interface KeymapProps {
  layouts: PhysicalLayouts | undefined;
  keymap: KeymapData;
  /** The keyboard's behaviours, for the keys' accessible names. */
  behaviors?: BehaviorMap;
  zoom: LayoutZoom;
  selectedLayerIndex: number;
  selectedKeyPosition?: number;
  knobPositions: number[];
  onKeyPositionClicked: (position: number) => void;
}

export function Keymap({
  layouts,
  keymap,
  behaviors,
  zoom,
  selectedLayerIndex,
  selectedKeyPosition,
  knobPositions,
  onKeyPositionClicked,
}: KeymapProps) {
  const { t, lang } = useI18n();
  const layer = keymap.layers[selectedLayerIndex];
  if (!layer) return null;
  const layout = activeLayout(layouts);
  const caps = buildCaps(layout, layer, knobPositions);
  const capLabel = (position: number) => {
    const n = visualKeyIndex(layout.keys, position);
    const binding = behaviors ? bindingSpokenText(layer.bindings[position], behaviors, lang) : "";
    return binding ? t("keyAriaBinding", { n, binding }) : t("keyAriaPosition", { n });
  };
  return (
    <PhysicalLayout
      caps={caps}
      capLabel={capLabel}
      selectedPosition={selectedKeyPosition}
      zoom={zoom}
      onKeyClicked={onKeyPositionClicked}
    />
  );
}
