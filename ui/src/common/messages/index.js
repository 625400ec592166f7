import zh from './zh.js';
import en from './en.js';
import ja from './ja.js';
import ko from './ko.js';
import zhHant from './zhHant.js';

// The tables in the order the language selector and the settings file know them.
export const messages = { zh, en, ja, ko, zhHant };

export const languageCodes = Object.freeze(Object.keys(messages));

export function isLanguageCode(code) {
  return typeof code === 'string' && languageCodes.includes(code);
}
