import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n";
import { keySurfaceClassName } from "../keyvalue/keySurface";
import type { Keymap as KeymapData, PhysicalLayouts } from "../types";
import { CapName } from "./CapName";
import { activeLayout, autoZoom, buildCaps, layoutSize, scalePosition, type KeyCap, type LayoutZoom } from "./caps";

export const ONE_U = 48;

export interface KeyProps {
  selected: boolean;
  width: number;
  height: number;
  oneU: number;
  knob: boolean;
  position?: number;
  onClick?: () => void;
  children?: ReactNode;
}

export function Key({ selected, knob, position, onClick, children }: KeyProps) {
  const { t } = useI18n();
  const blank = position === undefined;
  return (
    <button
      type="button"
      className={`dv-cap ${keySurfaceClassName(selected, false)}${knob ? " dv-cap--knob" : ""}${blank ? " dv-cap--blank" : ""}`}
      aria-label={blank ? undefined : t("keyAriaPosition", { n: position + 1 })}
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
  selectedPosition?: number;
  oneU?: number;
  zoom: LayoutZoom;
  onKeyClicked: (position: number) => void;
}

export function PhysicalLayout({ caps, selectedPosition, oneU = ONE_U, zoom, onKeyClicked }: PhysicalLayoutProps) {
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
  zoom: LayoutZoom;
  selectedLayerIndex: number;
  selectedKeyPosition?: number;
  knobPositions: number[];
  onKeyPositionClicked: (position: number) => void;
}

export function Keymap({
  layouts,
  keymap,
  zoom,
  selectedLayerIndex,
  selectedKeyPosition,
  knobPositions,
  onKeyPositionClicked,
}: KeymapProps) {
  const layer = keymap.layers[selectedLayerIndex];
  if (!layer) return null;
  const caps = buildCaps(activeLayout(layouts), layer, knobPositions);
  return (
    <PhysicalLayout
      caps={caps}
      selectedPosition={selectedKeyPosition}
      zoom={zoom}
      onKeyClicked={onKeyPositionClicked}
    />
  );
}
