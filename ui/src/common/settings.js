import { Store } from '@desktop';

export const SETTINGS_FILE = '.settings.dat';
export const PRESETS_FILE = '.device.presets.dat';

// A handle on one settings file of the application data directory; the file is opened on first
// use and a failed open is tried again on the next use.
export function settingsFile(path) {
  let opening = null;
  const open = () => {
    if (!opening) {
      opening = Store.load(path).catch((e) => {
        opening = null;
        throw e;
      });
    }
    return opening;
  };
  return {
    path,
    async get(key) {
      return (await open()).get(key);
    },
    async set(key, value) {
      return (await open()).set(key, value);
    },
    async save() {
      return (await open()).save();
    },
  };
}
