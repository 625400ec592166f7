import { emit, getCurrentWindow, listen, Store } from './desktop.js';

const win = getCurrentWindow();
const problems = [];
if (win.label !== 'second') problems.push(`label ${win.label}`);
try {
  const store = await Store.load('shared.dat');
  await store.set('written-by', 'second');
  await store.save();
  // Set but not saved: the other page still sees it, since both share one object.
  await store.set('unsaved', 'second');
  await listen('close-child', () => win.close());
} catch (e) {
  problems.push(JSON.stringify(e));
}
document.getElementById('state').textContent = problems.length ? problems.join(', ') : 'ready';
await emit('child-ready', { label: win.label, problems });
