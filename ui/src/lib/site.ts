// The project site and the release, fixed at build time (LUMARO_PROJECT_SITE_URL, LUMARO_VERSION).
declare const __LUMARO_SITE_URL__: string;
declare const __LUMARO_VERSION__: string;

export const SITE_URL: string = __LUMARO_SITE_URL__;

/** The host-name part of the site address, as the texts and the footer link show it. */
export const SITE_HOST: string = (() => {
  try {
    return new URL(SITE_URL).hostname || SITE_URL;
  } catch {
    return SITE_URL;
  }
})();

export const VERSION: string = __LUMARO_VERSION__;
