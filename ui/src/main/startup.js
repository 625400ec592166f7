// The start-up sequence of the main window and its device-list poll.
import { getCurrentWindow } from '@desktop';
import { t } from '../common/i18n.js';
import { check_update, get_latest_version, get_theme, open_update_url, refresh_devices } from '../common/commands.js';
import { bus } from './bus.js';
import { families } from './models.js';
import { useMainStore } from './stores/main.js';

export const POLL_INTERVAL_MS = 1000;

// The accepted firmware lists, by the name each model reports.
const FIRMWARE_LISTS = [
  ['Quillon', '4k'],
  ['Quillon SE v2', '3k'],
  ['Quillon SE v2.1', '21se'],
  ['Tarn60', 'kb'],
  ['QuillonV3', 'v3'],
];

// A failed step is logged and the sequence goes on, so that the window is still shown and the
// device list still polled.
async function step(name, run) {
  try {
    return await run();
  } catch (e) {
    console.error(`start-up step "${name}" failed:`, e);
    return undefined;
  }
}

async function checkForUpdate(main) {
  const versions = await get_latest_version();
  main.version_info = versions;
  if (!Array.isArray(versions) || versions.length === 0) return;
  if (await check_update(versions)) await open_update_url(versions[0], t('update_warning'));
}

export async function pollDevices(main) {
  if (main.refreshing_devices) return;
  main.refreshing_devices = true;
  try {
    if (await refresh_devices()) bus.emit('refresh-device-list');
  } catch (e) {
    console.error('device refresh failed:', e);
  } finally {
    main.refreshing_devices = false;
  }
}

// Runs the sequence; `applyScheme` receives "light" or "dark". Returns a function that stops
// the poll.
export async function startUp({ applyScheme }) {
  const main = useMainStore();
  const win = await step('window', () => getCurrentWindow());
  await step('settings', async () => {
    await main.load();
    await main.save();
  });
  main.status_str = t('device_disconnected');
  checkForUpdate(main).catch((e) => console.error('update check failed:', e));
  const readScheme = async () => applyScheme(await get_theme());
  await step('theme', readScheme);
  await step('theme events', () => win.onThemeChanged(() => readScheme().catch((e) => console.error(e))));
  step('window size', () => win.setSize(800, 600));
  await step('show window', () => win.show());
  for (const [name, f] of FIRMWARE_LISTS) {
    await step(`firmware list ${f}`, async () => {
      main.firmware_versions[name] = await families[f].get_firmware_version();
    });
  }
  bus.emit('refresh-device-list');
  const timer = setInterval(() => pollDevices(main), POLL_INTERVAL_MS);
  return () => clearInterval(timer);
}
