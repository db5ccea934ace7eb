// The distill tab: provider, model and note language, the consent card and
// the submit. Entry points called by the frame; they do nothing until the tab is built.

/** Connects the form, the selects and the cards (at start-up). */
export function wireDistill() {}

/** The form's submit: queues the link for a distilled note. Runs under `runBusy`. */
export async function submitDistill() {}

/**
 * Takes the settings view read at start-up (saved provider and model, last
 * models, note language, key presence).
 * @param {unknown} view
 */
export function applyConfig(view) {
  void view;
}

/** Loads the selected provider's models, preferring `model`. @param {string} model */
export async function loadModels(model) {
  void model;
}

/** Redraws the line that says no key is stored for the chosen provider. */
export function showKeyMissing() {}

/** Redraws the run line, the model note and the model select's special entries. */
export function relabelDistill() {}
