import { Tooltip } from "../../app/ui/Tooltip";
import { PLATFORM_BITMAPS, type Platform } from "./layerIcons";

export interface PlatformIconProps {
  platform: Platform;
  size?: number;
  lit?: boolean;
  title?: string;
}

/** The keyboard screen's 16 × 16 platform bitmap, one square per lit pixel. */
export function PlatformIcon({ platform, size = 14, lit = true, title }: PlatformIconProps) {
  const rows = PLATFORM_BITMAPS[platform];
  const icon = (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      shapeRendering="crispEdges"
      className="dv-platform-icon"
      style={{ opacity: lit ? 1 : 0.35 }}
      role={title ? "img" : undefined}
      aria-label={title}
      aria-hidden={title ? undefined : true}
    >
      {rows.flatMap((row, y) =>
        [...row].map((c, x) =>
          c === "#" ? <rect key={`${x}-${y}`} x={x} y={y} width={1} height={1} fill="currentColor" /> : null,
        ),
      )}
    </svg>
  );
  return title ? <Tooltip label={title}>{icon}</Tooltip> : icon;
}
