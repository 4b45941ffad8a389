// The dashboard's box at the top of the keymap editor's sidebar, and the feed of the editor's layer
// names into the monitor's layer-to-harness map.
import { useEffect, useRef } from "react";
import { useKeymapLayers } from "../editor";
import { useMonitorControls } from "./controls/monitorControls";
import { buildLayerHarnessMap } from "./harness";
import { SidebarMonitorControls } from "./sidebar/SidebarMonitorControls";
import { HarnessTokenPanel } from "./tokens/HarnessTokenPanel";
import "./dashboard.css";

/** Hands the map of the editor's current layers to the monitor each time it changes. */
function useHarnessMappingFeed(): void {
  const keymap = useKeymapLayers();
  const { updateHarnessMapping } = useMonitorControls();
  const sent = useRef("");
  useEffect(() => {
    if (!keymap) return;
    const map = buildLayerHarnessMap(keymap.layers, keymap.presets);
    const key = JSON.stringify(map);
    if (key === sent.current) return;
    sent.current = key;
    updateHarnessMapping(map);
  }, [keymap, updateHarnessMapping]);
}

export function DashboardSidebar() {
  const { monitorSupported } = useMonitorControls();
  useHarnessMappingFeed();
  if (!monitorSupported) return <HarnessTokenPanel />;
  return (
    <div className="dv-dashboard-box">
      <SidebarMonitorControls />
      <hr className="dv-dashboard-box__divider" />
      <HarnessTokenPanel embedded />
    </div>
  );
}
