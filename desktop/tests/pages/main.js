import { emit, getCurrentWindow, invoke, listen, message, openUrl, Store } from './desktop.js';

const results = [];
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
// Equal values, object members in any order.
const equal = (a, b) => {
  if (typeof a !== 'object' || a === null || typeof b !== 'object' || b === null) return a === b;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a), kb = Object.keys(b);
  return ka.length === kb.length && ka.every((k) => k in b && equal(a[k], b[k]));
};
function check(name, ok, detail) {
  results.push({ name, ok: !!ok, detail: detail === undefined ? null : detail });
  const item = document.createElement('li');
  item.className = ok ? 'ok' : 'failed';
  item.textContent = ok ? name : `${name}: ${JSON.stringify(detail)}`;
  document.getElementById('results').append(item);
}
async function outcome(promise) {
  try {
    return { resolved: true, value: await promise };
  } catch (e) {
    return { resolved: false, value: e };
  }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(test, ms = 5000) {
  for (let t = 0; t < ms; t += 25) {
    if (await test()) return true;
    await sleep(25);
  }
  return false;
}
const state = (label) => invoke('harness', { action: 'window-state', label });

async function run() {
  const win = getCurrentWindow();
  check('window label', win.label === 'main', win.label);
  await win.setSize(640, 480);
  await win.show();
  check('set size and show', await waitFor(async () => {
    const s = await state('main');
    return s.visible && s.width === 640 && s.height === 480;
  }), await state('main'));

  const args = { text: 'grüße \u2028 "quoted"', n: 3, list: [1, null, { a: true }] };
  const echoed = await outcome(invoke('echo', args));
  check('echo answered on the calling thread', echoed.resolved && equal(echoed.value, args), echoed);

  const ticks = [];
  const stopTicks = await listen('tick', (e) => ticks.push(e));
  const later = await outcome(invoke('later', { value: 42 }));
  check('later answered from a worker', later.resolved && same(later.value, { value: 42, thread: 'worker' }), later);
  await waitFor(() => ticks.length > 0, 2000);
  check('native event from a worker', same(ticks, [{ event: 'tick', payload: { n: 42 } }]), ticks);
  stopTicks();
  await invoke('later', { value: 7 });
  await sleep(100);
  check('no event after unlisten', ticks.length === 1, ticks);

  const raced = await outcome(invoke('race', {}));
  check('one answer among racing threads', raced.resolved && Number.isInteger(raced.value), raced);

  const failedObject = await outcome(invoke('fail', { error: { type: 'device_disconnected' } }));
  check('rejection with an object', !failedObject.resolved && same(failedObject.value, { type: 'device_disconnected' }), failedObject);
  const failedText = await outcome(invoke('fail', { error: 'invalid args `config` for command `x`: y' }));
  check('rejection with a string', !failedText.resolved && failedText.value === 'invalid args `config` for command `x`: y', failedText);
  const unknown = await outcome(invoke('no_such_command', {}));
  check('unknown command', !unknown.resolved && unknown.value === 'Command no_such_command not found', unknown);
  const unlisted = await outcome(invoke('plugin:window|set_title_bar_style', {}));
  check('unlisted framework command refused', !unlisted.resolved && typeof unlisted.value === 'string', unlisted);
  const ungranted = await outcome(invoke('plugin:log|log', { message: 'x' }));
  check('ungranted plug-in refused', !ungranted.resolved && typeof ungranted.value === 'string', ungranted);
  const unprovided = await outcome(invoke('plugin:fs|read_file', { path: '/etc/passwd' }));
  check('granted but not provided refused', !unprovided.resolved && typeof unprovided.value === 'string', unprovided);

  // Arguments nest as deep as 128 levels below the call and its arguments; deeper ones are refused
  // before anything walks them, and an event nested deeper reaches no listener.
  const post = (text) => window.webkit.messageHandlers.desktop.postMessage(text).then(JSON.parse);
  const nested = (n) => '['.repeat(n) + ']'.repeat(n);
  const depth = (value) => { let d = 0; for (; Array.isArray(value); value = value[0]) d++; return d; };
  const deepEcho = await post(`{"cmd":"echo","args":{"n":1,"deep":${nested(128)}}}`);
  check('argument nested 128 deep passes', deepEcho.ok && depth(deepEcho.value.deep) === 128, deepEcho.ok);
  const deepEvents = [];
  const stopDeep = await listen('deep', (e) => deepEvents.push(depth(e.payload)));
  const deepEmit = await post(`{"cmd":"plugin:event|emit","args":{"event":"deep","payload":${nested(128)}}}`);
  check('payload nested 128 deep passes', deepEmit.ok, deepEmit);
  for (const n of [129, 100000, 1000000]) {
    const echo = await post(`{"args":{"n":1,"deep":${nested(n)},"after":2},"cmd":"echo"}`);
    check(`argument nested ${n} deep refused`, !echo.ok &&
      echo.error === 'invalid args `deep` for command `echo`: recursion limit exceeded', echo);
    const emitted = await post(`{"cmd":"plugin:event|emit","args":{"event":"deep","payload":${nested(n)}}}`);
    check(`payload nested ${n} deep refused`, !emitted.ok &&
      emitted.error === 'invalid args `payload` for command `plugin:event|emit`: recursion limit exceeded', emitted);
  }
  await waitFor(() => deepEvents.length > 0, 2000);
  await sleep(100);
  check('only the event nested 128 deep delivered', same(deepEvents, [128]), deepEvents);
  stopDeep();

  const fileLink = await outcome(openUrl('file:///etc/passwd'));
  check('file: link refused', !fileLink.resolved && String(fileLink.value).startsWith('refused to open'), fileLink);

  const themes = [];
  await win.onThemeChanged((e) => themes.push(e.payload));
  await invoke('harness', { action: 'set-dark', dark: true });
  check('theme changed event', await waitFor(() => themes.includes('dark'), 3000), themes);

  const long = await outcome(invoke('harness', { action: 'long-message' }));
  check('long message scrolls, selectable, its button on the screen', long.resolved &&
    long.value.textKept && long.value.selectable &&
    long.value.top >= 0 && long.value.okBottom <= long.value.screen &&
    long.value.height <= long.value.screen, long);

  // Keys answer the dialogs; while one is open the page gets none, once it is closed it does.
  const keys = [];
  const onKey = (e) => keys.push(e.key);
  window.addEventListener('keydown', onKey);
  const pressed = await outcome(invoke('harness', { action: 'dialog-keys' }));
  check('keys answer the dialogs', pressed.resolved && equal(pressed.value.answers, {
    'message, Return': 'closed', 'message, keypad Enter': 'closed', 'message, Space': 'closed',
    'question, Return': 'no',
  }), pressed);
  check('the window takes keys again once they are closed', pressed.resolved && pressed.value.typed &&
    await waitFor(() => keys.length > 0, 5000) && same(keys, ['x']), keys);
  window.removeEventListener('keydown', onKey);

  await invoke('harness', { action: 'answer-dialogs' });
  const dialog = await outcome(message('A message', { title: 'Test', kind: 'warning' }));
  check('message dialog answered', dialog.resolved, dialog);
  const blocking = await outcome(invoke('harness', { action: 'ask-from-worker' }));
  check('blocking question from a worker', blocking.resolved && blocking.value === true, blocking);

  const onGui = await outcome(invoke('harness', { action: 'ask-on-gui' }));
  check('blocking question on the GUI thread', onGui.resolved && onGui.value === true, onGui);
  const saved = await outcome(invoke('harness', { action: 'save-from-worker' }));
  check('save dialog from a worker', saved.resolved && String(saved.value).endsWith('/desktop.test/preset.tcg'), saved);

  const corrupt = await outcome(Store.load('corrupt.dat'));
  check('corrupt store file fails to load', !corrupt.resolved, corrupt);
  const escape = await outcome(Store.load('../outside.dat'));
  check('store path outside the data directory refused', !escape.resolved, escape);
  const folder = await outcome(Store.load('.'));
  check('store path of a folder refused', !folder.resolved, folder);

  let childReady;
  const ready = new Promise((resolve) => { childReady = resolve; });
  await listen('child-ready', (e) => childReady(e.payload));
  const opened = await outcome(invoke('harness', { action: 'open-child' }));
  check('child window disables main', opened.resolved && opened.value.enabled === false, opened);
  const child = await ready;
  check('second page module ran', child.label === 'second' && child.problems.length === 0, child);

  const store = await Store.load('shared.dat');
  check('store written by the other page', (await store.get('written-by')) === 'second');
  check('one shared object for both pages', (await store.get('unsaved')) === 'second');
  check('absent key reads undefined', (await store.get('absent')) === undefined);
  await store.set('answered-by', 'main');
  await store.save();

  await emit('close-child', { from: 'main' });
  check('closing the child enables main', await waitFor(async () => {
    const s = await state('main');
    return s.enabled && !s.windows.includes('second');
  }), await state('main'));

  const opened2 = window.open('app://localhost/second.html');
  const link = Object.assign(document.createElement('a'), { href: 'file:///etc/passwd', target: '_blank' });
  document.body.append(link);
  link.click();
  await sleep(300);
  const after = await state('main');
  check('new windows refused', after.windows.length === 1 && !opened2, after.windows);

  // A foreign page must not replace this one.
  location.href = 'https://example.com/';
  await sleep(500);
  check('foreign navigation refused', location.origin === 'app://localhost', location.href);
  await invoke('harness', { action: 'done', results });
}

const hello = await outcome(invoke('harness', { action: 'hello' }));
if (hello.resolved) {
  run().catch((e) => invoke('harness', { action: 'done', results, error: String(e && e.stack || e) }));
} else {
  // Served as the configurator's interface before the interface is built.
  document.querySelector('h1').textContent = 'The interface is not built yet.';
  await getCurrentWindow().show();
}
