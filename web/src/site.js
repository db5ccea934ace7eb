/// <reference path="./build-settings.d.ts" />
// Names of the video site, the same that the back end's link reading knows.
export const VIDEO_MAIN_DOMAIN = 'youtube.com';
export const VIDEO_SHORT_HOST = 'youtu.be';
export const VIDEO_SITE_NAME = 'youtube';

// Build settings, written into the bundle by cmake/web.cmake (the CMake cache
// variables of the same names). Run from its sources, as the unit tests run
// it, the page has none.
/** The extension's listings in the two browser stores. */
export const EXTENSION_LISTINGS = {
  chrome: typeof KORVANEL_EXTENSION_CHROME_URL === 'string' ? KORVANEL_EXTENSION_CHROME_URL : '',
  edge: typeof KORVANEL_EXTENSION_EDGE_URL === 'string' ? KORVANEL_EXTENSION_EDGE_URL : '',
};
/** The update site's host, which the update controls name. */
export const UPDATE_HOST = typeof KORVANEL_UPDATE_HOST === 'string' ? KORVANEL_UPDATE_HOST : '';
