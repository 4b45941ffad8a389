declare const __APP_VERSION__: string;

interface ImportMetaEnv {
  /** The download host of this build (CMake's DV_DOWNLOAD_HOST). */
  readonly VITE_DV_DOWNLOAD_HOST?: string;
  /** The manifest verification key of this build (CMake's DV_MANIFEST_PUBLIC_KEY). */
  readonly VITE_DV_MANIFEST_PUBLIC_KEY?: string;
}

declare module "virtual:notice" {
  const text: string;
  export default text;
}
