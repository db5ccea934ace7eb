// The back end as the page calls it: one function per command and shell
// service the page uses, with the types of their arguments and answers.
// Every other module reaches the back end through these, so a command's name
// is written here alone (the update controls, served as their own asset,
// keep their own calls). The page's unit tests hold the names against the
// command table that `korvanel-headless --list-commands` prints. Grouped and
// ordered as that table is; each function resolves with the command's answer
// or rejects with its error text.
import { invoke, invokeText, listen } from './seam.js';

// ---- Answers ----------------------------------------------------------------

/** @typedef {{provider: string, set: boolean | null}} KeyPresence */
/**
 * The settings as the page shows them (`get_config`).
 * @typedef {{provider: string, model: string, last_models: Record<string, string>, vault_dir: string,
 *   vault_storage: string, vault_typed: boolean, ui_language: string, note_language: string,
 *   first_run: string, consent_count: number, api_key_set: boolean, key_storage: string,
 *   keys: KeyPresence[]}} ConfigView
 */
/**
 * One provider of the catalogue; its texts are keyed.
 * @typedef {{id: string, label: string, needs_key: boolean, key_url: string, key_steps: string[],
 *   model_help: {id: string, what: string}[], model_note: string, fallback_models: string[],
 *   default_models: string[]}} ProviderCard
 */
/**
 * A provider's models; a failure to list them is the keyed `note`.
 * @typedef {{models: string[], from_provider: boolean, note: string | null, default_model: string | null,
 *   ollama: string | null}} ModelList
 */
/** @typedef {{model: string, size: string, download_url: string, memory_gb: number | null, min_memory_gb: number}} Recommended */
/** @typedef {{model: string, status: string, completed: number, total: number, done: boolean, error: string | null}} Pull */
/** A passage of a note that holds the searched words. @typedef {{note: string, title: string, text: string, url: string}} Hit */
/**
 * A row of the queue (`queue_snapshot`, and the new row of the enqueue
 * commands). The back end sends every field; the page reads each as optional.
 * @typedef {{
 *   id: string, url: string, status: string, title?: string | null, note_path?: string | null,
 *   fetched_by?: string | null, fell_back?: boolean,
 *   source_words?: {found: number, total: number, missed: string[]} | null,
 *   last_error?: string | null, attempts?: number, next_attempt_at?: number | null,
 *   provider?: string | null, model?: string | null, created_at?: number | null,
 *   finished_at?: number | null, mode?: string | null
 * }} Row
 */
/**
 * @typedef {{listening: boolean, port: number, pairing_code: string,
 *   extension_connected: boolean, seconds_since_poll: number | null}} BridgeStatus
 */
/** A file the system handed over, read. @typedef {{name: string, text: string, readable: boolean}} OpenedFile */
/** @typedef {{this: string, other_installed: boolean}} Twins */
/**
 * Local files dropped on the window, which the window took from the web view:
 * each file by number and name, and the drop's URI list and plain text.
 * @typedef {{files: {id: number, name: string}[], uri_list: string, text: string}} WindowDrop
 */
/** @typedef {'files-opened' | 'files-dropped' | 'link-sent' | 'tray-host-changed'} BackEndEvent */

/**
 * @param {string} cmd
 * @param {Record<string, unknown>} [args]
 * @returns {Promise<any>}
 */
const call = (cmd, args) => invoke(cmd, args);

// ---- Settings, language, keys, tour and consent -------------------------

/** @returns {Promise<ConfigView>} */
export const getConfig = () => call('get_config');
/** @param {string} provider @param {string} model @returns {Promise<null>} */
export const setSelection = (provider, model) => call('set_selection', { provider, model });
/** @param {string} choice "video", "interface" or "both" @returns {Promise<null>} */
export const setNoteLanguage = (choice) => call('set_note_language', { choice });
/** @param {string} language a catalog code, "" to follow the system @returns {Promise<null>} */
export const setUiLanguage = (language) => call('set_ui_language', { language });
/** @returns {Promise<string>} the stored choice, "" when it follows the system */
export const getUiLanguage = () => call('get_ui_language');
/** @returns {Promise<string[]>} */
export const systemLanguages = () => call('system_languages');
/** @param {string} provider @param {string} key @returns {Promise<null>} */
export const setKey = (provider, key) => call('set_key', { provider, key });
/** @param {string} provider @returns {Promise<null>} */
export const forgetKey = (provider) => call('forget_key', { provider });
/** @returns {Promise<KeyPresence[]>} */
export const keyPresence = () => call('key_presence');
/** @returns {Promise<boolean>} */
export const tourDue = () => call('tour_due');
/** @returns {Promise<null>} */
export const tourSeen = () => call('tour_seen');
/** @param {string} provider @returns {Promise<boolean>} */
export const consentNeeded = (provider) => call('consent_needed', { provider });
/** @param {string} provider @returns {Promise<null>} */
export const grantAiConsent = (provider) => call('grant_ai_consent', { provider });
/** @returns {Promise<null>} */
export const resetAiConsent = () => call('reset_ai_consent');
/**
 * @param {string} kind "feedback" or "bug"
 * @param {string} text
 * @param {string} email
 * @param {boolean} isPrivate
 * @returns {Promise<null>}
 */
