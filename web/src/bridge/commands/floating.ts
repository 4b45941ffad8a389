// The floating capsule and its task card.
// One wrapper per native command, named after it; replies get their types where the pages read them.
import { bridge } from "../index";

/** Where the capsule is docked, in physical pixels of its own top-left corner. */
export interface CapsulePlacement {
  x: number;
  y: number;
  edge: string | null;
}

/** The floating windows' settings; `x`, `y` (logical pixels) null means "keep the stored position". */
export interface FloatingConfig {
  alwaysOnTop: boolean;
  clickThrough: boolean;
  showTokens: boolean;
  showStates: boolean;
  collapsed: boolean;
  x: number | null;
  y: number | null;
  placement?: CapsulePlacement | null;
}

export const floatingIsOpen = (): Promise<boolean> => bridge().invoke<boolean>("floating_is_open");
/** Resolves with whether the capsule is open afterwards. */
export const floatingToggle = (open: boolean, config: FloatingConfig): Promise<boolean> =>
  bridge().invoke<boolean>("floating_toggle", { open, config });
/** Resolves with the settings as stored. */
export const floatingSetConfig = (config: FloatingConfig): Promise<FloatingConfig> =>
  bridge().invoke<FloatingConfig>("floating_set_config", { config });
export const floatingResetPosition = (): Promise<null> => bridge().invoke<null>("floating_reset_position");
export const floatingGetConfig = (): Promise<FloatingConfig> => bridge().invoke<FloatingConfig>("floating_get_config");

/** A rectangle; physical pixels for window frames and work areas. */
export interface FloatingRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** One monitor: its work area (without docked bars) and its scale factor. */
export interface FloatingMonitorArea {
  area: FloatingRect;
  scale: number;
}

/** The desktop around the capsule, physical pixels: pointer, monitors, stored placement, the capsule window. */
export interface FloatingEnvironment {
  cursor: { x: number; y: number };
  monitors: FloatingMonitorArea[];
  placement: CapsulePlacement | null;
  window: FloatingRect;
  scale: number;
}

/** A task card hand-over: the card window's frame (physical) and the card's view, opaque to the native side. */
export interface FloatingDetailRequest<View = unknown> {
  revision: number;
  frame: FloatingRect;
  view: View;
}

export type FloatingDetailAction =
  | "ready"
  | "ready-focus"
  | "enter"
  | "leave"
  | "focus"
  | "blur"
  | "dismiss"
  | "left"
  | "top"
  | "bottom"
  | "right"
  | "open-client"
  | "close";

/** The capsule's outer corner in logical pixels; null without a capsule. */
export const floatingGetPosition = (): Promise<[number, number] | null> =>
  bridge().invoke<[number, number] | null>("floating_get_position");
export const floatingMove = (x: number, y: number): Promise<null> => bridge().invoke<null>("floating_move", { x, y });
export const floatingSetSize = (width: number, height: number): Promise<null> =>
  bridge().invoke<null>("floating_set_size", { width, height });
/** null withdraws the card. */
export const floatingUpdateDetail = (detail: FloatingDetailRequest | null): Promise<null> =>
  bridge().invoke<null>("floating_update_detail", { detail });
export const floatingGetEnvironment = (): Promise<FloatingEnvironment> =>
  bridge().invoke<FloatingEnvironment>("floating_get_environment");
export const floatingApplyFrame = (frame: FloatingRect): Promise<null> =>
  bridge().invoke<null>("floating_apply_frame", { frame });
export const floatingSavePlacement = (placement: CapsulePlacement): Promise<null> =>
  bridge().invoke<null>("floating_save_placement", { placement });
export const floatingGetDetail = <View = unknown>(): Promise<FloatingDetailRequest<View> | null> =>
  bridge().invoke<FloatingDetailRequest<View> | null>("floating_get_detail");
/** `revision` only for "ready" and "ready-focus"; omitted, it is sent as null. */
export const floatingDetailAction = (action: FloatingDetailAction, revision?: number): Promise<null> =>
  bridge().invoke<null>("floating_detail_action", { action, revision: revision ?? null });
export const floatingTransparencySupported = (): Promise<boolean> =>
  bridge().invoke<boolean>("floating_transparency_supported");
