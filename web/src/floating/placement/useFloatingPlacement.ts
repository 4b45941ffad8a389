// The capsule page's hold on its placement engine: started at mount and on every layout reset,
// re-checked every 3 s, disposed at unmount.
import { useCallback, useEffect, useRef, useState } from "react";
import { useNativeEvent } from "../../bridge/useNativeEvent";
import { useLatest } from "../../app/ui/useLatest";
import { floatingApplyFrame, floatingGetEnvironment, floatingSavePlacement } from "../../bridge/commands/floating";
import { isFloatingSupported } from "../../dashboard/controls/monitorControls";
import { initialLayout, type Point } from "./geometry";
import { PlacementEngine, type PlacementNative } from "./placementEngine";

const RECHECK_MS = 3000;

const nativePlacement: PlacementNative = {
  getEnvironment: floatingGetEnvironment,
  applyFrame: floatingApplyFrame,
  savePlacement: floatingSavePlacement,
};

export function useFloatingPlacement(onError: (error: unknown) => void) {
  const errorRef = useLatest(onError);
  const [inShell] = useState(isFloatingSupported);
  const engineRef = useRef<PlacementEngine | null>(null);
  const [layout, setLayout] = useState(initialLayout);

  useEffect(() => {
    const engine = new PlacementEngine(inShell ? nativePlacement : null, (error) => errorRef.current(error));
    engineRef.current = engine;
    engine.subscribe(() => setLayout(engine.layout));
    engine.start().catch(() => {});
    const timer = setInterval(() => engine.recheck().catch(() => {}), RECHECK_MS);
    return () => {
      engine.dispose();
      clearInterval(timer);
      if (engineRef.current === engine) engineRef.current = null;
    };
  }, [inShell, errorRef]);
  useNativeEvent(inShell, "floating-layout-reset", () => engineRef.current?.start().catch(() => {}), {
    onError: (error) => errorRef.current(error),
  });

  const expand = useCallback((expanded: boolean) => engineRef.current?.expand(expanded) ?? Promise.resolve(), []);
  const startDrag = useCallback(() => engineRef.current?.startDrag(), []);
  const move = useCallback((grip: Point) => engineRef.current?.move(grip), []);
  const finish = useCallback(
    (grip: Point, cancelled: boolean) => engineRef.current?.finish(grip, cancelled) ?? Promise.resolve(),
    [],
  );
  const dock = useCallback((edge: string | null) => engineRef.current?.dock(edge) ?? Promise.resolve(), []);
  return { layout, expand, startDrag, move, finish, dock };
}
