// The page side of the desktop layer: application commands, events, the current window, the
// settings store, message dialogs and link opening. A plain ES module without dependencies.
//
// Transport: everything goes through one object, taken from the native bridge of the web view
// unless a test puts its own in with `setTransport`. Its shape:
//
//   {
//     label: string,
//         // label of the window this page runs in ("main", "progress", ...)
//     invoke(cmd: string, args: object): Promise<any>,
//         // sends one call; resolves with the JSON result, rejects with the exact JSON value
//         // the native side rejected it with (a string or an object)
//     onEvent(sink: (message: {event: string, id: number, payload: any}) => void): void,
//         // gives the transport the one function that receives native events; `id` is the
//         // listener id that 'plugin:event|listen' was called with
//   }

let transport = null;
let nextListenerId = 1;
const listeners = new Map(); // listener id -> handler

function deliver(message) {
  const handler = listeners.get(message.id);
  if (handler) handler({ event: message.event, payload: message.payload });
}

function nativeTransport() {
  const bridge = globalThis.__desktopBridge;
  if (!bridge) throw new Error('desktop bridge is not available in this page');
  return {
    label: bridge.label,
    invoke: (cmd, args) => bridge.invoke(cmd, args),
    onEvent: (sink) => bridge.onEvent(sink),
  };
}

/** Puts in the transport all calls go through (tests put a stub in). */
export function setTransport(next) {
  transport = next;
  transport.onEvent(deliver);
}

function current() {
  if (!transport) setTransport(nativeTransport());
  return transport;
}

/** Calls an application command (or a 'plugin:' command) with one object of named arguments. */
export function invoke(cmd, args = {}) {
  try {
    return current().invoke(cmd, args);
  } catch (e) {
    return Promise.reject(e);
  }
}

async function listenWith(cmd, args, handler) {
  const id = nextListenerId++;
  listeners.set(id, handler);
  try {
    await invoke(cmd, { ...args, handler: id });
  } catch (e) {
    listeners.delete(id);
    throw e;
  }
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    listeners.delete(id);
    invoke('plugin:event|unlisten', { event: args.event, eventId: id }).catch(() => {});
  };
}

/** Listens to an application event sent to every window; resolves to the function that stops. */
export function listen(event, handler) {
  return listenWith('plugin:event|listen', { event }, handler);
}

/** Sends an application event to every window. */
export async function emit(event, payload) {
  await invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload });
}

/** The window this page runs in. */
export function getCurrentWindow() {
  const label = current().label;
  return {
    label,
    async setSize(width, height) {
      await invoke('plugin:window|set_size', { label, width, height });
    },
    async show() {
      await invoke('plugin:window|show', { label });
    },
    async close() {
      await invoke('plugin:window|close', { label });
    },
    /** The desktop's colour scheme changed; payload 'light' or 'dark'. */
    onThemeChanged(handler) {
      return listenWith('plugin:event|listen', { event: 'window:theme-changed' },
                        (e) => handler({ payload: e.payload }));
    },
  };
}

/** A settings file of the application data directory: one JSON object shared by every page. */
export class Store {
  #rid;

  constructor(rid) {
    this.#rid = rid;
  }

  static async load(path) {
    return new Store(await invoke('plugin:store|load', { path }));
  }

  async get(key) {
    const [value, present] = await invoke('plugin:store|get', { rid: this.#rid, key });
    return present ? value : undefined;
  }

  async set(key, value) {
    await invoke('plugin:store|set', { rid: this.#rid, key, value: value === undefined ? null : value });
  }

  async save() {
    await invoke('plugin:store|save', { rid: this.#rid });
  }
}

/** A message dialog with an OK button; resolves when the user has closed it. */
export async function message(text, options = {}) {
  const args = { message: String(text) };
  if (options.title !== undefined) args.title = options.title;
  if (options.kind !== undefined) args.kind = options.kind;
  if (options.okLabel !== undefined) args.okLabel = options.okLabel;
  await invoke('plugin:dialog|message', args);
}

/** Opens an https, http, mailto or tel address in the user's default program. */
export async function openUrl(url) {
  await invoke('plugin:shell|open', { path: String(url) });
}
