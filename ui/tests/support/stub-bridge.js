// A scripted stand-in for the native side's page bridge, with the same exports. Each test or
// browser scenario scripts it through `globalThis.__QUILLON_STUB__` (see `stubState`):
//   commands: { name: answer | (args, state) => answer (throw to reject) }
//   window:   { name: (args) => result (throw to fail) } for the window operations
//   files:    { path: { key: value } } the settings files; failStore: text makes Store.load fail
// and records every call, event, window operation and store write, in order, in `state.log`.

const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

// Answers for the commands every start-up makes, unless a scenario scripts them.
const DEFAULTS = {
  get_theme: 'light',
  get_latest_version: [],
  check_update: false,
  open_update_url: null,
  device_list: [],
  refresh_devices: false,
};

export function stubState() {
  const s = (globalThis.__QUILLON_STUB__ ??= {});
  s.commands ??= {};
  s.window ??= {};
  s.files ??= {};
  s.log ??= [];
  s.listeners ??= {};
  s.inFlight ??= {};
  s.maxInFlight ??= {};
  return s;
}

export function resetStub(script = {}) {
  globalThis.__QUILLON_STUB__ = { ...script };
  return stubState();
}

let transport = null;

export function setTransport(t) {
  transport = t;
}

function record(kind, name, data) {
  stubState().log.push({ kind, name, data: clone(data) });
}

export async function invoke(cmd, args) {
  const s = stubState();
  record('invoke', cmd, args);
  if (transport) return transport(cmd, args);
  s.inFlight[cmd] = (s.inFlight[cmd] ?? 0) + 1;
  s.maxInFlight[cmd] = Math.max(s.maxInFlight[cmd] ?? 0, s.inFlight[cmd]);
  try {
    let answer;
    if (Object.hasOwn(s.commands, cmd)) answer = s.commands[cmd];
    else if (Object.hasOwn(DEFAULTS, cmd)) answer = DEFAULTS[cmd];
    else if (/^get_firmware_\w+_version$/.test(cmd)) answer = [];
    else throw `stub: no answer scripted for ${cmd}`;
    const value = typeof answer === 'function' ? await answer(clone(args), s) : answer;
    return clone(value);
  } finally {
    s.inFlight[cmd] -= 1;
  }
}

export async function listen(event, handler) {
  const s = stubState();
  (s.listeners[event] ??= []).push(handler);
  record('listen', event);
  return () => {
    s.listeners[event] = s.listeners[event].filter((h) => h !== handler);
  };
}

// Delivers an event to this page's listeners, as the native side would.
export function fire(event, payload) {
  for (const h of [...(stubState().listeners[event] ?? [])]) h({ event, payload });
}

export async function emit(event, payload) {
  record('emit', event, payload);
  const hook = stubState().onEmit;
  if (hook) await hook(event, payload, stubState());
}

async function windowOperation(name, args) {
  record('window', name, args);
  const op = stubState().window[name];
  if (op) return op(args);
  return undefined;
}

const currentWindow = {
  label: 'main',
  setSize: (width, height) => windowOperation('setSize', [width, height]),
  show: () => windowOperation('show'),
  close: () => windowOperation('close'),
  async onThemeChanged(handler) {
    await windowOperation('onThemeChanged');
    return listen('__theme_changed__', handler);
  },
};

export function getCurrentWindow() {
  const op = stubState().window.getCurrentWindow;
  if (op) op();
  return currentWindow;
}

export class Store {
  #path;
  constructor(path) {
    this.#path = path;
  }
  static async load(path) {
    const s = stubState();
    record('store', 'load', path);
    if (s.failStore) throw s.failStore;
    s.files[path] ??= {};
    return new Store(path);
  }
  async get(key) {
    return clone(stubState().files[this.#path][key]);
  }
  async set(key, value) {
    record('store', 'set', { path: this.#path, key, value });
    stubState().files[this.#path][key] = clone(value);
  }
  async save() {
    record('store', 'save', this.#path);
  }
}

export async function message(text, options) {
  record('message', 'message', { text, ...(options ?? {}) });
}

export async function openUrl(url) {
  record('openUrl', 'openUrl', url);
}
