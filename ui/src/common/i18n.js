import { createI18n } from 'vue-i18n';
import { messages, isLanguageCode } from './messages/index.js';

// One instance for scripts and templates. Error texts coming from the native side are looked up
// as keys too and are shown unchanged when no table has them, so a missing key is not worth a
// console warning.
export const i18n = createI18n({
  legacy: false,
  globalInjection: true,
  locale: 'en',
  fallbackLocale: 'zh',
  messages,
  missingWarn: false,
  fallbackWarn: false,
  warnHtmlMessage: false,
});

export const t = (...args) => i18n.global.t(...args);

export function currentLanguage() {
  return i18n.global.locale.value;
}

// Switches scripts and templates at once; only the five table codes are taken.
export function applyLanguage(code) {
  if (!isLanguageCode(code)) return false;
  i18n.global.locale.value = code;
  return true;
}

// The language a page starts in before any saved choice is read.
export function startLanguage(browserLanguage = globalThis.navigator?.language) {
  return browserLanguage === 'zh-CN' ? 'zh' : 'en';
}
