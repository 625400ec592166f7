// What happens between the device list and a device page: the connect flow, the ways into the
// two bootloaders, a lost connection and the device-list refresh.
import { emit, getCurrentWindow, listen, message } from '@desktop';
import { t } from '../common/i18n.js';
import { errorMessage } from '../common/errors.js';
import { connect_device, connect_iap, device_list, update_firmware_call } from '../common/commands.js';
import { bus } from './bus.js';
import { router } from './router.js';
import { families } from './models.js';
import { useMainStore } from './stores/main.js';
import { useDeviceStore } from './stores/device.js';
import { confirmDialog, ui } from './ui.js';
import { MAKER_DEVICE_PAGE } from './links.js';
import { sameItems, sleep } from './utils.js';
import { showStatus, showLoading, reportBroken } from './status.js';

export const STUDIO_BOOTLOADER_PRODUCT_ID = 64000;
export const BOOTLOADER_VERSION = 'IAP';
const OLD_BOOTLOADER_SETTLE_MS = 300;
const ERASE_TO_BOOTLOADER_MS = 1000;

// Overridable in tests that must not wait for the device's real delays.
export const timing = { sleep };

const notFound = () => t('connection_broke', { e: t('device_not_found') });

// Opens a device-list entry, telling the user when it cannot be opened.
async function openEntry(entry) {
  showLoading(t('connecting'));
  if (await connect_device(entry)) return true;
  showStatus('error', notFound());
  return false;
}

export function resizeWindow(width, height) {
  return Promise.resolve()
    .then(() => getCurrentWindow().setSize(width, height))
    .catch((e) => console.error('window resize failed:', e));
}

export function isBootloader(entry) {
  return entry.firmware_version === BOOTLOADER_VERSION;
}

export function hasAcceptedFirmware(entry, firmwareVersions) {
  if (isBootloader(entry)) return false;
  const accepted = Object.hasOwn(firmwareVersions, entry.device_name) ? firmwareVersions[entry.device_name] : null;
  return Array.isArray(accepted) && accepted.includes(entry.firmware_version);
}

async function writeMissingDefaults(device, c) {
  const status = device.device_status;
  if (status.key === false) {
    await c.set_key_config(await c.get_default_key_config());
    await c.save_key_config();
  }
  if (status.light !== null && status.light === false && c.get_default_light_config) {
    await c.set_light_config(await c.get_default_light_config());
    await c.save_light_config();
  }
}

async function readConfiguration(device, c) {
  if (device.is_tarn || device.is_v3) {
    device.device_config = await c.get_key_config();
    if (device.is_tarn) device.extract_key_config_tarn60();
    else device.extract_key_config_v3();
    return;
  }
  const suffix = device.is_v2 ? 'v2' : device.is_v2se ? 'v2se' : 'v21se';
  device.key_config = await c.get_key_config();
  device[`extract_key_config_${suffix}`]();
  device.light_config = await c.get_light_config();
  device[`extract_light_config_${suffix}`]();
}

const MODEL_ROUTES = [
  ['is_v2', '/quillonv2'],
  ['is_v2se', '/quillonv2se'],
  ['is_v21se', '/quillonv21se'],
  ['is_v3', '/quillonv3'],
];

// The handler of "connect": open the entry, read it, check its firmware and show its page.
export async function connectFlow(entry) {
  const main = useMainStore();
  const device = useDeviceStore();
  try {
    if (!(await openEntry(entry))) return;
    device.device_hid_info = entry;
    // A name of no family leaves nothing to read: forget what an earlier device reported.
    device.device_info = null;
    await device.get_info();
    if (!device.device_info) {
      showStatus('error', t('unknown_device'));
      return;
    }
    if (main.version_info) main.latest_firmware_download_url = MAKER_DEVICE_PAGE;
    await device.get_status();
    const c = device.commands();
    if (main.developer_mode) {
      try {
        await device.get_config_raw();
      } catch (e) {
        if (e?.type !== 'quillon' || e?.data !== 'config_cbor_parse_failed') throw e;
        device.raw_config = t('unsupported_config');
      }
    } else {
      const versions = main.firmware_versions;
      const accepted = Object.hasOwn(versions, entry.device_name) ? versions[entry.device_name] : null;
      if (!Array.isArray(accepted)) {
        showStatus('error', t('unknown_device'));
        return;
      }
      const version = device.device_info.version;
      if (!accepted.includes(version)) {
        showStatus('error', t('bad_firmware_version', { version }));
        await router.push('/firmware-update');
        return;
      }
      await writeMissingDefaults(device, c);
      await readConfiguration(device, c);
    }
    showStatus('success', t('connected_device', { version: device.device_info.version }));
    device.connected = true;
    if (main.developer_mode) {
      await router.push('/developer-settings');
      return;
    }
    if (device.is_tarn) {
      await resizeWindow(1200, 750);
      await router.push('/tarn60');
    } else {
      await router.push(MODEL_ROUTES.find(([test]) => device[test])[1]);
    }
    if (device.device_status.hall === false) {
      if (device.is_tarn) {
        ui.message?.warning(t('device_cali_suggest'));
      } else if (
        await confirmDialog({
          title: t('warning'),
          content: t('device_cali_warn'),
          positiveText: t('yes'),
          negativeText: t('no'),
        })
      ) {
        bus.emit('calibration-key');
      }
    }
  } catch (e) {
    reportBroken(e);
  }
}

