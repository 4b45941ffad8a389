// The floating capsule and its task card.
// One wrapper per native command, named after it; replies get their types where the pages read them.
import { bridge } from "../index";

export const floatingIsOpen = <T = unknown>(): Promise<T> => bridge().invoke<T>("floating_is_open");
export const floatingToggle = <T = unknown>(open: unknown, config: unknown): Promise<T> => bridge().invoke<T>("floating_toggle", { open, config });
export const floatingSetConfig = <T = unknown>(config: unknown): Promise<T> => bridge().invoke<T>("floating_set_config", { config });
export const floatingResetPosition = <T = unknown>(): Promise<T> => bridge().invoke<T>("floating_reset_position");
export const floatingGetConfig = <T = unknown>(): Promise<T> => bridge().invoke<T>("floating_get_config");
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