export const sendFeedback = (kind, text, email, isPrivate) =>
  call('send_feedback', { kind, text, email, private: isPrivate });

// ---- Providers, models and the local model runtime ------------------------

/** @returns {Promise<ProviderCard[]>} */
export const providerCatalogue = () => call('provider_catalogue');
/** @param {string} provider @returns {Promise<ModelList>} listed with the stored key */
export const listModels = (provider) => call('list_models', { provider, apiKey: null });
/** @returns {Promise<Recommended>} */
export const ollamaRecommended = () => call('ollama_recommended');
/** @param {string} model @returns {Promise<null>} */
export const ollamaPull = (model) => call('ollama_pull', { model });
/** @returns {Promise<Pull | null>} null when no download was started */
export const ollamaPullStatus = () => call('ollama_pull_status');

// ---- The notes folder and filed notes ------------------------------------

/** @param {string} vaultDir @returns {Promise<null>} */
export const setVaultDir = (vaultDir) => call('set_vault_dir', { vaultDir });
/** @returns {Promise<boolean>} whether a folder was chosen and stored */
export const chooseVaultFolder = () => call('choose_vault_folder');
/**
 * @param {string} url
 * @param {boolean} captions
 * @returns {Promise<string | null>} the file name of the newest note already filed for the link
 */
export const filedNote = (url, captions) => call('filed_note', { url, captions });
/** @param {string} url @param {boolean} captions @returns {Promise<null>} */
export const openFiledNote = (url, captions) => call('open_filed_note', { url, captions });
/** @param {string} id a queue row's @returns {Promise<null>} */
export const revealNote = (id) => call('reveal_note', { id });
/** @param {string} query @returns {Promise<Hit[]>} */
export const searchNotes = (query) => call('search_notes', { query });
/** @returns {Promise<null>} */
export const fileSampleNote = () => call('file_sample_note');
/** @param {string} name @param {string} text @returns {Promise<string>} the file name of the note written */
export const fileTranscript = (name, text) => call('file_transcript', { name, text });
/** @param {string} url @returns {Promise<Row>} */
export const enqueueCaptions = (url) => call('enqueue_captions', { url });

// ---- The queue and the rating prompt ---------------------------------------

/** @param {string} url @param {string} provider @param {string} model @returns {Promise<Row>} */
export const enqueueLink = (url, provider, model) => call('enqueue_link', { url, provider, model });
/**
 * Every row in insertion order, as the JSON text of the answer (a `Row[]`):
 * an unchanged queue gives the same text, which the poll need not parse.
 * @returns {Promise<string>}
 */
export const queueSnapshotText = () => invokeText('queue_snapshot');
/** @param {string} id @returns {Promise<null>} */
export const removeQueueItem = (id) => call('remove_queue_item', { id });
/** @param {string} id @returns {Promise<null>} */
export const retryQueueItem = (id) => call('retry_queue_item', { id });
/** @returns {Promise<boolean>} */
export const ratingMoment = () => call('rating_moment');
/** @returns {Promise<string | null>} */
export const reviewPage = () => call('review_page');
/** @returns {Promise<null>} */
export const openReviewPage = () => call('open_review_page');

// ---- The bridge, opened files, versions and the other installed copy ------

/** @returns {Promise<BridgeStatus>} */
export const bridgeStatus = () => call('bridge_status');
/** @returns {Promise<OpenedFile[]>} */
export const takeOpenedFiles = () => call('take_opened_files');
/** @returns {Promise<string>} */
export const appVersion = () => call('app_version');
/** @returns {Promise<string>} the date as of which the help text is current */
export const helpAsOf = () => call('help_as_of');
/** @returns {Promise<Twins>} */
export const twinInstall = () => call('twin_install');
/** @returns {Promise<null>} */
export const openInstalledApps = () => call('open_installed_apps');

// ---- Plugins ------------------------------------------------------------------

/** Opens a web or mail address with its default application. @param {string} url @returns {Promise<null>} */
export const openUrl = (url) => call('plugin:opener|open_url', { url });
/** Whether a tray host shows the program's icon (a close then hides the window). @returns {Promise<boolean>} */
export const trayIconShown = () => call('plugin:tray|icon_shown');
/** The drops of local files the window took since the last take. @returns {Promise<WindowDrop[]>} */
export const takeDrops = () => call('plugin:drop|take');
/**
 * The text of a file of the drops last taken; rejects when it is no regular
 * file, cannot be read or holds more than `limit` bytes.
 * @param {number} id
 * @param {number} limit
 * @returns {Promise<string>}
 */
export const readDroppedFile = (id, limit) => call('plugin:drop|read', { id, limit });
/**
 * Hears an event of the back end: "files-opened" (the system handed files
 * over), "files-dropped" (the window took a drop of local files),
 * "link-sent" (the browser extension queued a link) or "tray-host-changed"
 * (a tray host came or left).
 * @param {BackEndEvent} event
 * @param {() => void} handler
 * @returns {Promise<void>}
 */
export const hear = (event, handler) => listen(event, () => handler());
