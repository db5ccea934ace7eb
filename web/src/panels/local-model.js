// The local-model card of the distill tab. Entry points called by the frame;
// they do nothing until the card is built.

/** Keeps the `ollama_recommended` answer read at start-up. @param {unknown} recommended */
export function setRecommended(recommended) {
  void recommended;
}

/** Reads the download status and draws its progress. */
export async function pollPull() {}

/** Whether the card knows of a running download (the page then polls it every second). */
export function downloading() {
  return false;
}

/** Redraws the card and its progress line in the current language. */
export function relabelLocalModel() {}
