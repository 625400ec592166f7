// Periodic reads of a device. A device that answers slower than the period would otherwise
// gather reads that the native side serves one after the other long after they were wanted, so
// a tick is skipped while the previous read is still out. The first failure ends the poll and
// is handed to `failed` once; a read that answers or fails after the poll was stopped (its view
// was left) is neither shown nor reported.

// Calls `read` every `every` ms until `stop` and hands its answer to `show`; `read` may return a
// promise (or nothing when it has nothing to read this time). `tick` reads at once, under the
// same rule.
export function startDevicePoll({ every, read, show, failed }) {
  let running = true;
  let out = false;
  const timer = setInterval(tick, every);

  function stop() {
    running = false;
    clearInterval(timer);
  }

  async function tick() {
    if (!running || out) return;
    out = true;
    try {
      const answer = await read();
      if (running && answer !== undefined) show(answer);
    } catch (e) {
      if (running) {
        stop();
        failed(e);
      }
    } finally {
      out = false;
    }
  }

  return { tick, stop };
}
