// Scenarios of the Tarn60 page against the stub bridge: the key picture and its modes, sync and
// defaults, calibration polling, bindings by click and by drag, presets.

const invokes = async (h) => (await h.log()).filter((e) => e.kind === 'invoke' && e.name !== 'refresh_devices' && e.name !== 'device_list');
const named = async (h, name) => (await invokes(h)).filter((e) => e.name === name);
const key = (h, i) => h.page.locator(`.tarn-key[data-index="${i}"]`);
const mode = (h, n) => h.page.locator(`.mode-${n}`).click();
const toast = (h, text) => h.page.locator('.n-message', { hasText: text }).first().waitFor();

// Connects the scripted Tarn60 and waits for its page at the window size the page asks for.
async function openTarn60(h) {
  await h.page.locator('.connect-button').click();
  await h.page.locator('.page-keyboard').waitFor();
  const sizes = (await h.windowOps()).filter((e) => e.name === 'setSize').map((e) => e.data);
  await h.page.setViewportSize({ width: sizes.at(-1)[0], height: sizes.at(-1)[1] });
}

async function selectKeys(h, indices) {
  for (const i of indices) await key(h, i).click();
}

export const tarn60Scenarios = [
  {
    name: 'tarn60-page',
    async run(h, assert) {
      await openTarn60(h);
      assert.deepEqual(h.page.viewportSize(), { width: 1200, height: 750 });
      const widths = await h.page.locator('.key-row').evaluateAll((rows) =>
        rows.map((r) => [r.children.length, [...r.children].reduce((sum, k) => sum + k.getBoundingClientRect().width + 4, 0)]));
      assert.deepEqual(widths.map(([n]) => n), [14, 14, 13, 14, 9]);
      for (const [, w] of widths) assert.ok(Math.abs(w - 825) < 1, `row width ${w}`);
      // mode 0 shows travel values in interface units
      assert.equal((await key(h, 0).innerText()).replace(/\s+/g, ' ').trim(), '15 8 ↓ 8 ↑');
      await mode(h, 2);
      await mode(h, 1);
      assert.equal((await key(h, 60).innerText()).trim(), 'Fn');
      await h.page.locator('.switch-layer').click();
      assert.equal((await key(h, 60).innerText()).trim(), 'Fn');
      assert.equal((await key(h, 0).innerText()).trim(), 'F1');
      await mode(h, 3);
      await h.page.locator('.tarn-key[data-index="5"] .depth', { hasText: '100' }).waitFor();
      assert.equal(await key(h, 6).locator('.depth').innerText(), '37.50');
      await h.page.getByText('Travel mode', { exact: true }).click();
      assert.equal(await key(h, 6).locator('.depth').innerText(), '1.50');
      await mode(h, 5);
      assert.equal((await h.page.locator('.socd-pair').innerText()).trim(), '按键 1 ↔ 按键 2');
      await mode(h, 4);
      assert.equal(await h.page.locator('.key-picture').count(), 0);
      await h.page.locator('.config-kb').waitFor();
      await mode(h, 0);
      await selectKeys(h, [0, 1, 2]);
      await h.page.locator('.press-field').waitFor();
    },
  },
  {
    name: 'tarn60-screenshot',
    script: 'tarn60-page',
    async run(h) {
      await openTarn60(h);
      await selectKeys(h, [16, 17, 18]);
      await h.page.locator('.press-field').waitFor();
    },
  },
];