// The handler of "connection-broke": report the failure if any and return to the list.
export async function connectionBroke(e) {
  const main = useMainStore();
  const device = useDeviceStore();
  if (e !== null && e !== undefined) showStatus('error', t('connection_broke', { e: errorMessage(t, e) }));
  device.forget_device();
  main.iap_connected = false;
  main.developer_mode = false;
  // the live view and a checked raw text belong to the session that ended
  main.debug_mode = false;
  main.can_sync = false;
  await resizeWindow(800, 600);
  await router.push('/');
}

// The handler of "refresh-device-list": re-read the list, notice a vanished device.
export async function refreshDeviceList() {
  const main = useMainStore();
  const device = useDeviceStore();
  if (main.refreshing_device_list) return;
  main.refreshing_device_list = true;
  try {
    main.device_list = await device_list();
    const chosen = device.device_hid_info;
    if (chosen) {
      const present = main.device_list.some(
        (d) => d.product_id === chosen.product_id && d.vendor_id === chosen.vendor_id && sameItems(d.path, chosen.path),
      );
      if (!present) reportBroken({ type: 'device_disconnected' });
    }
  } catch (e) {
    console.error('device list failed:', e);
  } finally {
    main.refreshing_device_list = false;
  }
}

// Developer action of the list: confirm, then connect in developer mode.
export async function developerAction(entry) {
  const yes = await confirmDialog({
    title: t('warning'),
    content: t('developer_warning'),
    positiveText: t('confirm'),
    negativeText: t('unconfirm'),
  });
  if (!yes) return;
  useMainStore().developer_mode = true;
  bus.emit('connect', { device: entry });
}

// Erase the 4-key keypad's firmware after the user agreed, then open its old bootloader.
export async function eraseIntoOldBootloader() {
  const main = useMainStore();
  const yes = await confirmDialog({
    title: t('warning'),
    content: t('device_update_warn'),
    positiveText: t('yes'),
    negativeText: t('no'),
  });
  if (!yes) {
    showStatus('default', t('device_disconnected'));
    return false;
  }
  await families['4k'].erase_firmware();
  await timing.sleep(ERASE_TO_BOOTLOADER_MS);
  await connect_iap();
  main.iap_connected = true;
  return true;
}

// Firmware-update action of the list: a 4-key keypad whose firmware this build does not accept.
export async function firmwareUpdateAction(entry) {
  const main = useMainStore();
  if (entry.device_name !== 'Quillon') {
    showStatus('error', t('device_not_support'));
    return;
  }
  try {
    if (!(await openEntry(entry))) return;
    if (!(await eraseIntoOldBootloader())) return;
    main.developer_mode = true;
    await router.push('/developer-settings');
    showStatus('warning', t('iap_connected'));
  } catch (e) {
    reportBroken(e);
  }
}

let studioUpdateRunning = false;

export function studioUpdateInProgress() {
  return studioUpdateRunning;
}

async function continueOldBootloader(entry) {
  const main = useMainStore();
  try {
    if (!(await openEntry(entry))) return;
    await timing.sleep(OLD_BOOTLOADER_SETTLE_MS);
    main.developer_mode = true;
    main.iap_connected = true;
    await router.push('/developer-settings');
    showStatus('warning', t('iap_connected'));
  } catch (e) {
    reportBroken(e);
  }
}

async function continueStudioUpdate(entry) {
  const main = useMainStore();
  if (main.iap_connected) return;
  try {
    if (!(await openEntry(entry))) return;
  } catch (e) {
    reportBroken(e);
    return;
  }
  main.iap_connected = true;
  showStatus('warning', t('iap_connected'));
  studioUpdateRunning = true;
  try {
    const written = await update_firmware_call();
    showStatus('default', t('device_disconnected'));
    // Not waited for: the progress window goes as soon as the update has settled.
    message(t(written ? 'firmware_update_success' : 'firmware_update_cancel'), { kind: written ? 'info' : 'error' })
      .catch((e) => console.error('message dialog failed:', e));
  } catch (e) {
    reportBroken(e);
    showStatus('error', t('update_firmware_error', { e: errorMessage(t, e) }));
  } finally {
    studioUpdateRunning = false;
    await closeProgressWindow();
    main.iap_connected = false;
  }
}

function closeProgressWindow() {
  return emit('progress-close').catch((e) => console.error('progress-close failed:', e));
}

// A progress page that loads after its update has already settled has missed "progress-close";
// it announces itself with "progress-ready" and is told to close when no update runs.
export function answerProgressWindows() {
  return listen('progress-ready', () => {
    if (!studioUpdateRunning) closeProgressWindow();
  });
}

// Continue-upgrade action of a bootloader entry.
export async function continueUpgradeAction(entry) {
  if (entry.device_name === 'Quillon') {
    await continueOldBootloader(entry);
  } else if (entry.product_id === STUDIO_BOOTLOADER_PRODUCT_ID) {
    await continueStudioUpdate(entry);
  } else {
    showStatus('error', t('device_not_support'));
  }
}
