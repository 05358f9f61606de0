// Build-time configuration (see vite.config.ts).
declare const __ZELVON_API_URL__: string;
declare const __ZELVON_BACKEND_URL__: string;
declare const __ZELVON_BACKEND_KEY__: string;
declare const __ZELVON_SITE_URL__: string;

function defined(read: () => string, fallback: string): string {
  try {
    return read();
  } catch {
    return fallback;
  }
}

const stripSlashes = (url: string) => url.replace(/\/+$/, "");

/** The dictation service's base address, without trailing "/". */
export const serviceBaseUrl = stripSlashes(defined(() => __ZELVON_API_URL__, "http://127.0.0.1:8787"));
export const backendUrl = stripSlashes(defined(() => __ZELVON_BACKEND_URL__, ""));
export const backendKey = defined(() => __ZELVON_BACKEND_KEY__, "");
export const siteUrl = stripSlashes(defined(() => __ZELVON_SITE_URL__, ""));

export const desktopStateChannelName = "zelvon:v2:desktop-state";
export const languageDialogHandoffKey = "zelvon:dictation-language-dialog";
export const handoffFreshnessMs = 30_000;
export const tooltipDelayMs = 200;
