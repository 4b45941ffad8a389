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
export const floatingToggle = (open: boolean, config: FloatingConfig): Promise<boolean> => bridge().invoke<boolean>("floating_toggle", { open, config });
/** Resolves with the settings as stored. */
export const floatingSetConfig = (config: FloatingConfig): Promise<FloatingConfig> => bridge().invoke<FloatingConfig>("floating_set_config", { config });
export const floatingResetPosition = (): Promise<null> => bridge().invoke<null>("floating_reset_position");
export const floatingGetConfig = (): Promise<FloatingConfig> => bridge().invoke<FloatingConfig>("floating_get_config");
export const floatingGetPosition = <T = unknown>(): Promise<T> => bridge().invoke<T>("floating_get_position");
export const floatingMove = <T = unknown>(x: unknown, y: unknown): Promise<T> => bridge().invoke<T>("floating_move", { x, y });
export const floatingSetSize = <T = unknown>(width: unknown, height: unknown): Promise<T> => bridge().invoke<T>("floating_set_size", { width, height });
export const floatingUpdateDetail = <T = unknown>(detail: unknown): Promise<T> => bridge().invoke<T>("floating_update_detail", { detail });
export const floatingGetEnvironment = <T = unknown>(): Promise<T> => bridge().invoke<T>("floating_get_environment");
export const floatingApplyFrame = <T = unknown>(frame: unknown): Promise<T> => bridge().invoke<T>("floating_apply_frame", { frame });
export const floatingSavePlacement = <T = unknown>(placement: unknown): Promise<T> => bridge().invoke<T>("floating_save_placement", { placement });
export const floatingGetDetail = <T = unknown>(): Promise<T> => bridge().invoke<T>("floating_get_detail");
export const floatingDetailAction = <T = unknown>(action: unknown, revision?: unknown): Promise<T> => bridge().invoke<T>("floating_detail_action", { action, revision });
export const floatingTransparencySupported = <T = unknown>(): Promise<T> => bridge().invoke<T>("floating_transparency_supported");
