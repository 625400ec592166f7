// The live views over a device whose live values take 300 ms (scripted by the scenario, which
// makes them fail once `failLive` is set): one read out at a time, and one failure ends the
// connection once.
export async function slowLiveReadsFailOnce(h, assert, command) {
  const reads = async () => (await h.calls(command)).length;
  await h.waitFor(async () => (await reads()) >= 4, 'live reads');
  assert.equal(await h.stub((c) => globalThis.__QUILLON_STUB__.maxInFlight[c], command), 1, 'one read out at a time');

  const resizes = async () => (await h.windowOps()).filter((e) => e.name === 'setSize').length;
  const before = await resizes();
  await h.stub(() => (globalThis.__QUILLON_STUB__.failLive = true));
  await h.waitStatus('Connection error, reason: Failed to read packet');
  await h.page.getByText('Select the device to connect').waitFor();
  // reads that were still out would each end the connection again by now
  await h.page.waitForTimeout(700);
  assert.equal(await resizes(), before + 1, 'one failure, one connection-broke');
  const after = await reads();
  await h.page.waitForTimeout(250);
  assert.equal(await reads(), after, 'no reads after the failure');
}
