// Headless-browser scenarios of the main page and the progress page against the stub bridge.
// Usage: node tests/e2e/run.mjs [scenario-name ...]   (the pages must be built with --mode e2e)
import assert from 'node:assert/strict';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve, launch } from './harness.mjs';
import { installScenario } from './page-scripts.mjs';
import { scenarios as shellScenarios } from './scenarios.mjs';
import { keypadScenarios } from './keypad-scenarios.mjs';
import { headerScenarios } from './header-scenarios.mjs';
import { bootloaderScenarios } from './bootloader-scenarios.mjs';

const scenarios = [...shellScenarios, ...keypadScenarios, ...headerScenarios, ...bootloaderScenarios];

const root = fileURLToPath(new URL('../../../build/ui-e2e/', import.meta.url));
const shots = join(process.env.QUILLON_TEST_OUTPUT ?? join(root, '..', 'test-output'), 'ui-e2e');
const only = process.argv.slice(2);

function helpers(page) {
  const stub = (fn, arg) => page.evaluate(fn, arg);
  const h = {
    page,
    log: () => stub(() => globalThis.__QUILLON_STUB__.log),
    calls: async (name) => (await h.log()).filter((e) => e.kind === 'invoke' && e.name === name),
    names: async (kind) => (await h.log()).filter((e) => e.kind === kind).map((e) => e.name),
    windowOps: async () => (await h.log()).filter((e) => e.kind === 'window'),
    emitted: async (name) => (await h.log()).filter((e) => e.kind === 'emit' && e.name === name),
    messages: async () => (await h.log()).filter((e) => e.kind === 'message').map((e) => e.data),
    stub: (fn, arg) => stub(fn, arg),
    fire: (event, payload) => stub(([e, p]) => globalThis.__QUILLON_STUB__.fireEvent(e, p), [event, payload]),
    status: () => page.locator('#msgbox').innerText(),
    waitStatus: (text) => page.locator('#msgbox', { hasText: text }).waitFor({ timeout: 10000 }),
    waitFor: async (predicate, what, timeout = 10000) => {
      const end = Date.now() + timeout;
      for (;;) {
        if (await predicate()) return;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await page.waitForTimeout(25);
      }
    },
    click: (text) => page.getByRole('button', { name: text, exact: true }).click(),
    // a page in the background gets no animation frames, so its transitions would not finish
    shot: async (name) => {
      await page.bringToFront();
      await page.waitForTimeout(200);
      await page.screenshot({ path: join(shots, `${name}.png`) });
    },
  };
  return h;
}

const { server, origin } = await serve(root);
const profile = await mkdtemp(join(tmpdir(), 'quillon-ui-e2e-'));
const browser = await launch(profile);
await mkdir(shots, { recursive: true });

// Scenarios are independent pages; a few run at a time.
const CONCURRENCY = Number(process.env.QUILLON_E2E_PAGES ?? 4);

// The fake clock belongs to a whole browser context: scenarios that drive time get one each.
async function openPage(s) {
  if (!s.clock) return { page: await browser.newPage(), done: async () => {} };
  const dir = await mkdtemp(join(tmpdir(), 'quillon-ui-e2e-clock-'));
  const own = await launch(dir);
  const page = own.pages()[0] ?? (await own.newPage());
  return {
    page,
    done: async () => {
      await own.close();
      await rm(dir, { recursive: true, force: true });
    },
  };
}

async function runScenario(s) {
  const { page, done } = await openPage(s);
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.addInitScript(s.install ?? installScenario, { name: s.script ?? s.name, language: s.language ?? 'en-US' });
  // a scenario that drives time itself starts on a fake clock that runs until it pauses it
  if (s.clock) await page.clock.install();
  let failure = null;
  try {
    await page.goto(`${origin}/${s.page ?? 'index.html'}`);
    await s.run(helpers(page), assert);
    assert.deepEqual(pageErrors, [], 'uncaught page errors');
  } catch (e) {
    failure = String(e.stack ?? e).split('\n').slice(0, 6).join('\n     ');
  }
  await page.screenshot({ path: join(shots, `${s.name}.png`) }).catch(() => {});
  await page.close();
  await done();
  return failure;
}

const chosen = scenarios.filter((s) => !only.length || only.includes(s.name));
const results = new Array(chosen.length);
let next = 0;
await Promise.all(
  Array.from({ length: CONCURRENCY }, async () => {
    while (next < chosen.length) {
      const i = next++;
      results[i] = await runScenario(chosen[i]);
    }
  }),
);
let passed = 0;
let failed = 0;
chosen.forEach((s, i) => {
  if (results[i] === null) {
    passed++;
    console.log(`ok   ${s.name}`);
  } else {
    failed++;
    console.log(`FAIL ${s.name}\n     ${results[i]}`);
  }
});

await browser.close();
server.close();
await rm(profile, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
