// Names the bundler replaces with build settings (cmake/web.cmake); absent
// when the page runs from its sources.
declare const KORVANEL_EXTENSION_CHROME_URL: string | undefined;
declare const KORVANEL_EXTENSION_EDGE_URL: string | undefined;
declare const KORVANEL_UPDATE_HOST: string | undefined;
declare const KORVANEL_UPDATE_MODULE: string | undefined;
