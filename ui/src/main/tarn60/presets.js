// The preset manager of the Tarn60 page: make, apply, rename, delete, export and import. The list
// is the main store's `presets`, saved whole after every change to it.
import { reactive } from 'vue';
import { t } from '../../common/i18n.js';
import { errorMessage } from '../../common/errors.js';
import { gen_preset_kb, load_preset_kb, load_preset_from_file, save_preset_to_file } from '../../common/commands.js';
import { useMainStore } from '../stores/main.js';
import { useDeviceStore } from '../stores/device.js';
import { ui } from '../ui.js';
import { presetTimestamp } from './layout.js';

export const PRESET_NAME_MAX = 30;

// The native side answers a file it cannot write or read as a preset with the error object
// instead of a record; a cancelled dialog answers null.
const isErrorAnswer = (answer) =>
  answer !== null && typeof answer === 'object' && typeof answer.type === 'string' && !('id' in answer);

function showFailure(e) {
  ui.message?.error(errorMessage(t, e));
}

async function saveList(main) {
  try {
    await main.save();
  } catch (e) {
    showFailure(e);
  }
}

// `page` gives `refreshShownKeys`, `keyboard.selectAllKey` and the editor through `afterApply`.
export function createPresetManager({ afterApply }) {
  const main = useMainStore();
  const device = useDeviceStore();
  const manager = reactive({ open: false, renaming: null, newName: '' });

  // Runs a preset command on the configuration in device units and always converts it back.
  async function withDeviceUnits(run) {
    device.store_key_config_tarn60();
    try {
      return await run();
    } finally {
      device.extract_key_config_tarn60();
    }
  }

  function onPresetClick() {
    manager.open = true;
  }

  async function onPresetGen() {
    if (!device.device_config) return;
    const name = `preset-${presetTimestamp()}`;
    let preset;
    try {
      preset = await withDeviceUnits(() => gen_preset_kb(name, device.device_config));
    } catch (e) {
      showFailure(e);
      return;
    }
    main.presets.push(preset);
    await saveList(main);
  }

  async function onPresetSelect(i) {
    const preset = main.presets[i];
    if (!preset || !device.device_config || preset.id === manager.renaming) return;
    main.current_preset = preset;
    try {
      await withDeviceUnits(async () => {
        device.device_config = await load_preset_kb(device.device_config, preset);
      });
    } catch (e) {
      showFailure(e);
    }
    afterApply();
    manager.open = false;
  }

  function onPresetRename(i) {
    const preset = main.presets[i];
    if (!preset) return;
    manager.renaming = preset.id;
    manager.newName = preset.name;
  }

  async function onPresetRenameDone() {
    const name = manager.newName;
    const id = manager.renaming;
    manager.renaming = null;
    manager.newName = '';
    if (name === '') return;
    for (const p of main.presets) if (p.id === id) p.name = name;
    await saveList(main);
  }

  async function onPresetDelete(i) {
    if (i < 0 || i >= main.presets.length) return;
    main.presets.splice(i, 1);
    await saveList(main);
  }

  async function onPresetExport(i) {
    const preset = main.presets[i];
    if (!preset) return;
    try {
      const answer = await save_preset_to_file(preset);
      if (isErrorAnswer(answer)) showFailure(answer);
    } catch (e) {
      showFailure(e);
    }
  }

  async function onPresetImport() {
    let answer;
    try {
      answer = await load_preset_from_file();
    } catch (e) {
      showFailure(e);
      return;
    }
    if (answer === null || answer === undefined) return;
    if (isErrorAnswer(answer)) {
      showFailure(answer);
      return;
    }
    main.presets.push(answer);
    await saveList(main);
  }

  return {
    manager, onPresetClick, onPresetGen, onPresetSelect, onPresetRename, onPresetRenameDone, onPresetDelete,
    onPresetExport, onPresetImport,
  };
}
