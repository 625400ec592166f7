// Tells the host when the document is ready, then measures the round trip of a no-op call.
const bridge = globalThis.__desktopBridge;
const call = bridge
  ? (cmd) => bridge.invoke(cmd, {})
  : (cmd) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ cmd }));

// Each call goes out as soon as the previous answer is in; the host times the gaps.
async function roundTrips() {
  for (let i = 0; i < 2200; ++i) await call('noop');
  await call('done');
}

const ready = () => call('loaded').then(roundTrips);
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready);
else ready();
