import { useState } from "react";
import { PanelRightOpen } from "lucide-react";
import { useI18n } from "../../i18n";
import { Tooltip } from "../../app/ui/Tooltip";
import { LayerPresetRail, type LayerPresetRailProps } from "../rail/LayerPresetRail";

/** Windows this narrow start with the rail collapsed. */
export const RAIL_COLLAPSED_MAX_WIDTH = 1279;

/** The rail in its column, or the bar that expands it; collapsing removes the rail (and its state). */
export function PresetRailHost(props: Omit<LayerPresetRailProps, "onCollapse">) {
  const { t } = useI18n();
  const [collapsed, setCollapsed] = useState(
    () => typeof window !== "undefined" && window.innerWidth <= RAIL_COLLAPSED_MAX_WIDTH,
  );
  return (
    <div className={`dv-editor__rail${collapsed ? " dv-editor__rail--collapsed" : ""}`}>
      {collapsed ? (
        <Tooltip label={t("presetExpandRail")} className="dv-tooltip-anchor--fill">
          <button
            type="button"
            className="dv-raised-button dv-rail-bar"
            aria-label={t("presetExpandRail")}
            onClick={() => setCollapsed(false)}
          >
            <PanelRightOpen size={16} aria-hidden="true" />
            <span>{t("layerPresets")}</span>
          </button>
        </Tooltip>
      ) : (
        <LayerPresetRail {...props} onCollapse={() => setCollapsed(true)} />
      )}
    </div>
  );
}
