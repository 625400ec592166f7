// The old bootloader's upload of a 64 KiB image: no way out of the page while it runs, and a
// bar that ends full although the progress counts wrap at 65,536.
import { installKeypadScenario } from './keypad-page-scripts.mjs';

const SIZE = 65536;

// The progress events of the whole upload as the native side sends them: the bytes done after
// each 60-byte chunk, modulo 65,536, in pass 1; [0, 1] at the switch; the same in pass 2; and
// pass 2's count once more after the closing command.
function uploadEvents(size) {
  const pass = (p) => Array.from({ length: Math.ceil(size / 60) }, (_, i) => [Math.min(60 * (i + 1), size) % 65536, p]);
  return [...pass(1), [0, 1], ...pass(2), [size % 65536, 2]];
}

export const bootloaderScenarios = [
  {
    name: 'upload-64k-old-bootloader',
    script: 'iap',
    install: installKeypadScenario,
    async run(h, assert) {
      await h.page.locator('.upgrade-button').click();
      await h.waitStatus('Firmware Update Mode');
      const exit = h.page.getByRole('button', { name: 'Exit' });
      const input = h.page.locator('.iap-input');
      // a refused image ends the upload: leaving is possible again
      await input.setInputFiles({ name: 'small.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(512, 1) });
      await h.page.getByText('Firmware file mismatch, please check').waitFor();
      await h.page.locator('.iap-drop').waitFor();
      assert.ok(!(await exit.isDisabled()), 'exit after a refused image');

      await input.setInputFiles({ name: 'firmware.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(SIZE, 7) });
      await h.waitFor(async () => (await h.calls('iap_flush')).length === 1, 'the flush');
      assert.ok(await exit.isDisabled(), 'no exit while flashing');
      // neither Escape nor F5 leaves the page while the device is written
      for (const key of ['Escape', 'F5']) {
        await h.page.keyboard.press(key);
        await h.page.waitForTimeout(100);
        await h.waitStatus('Firmware Update Mode');
        assert.ok(await h.page.locator('.iap-file .n-progress').isVisible(), `the upload stays after ${key}`);
      }

      const percent = () => h.page.evaluate(() => document.querySelector('.iap-file .n-progress')?.getAttribute('aria-valuenow'));
      const events = uploadEvents(SIZE);
      const tail = 4;
      await h.stub((all) => all.forEach((e) => globalThis.__QUILLON_STUB__.fireEvent('iap_process', e)), events.slice(0, -tail));
      await h.waitFor(async () => Number(await percent()) >= 99, 'most of the verification');
      // the last chunks' counts wrap to 0: the bar stays full to the end
      const shown = [];
      for (const e of events.slice(-tail)) {
        await h.fire('iap_process', e);
        await h.page.waitForTimeout(50);
        shown.push(await percent());
      }
      assert.deepEqual(shown, ['100', '100', '100', '100']);
      assert.ok(await exit.isDisabled(), 'no exit until the flush answers');

      await h.stub(() => globalThis.__QUILLON_STUB__.flush.release.resolve(null));
      await h.page.getByText('Firmware uploaded successfully, device restarted').waitFor();
      await h.waitStatus('Device not connected');
      await h.page.getByText('Select the device to connect').waitFor();
    },
  },
];
