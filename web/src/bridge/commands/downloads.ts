// Downloads, firmware and updates.
// One wrapper per native command, named after it; replies get their types where the pages read them.
import { bridge } from "../index";

export const fetchAppManifest = <T = unknown>(): Promise<T> => bridge().invoke<T>("fetch_app_manifest");
export const fetchFirmwareManifest = <T = unknown>(): Promise<T> => bridge().invoke<T>("fetch_firmware_manifest");
export const fetchLayerPresetIndex = <T = unknown>(): Promise<T> => bridge().invoke<T>("fetch_layer_preset_index");
export const fetchLayerPreset = <T = unknown>(file: unknown): Promise<T> => bridge().invoke<T>("fetch_layer_preset", { file });
export const downloadFirmwareAsset = <T = unknown>(name: unknown, sha256: unknown): Promise<T> => bridge().invoke<T>("download_firmware_asset", { name, sha256 });
export const findUf2Drive = <T = unknown>(): Promise<T> => bridge().invoke<T>("find_uf2_drive");
export const writeUf2ToDrive = <T = unknown>(drive: unknown, data: unknown, sha256: unknown): Promise<T> => bridge().invoke<T>("write_uf2_to_drive", { drive, data, sha256 });
export const clientDownloadInstaller = <T = unknown>(platform: unknown, filename: unknown, sha256: unknown): Promise<T> => bridge().invoke<T>("client_download_installer", { platform, filename, sha256 });
