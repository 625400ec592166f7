// The header's actions on the device and the developer mode.
import { t } from '../common/i18n.js';
import { errorMessage } from '../common/errors.js';
import { connect_iap } from '../common/commands.js';
import { bus } from './bus.js';
import { useMainStore } from './stores/main.js';
import { useDeviceStore } from './stores/device.js';
import { eraseIntoOldBootloader } from './flows.js';
import { showStatus, showLoading, reportBroken } from './status.js';

const DEFAULT_CONFIG_DELAY_MS = 250;

function backToList() {
  reportBroken(null);
  showStatus('default', t('device_disconnected'));
}

export function requestDefaultConfig() {
  setTimeout(() => bus.emit('get-default-config'), DEFAULT_CONFIG_DELAY_MS);
}

export function saveConfig() {
  bus.emit('save-config');
  useMainStore().need_check = false;
}

export async function eraseFirmware() {
  const device = useDeviceStore();
  try {
    await device.commands().erase_firmware();
    backToList();
  } catch (e) {
    reportBroken(e);
  }
}

export async function clearConfig() {
  const device = useDeviceStore();
  try {
    const c = device.commands();
    await c.clear_config();
    await c.reset_device();
    backToList();
  } catch (e) {
    reportBroken(e);
  }
}

export async function syncRawConfig() {
  const device = useDeviceStore();
  showLoading(t('syncing_config'));
  try {
    await device.save_config_raw();
    showStatus('success', t('sync_success'));
  } catch (e) {
    reportBroken(e);
    showStatus('error', t('sync_error', { e: errorMessage(t, e) }));
  }
}

export function exitDeveloperMode() {
  const main = useMainStore();
  if (main.iap_connected) {
    main.iap_connected = false;
    showStatus('default', t('device_disconnected'));
    return;
  }
  main.developer_mode = false;
  backToList();
}

// "device_update" of developer mode: open the old bootloader, or bring a 4-key keypad into it.
export async function deviceUpdate() {
  const main = useMainStore();
  const device = useDeviceStore();
  showLoading(t('connecting'));
  try {
    await connect_iap();
    main.iap_connected = true;
    showStatus('warning', t('iap_connected'));
    return;
  } catch {
    main.iap_connected = false;
  }
  try {
    if (!(await device.try_connect())) {
      showStatus('error', t('connection_broke', { e: t('device_not_found') }));
      return;
    }
    if (!device.is_v2) {
      showStatus('error', t('device_not_support'));
      return;
    }
    if (await eraseIntoOldBootloader()) showStatus('warning', t('iap_connected'));
  } catch (e) {
    reportBroken(e);
  }
}

