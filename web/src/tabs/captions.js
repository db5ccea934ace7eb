// The captions tab: its link form, pasted transcripts and its draft.
// Entry points called by the frame; they do nothing until the tab is built.

/** Connects the form, the box and its draft (at start-up). */
export function wireCaptions() {}

/** The form's submit: files pasted text or queues the link. Runs under `runBusy`. */
export async function submitCaptions() {}
