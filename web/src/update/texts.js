// The update controls' own texts and the shortening of a failure's reason:
// pure functions, so that they are checked without a browser. The texts live
// here, not in the page's catalogs; three of them name the update site.

/** @typedef {'update.check' | 'update.checking' | 'update.none' | 'update.ready' | 'update.install' | 'update.installing' | 'update.failed' | 'update.install_failed'} UpdateKey */
/** @typedef {Record<string, Record<UpdateKey, string>>} UpdateTexts */

/** The longest reason shown, in UTF-16 code units, and what ends a shortened one. */
export const REASON_MAX = 160;
const ELLIPSIS = '...';

/**
 * The eight texts in each interface language, naming the update site `host`.
 * @param {string} host
 * @returns {UpdateTexts}
 */
export function updateTexts(host) {
  return {
    en: {
      'update.check': 'Check for updates',
      'update.checking': `Asking ${host} for a newer version...`,
      'update.none': 'This is the newest version of Korvanel.',
      'update.ready': 'Korvanel {version} is ready to install.',
      'update.install': 'Install and restart',
      'update.installing': 'Downloading and installing. Korvanel restarts by itself when it is done.',
      'update.failed': `Could not reach ${host}. Check the connection and try again.`,
      'update.install_failed': `Korvanel {version} could not be installed: {reason}. Download it from ${host} instead.`,
    },
    ar: {
      'update.check': 'التحقق من وجود تحديثات',
      'update.checking': `جارٍ سؤال ${host} عن إصدار أحدث...`,
      'update.none': 'هذا أحدث إصدار من Korvanel.',
      'update.ready': 'Korvanel {version} جاهز للتثبيت.',
      'update.install': 'التثبيت وإعادة التشغيل',
      'update.installing': 'جارٍ التنزيل والتثبيت. يُعيد Korvanel تشغيل نفسه عند الانتهاء.',
      'update.failed': `تعذّر الوصول إلى ${host}. تحقّق من الاتصال وحاول مرة أخرى.`,
      'update.install_failed': `تعذّر تثبيت Korvanel {version}: {reason}. نزّله من ${host} بدلًا من ذلك.`,
    },
    es: {
      'update.check': 'Buscar actualizaciones',
      'update.checking': `Preguntando a ${host} si hay una versión más reciente...`,
      'update.none': 'Esta es la versión más reciente de Korvanel.',
      'update.ready': 'Korvanel {version} está listo para instalarse.',
      'update.install': 'Instalar y reiniciar',
      'update.installing': 'Descargando e instalando. Korvanel se reinicia por sí mismo cuando termina.',
      'update.failed': `No se pudo contactar con ${host}. Comprueba la conexión y vuelve a intentarlo.`,
      'update.install_failed': `No se pudo instalar Korvanel {version}: {reason}. Descárgalo desde ${host} en su lugar.`,
    },
    fr: {
      'update.check': 'Rechercher des mises à jour',
      'update.checking': `Recherche d'une version plus récente auprès de ${host}...`,
      'update.none': "C'est la version la plus récente de Korvanel.",
      'update.ready': 'Korvanel {version} est prêt à être installé.',
      'update.install': 'Installer et redémarrer',
      'update.installing': "Téléchargement et installation. Korvanel redémarre de lui-même une fois l'opération terminée.",
      'update.failed': `Impossible de joindre ${host}. Vérifiez la connexion, puis réessayez.`,
      'update.install_failed': `Korvanel {version} n'a pas pu être installé : {reason}. Téléchargez-le plutôt depuis ${host}.`,
    },
  };
}

/**
 * The text of `key` in `language` (its first two letters, in any case), or
 * in English when that language has no table or lacks the key, with the
 * first "{version}" and the first "{reason}" filled in as they stand.
 * @param {UpdateTexts} texts
 * @param {string} language
 * @param {UpdateKey} key
 * @param {string} [version]
 * @param {string} [reason]
 */
export function textIn(texts, language, key, version = '', reason = '') {
  const lang = String(language ?? '').slice(0, 2).toLowerCase();
  const template = (Object.hasOwn(texts, lang) ? texts[lang][key] : undefined) ?? texts.en[key];
  // Filled in one pass over the template, with a function so that "$&" and
  // the like in a value stay as written.
  const filled = new Set();
  return template.replace(/\{(version|reason)\}/g, (whole, name) => {
    if (filled.has(name)) return whole;
    filled.add(name);
    return name === 'version' ? version : reason;
  });
}

/**
 * What a failure says, on one line and at most REASON_MAX code units long.
 * @param {unknown} error
 * @returns {string}
 */
export function failureReason(error) {
  let text;
  if (error instanceof Error) text = error.message;
  else if (typeof error === 'string') text = error;
  else {
    try {
      text = JSON.stringify(error);
    } catch {
      text = String(error);
    }
  }
  text = String(text ?? '').replace(/\p{White_Space}+/gu, ' ').trim();
  if (text === '') return 'unknown error';
  if (text.length <= REASON_MAX) return text;
  let end = REASON_MAX - ELLIPSIS.length;
  // Never half a character: a pair of surrogates is kept whole or dropped.
  if (/[\uD800-\uDBFF]/.test(text[end - 1])) end -= 1;
  return text.slice(0, end) + ELLIPSIS;
}
