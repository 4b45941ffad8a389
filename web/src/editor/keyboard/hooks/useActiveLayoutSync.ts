import { useEffect, useRef } from "react";
import type { KeymapDevice } from "../../data/device";
import type { KeymapCopy } from "../../data/keymapCopy";
import type { PhysicalLayouts } from "../../types";

/**
 * The active physical layout the editor holds starts at 0 with each connection value; a different one
 * the keyboard reports is sent back, and the keymap it answers with replaces the copy.
 */
export function useActiveLayoutSync(
  layouts: PhysicalLayouts | undefined,
  device: Pick<KeymapDevice, "setActivePhysicalLayout"> | null,
  copy: KeymapCopy,
  connectionValue: object,
): void {
  const held = useRef(0);
  useEffect(() => {
    held.current = 0;
  }, [connectionValue]);
  useEffect(() => {
    if (!layouts || !device || layouts.activeLayoutIndex === held.current) return;
    held.current = layouts.activeLayoutIndex;
    device.setActivePhysicalLayout(layouts.activeLayoutIndex).then(
      (reply) => (reply.ok ? copy.set(reply.ok) : console.warn("setActivePhysicalLayout refused", reply.err)),
      (error) => console.warn("setActivePhysicalLayout failed", error),
    );
  }, [layouts, device, copy]);
}
