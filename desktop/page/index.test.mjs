// The page module against a stub transport: what each function sends and how answers, rejections
// and native events come back. Run with `node --test`.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as desktop from './index.js';

const sent = [];
let answer = () => null;
let sink = null;
desktop.setTransport({
  label: 'progress',
  invoke(cmd, args) {
    sent.push({ cmd, args });
    try {
      return Promise.resolve(answer(cmd, args));
    } catch (e) {
      return Promise.reject(e);
    }
  },
  onEvent(fn) {
    sink = fn;
  },
});
const last = () => sent[sent.length - 1];

test('invoke resolves with the result and rejects with the exact value', async () => {
  answer = (cmd, args) => {
    if (cmd === 'fail') throw args.error;
    return { echoed: args };
  };
  assert.deepEqual(await desktop.invoke('echo', { a: 1 }), { echoed: { a: 1 } });
  assert.deepEqual(last(), { cmd: 'echo', args: { a: 1 } });
  await assert.rejects(desktop.invoke('fail', { error: { type: 'io', data: 'x' } }), (e) => {
    assert.deepEqual(e, { type: 'io', data: 'x' });
    return true;
  });
  await assert.rejects(desktop.invoke('fail', { error: 'Command fail not found' }), (e) => e === 'Command fail not found');
  assert.deepEqual((await desktop.invoke('echo')).echoed, {});
});

test('listen delivers by listener id until unlistened', async () => {
  answer = (cmd, args) => args.handler ?? null;
  const seen = [];
  const stop = await desktop.listen('progress-update', (e) => seen.push(e));
  const { handler } = last().args;
  assert.equal(last().cmd, 'plugin:event|listen');
  assert.equal(last().args.event, 'progress-update');
  sink({ event: 'progress-update', id: handler, payload: 45.5 });
  sink({ event: 'progress-update', id: handler + 1000, payload: 1 });
  assert.deepEqual(seen, [{ event: 'progress-update', payload: 45.5 }]);
  stop();
  assert.deepEqual(last(), { cmd: 'plugin:event|unlisten', args: { event: 'progress-update', eventId: handler } });
  sink({ event: 'progress-update', id: handler, payload: 2 });
  assert.equal(seen.length, 1);
  const count = sent.length;
  stop();
  assert.equal(sent.length, count, 'a second stop sends nothing');
});

test('a refused listen leaves no handler behind', async () => {
  answer = () => {
    throw 'plugin:event|listen not allowed';
  };
  const seen = [];
  await assert.rejects(desktop.listen('x', (e) => seen.push(e)));
  sink({ event: 'x', id: last().args.handler, payload: 1 });
  assert.equal(seen.length, 0);
});

test('emit sends null for a missing payload', async () => {
  answer = () => null;
  await desktop.emit('progress-close');
  assert.deepEqual(last(), { cmd: 'plugin:event|emit', args: { event: 'progress-close', payload: null } });
  await desktop.emit('e', { a: 1 });
  assert.deepEqual(last().args.payload, { a: 1 });
});

test('the current window acts on its own label', async () => {
  answer = (cmd, args) => args.handler ?? null;
  const win = desktop.getCurrentWindow();
  assert.equal(win.label, 'progress');
  await win.setSize(800, 600);
  assert.deepEqual(last(), { cmd: 'plugin:window|set_size', args: { label: 'progress', width: 800, height: 600 } });
  await win.show();
  assert.equal(last().cmd, 'plugin:window|show');
  await win.close();
  assert.equal(last().cmd, 'plugin:window|close');
  const themes = [];
  await win.onThemeChanged((e) => themes.push(e));
  sink({ event: 'window:theme-changed', id: last().args.handler, payload: 'dark' });
  assert.deepEqual(themes, [{ payload: 'dark' }]);
});

test('store reads absent keys as undefined and present nulls as null', async () => {
  const values = new Map([['language', 'ko'], ['nothing', null]]);
  answer = (cmd, args) => {
    if (cmd === 'plugin:store|load') return 7;
    if (cmd === 'plugin:store|get') return [values.get(args.key) ?? null, values.has(args.key)];
    return null;
  };
  const store = await desktop.Store.load('.settings.dat');
  assert.deepEqual(last().args, { path: '.settings.dat' });
  assert.equal(await store.get('language'), 'ko');
  assert.equal(await store.get('nothing'), null);
  assert.equal(await store.get('missing'), undefined);
  await store.set('presets', [{ id: 1 }]);
  assert.deepEqual(last(), { cmd: 'plugin:store|set', args: { rid: 7, key: 'presets', value: [{ id: 1 }] } });
  await store.save();
  assert.deepEqual(last(), { cmd: 'plugin:store|save', args: { rid: 7 } });
});

test('message and openUrl send their options', async () => {
  answer = () => null;
  await desktop.message('firmware_update_cancel', { kind: 'error' });
  assert.deepEqual(last(), { cmd: 'plugin:dialog|message', args: { message: 'firmware_update_cancel', kind: 'error' } });
  await desktop.message('hi', { title: 'T', kind: 'info', okLabel: 'Fine' });
  assert.deepEqual(last().args, { message: 'hi', title: 'T', kind: 'info', okLabel: 'Fine' });
  await desktop.openUrl('https://example.com/#device');
  assert.deepEqual(last(), { cmd: 'plugin:shell|open', args: { path: 'https://example.com/#device' } });
});
