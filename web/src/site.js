// Names of the video site, the same that the back end's link reading knows.
export const VIDEO_MAIN_DOMAIN = 'youtube.com';
export const VIDEO_SHORT_HOST = 'youtu.be';
export const VIDEO_SITE_NAME = 'youtube';
