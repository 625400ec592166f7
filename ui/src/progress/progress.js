// The firmware progress window: percentage events in, closing on "progress-close".
import { getCurrentWindow, listen, emit } from '@desktop';
import { applyLanguage, startLanguage } from '../common/i18n.js';
import { get_theme } from '../common/commands.js';
import { settingsFile, SETTINGS_FILE } from '../common/settings.js';

export const percentText = (percent) => `${Math.floor(percent + 0.5)}%`;

export function prepare() {
  const refuse = (e) => e.preventDefault();
  document.body.addEventListener('selectstart', refuse);
  document.body.addEventListener('contextmenu', refuse);
  applyLanguage(startLanguage());
  return settingsFile(SETTINGS_FILE);
}

async function guarded(name, run) {
  try {
    await run();
  } catch (e) {
    console.error(`progress window: ${name} failed:`, e);
  }
}

// `onPercent` receives each percentage, `onScheme` "light" or "dark".
export async function start(settings, { onPercent, onScheme }) {
  const win = getCurrentWindow();
  await guarded('progress events', () => listen('progress-update', (e) => onPercent(Number(e.payload))));
  let closing = false;
  await guarded('close event', () =>
    listen('progress-close', () => {
      if (closing) return;
      closing = true;
      win.close().catch((e) => console.error('closing the progress window failed:', e));
    }),
  );
  // The update may have settled before this page could listen: ask the main window.
  await guarded('ready notice', () => emit('progress-ready'));
  const readScheme = async () => onScheme(await get_theme());
  await guarded('theme', readScheme);
  await guarded('theme events', () => win.onThemeChanged(() => readScheme().catch((e) => console.error(e))));
  await guarded('language', async () => {
    const language = await settings.get('language');
    if (language) applyLanguage(language);
  });
}
