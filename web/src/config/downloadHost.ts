// The download host and the manifest verification key of this build. Both are build settings
// (CMake's DV_DOWNLOAD_HOST and DV_MANIFEST_PUBLIC_KEY, handed to Vite as VITE_DV_*), shared with the
// native side; a page built outside that build has neither and must not reach any host.
export const DOWNLOAD_HOST: string = import.meta.env.VITE_DV_DOWNLOAD_HOST ?? "";
export const MANIFEST_PUBLIC_KEY: string = import.meta.env.VITE_DV_MANIFEST_PUBLIC_KEY ?? "";

const PLAIN = /[A-Za-z0-9\-._~/]/;

/**
 * The HTTPS address of an object key on the download host, encoded as the native side does it:
 * every UTF-8 byte outside A-Z a-z 0-9 - . _ ~ / becomes %XX (a space is %20, é is %C3%A9).
 */
export function downloadObjectUrl(key: string, host: string = DOWNLOAD_HOST): string {
  let path = "";
  for (const byte of new TextEncoder().encode(key)) {
    const c = String.fromCharCode(byte);
    path += byte < 0x80 && PLAIN.test(c) ? c : `%${byte.toString(16).toUpperCase().padStart(2, "0")}`;
  }
  return `https://${host}/${path}`;
}
