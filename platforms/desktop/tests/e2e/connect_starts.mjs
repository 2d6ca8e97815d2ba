// How many fresh starts of the real window under the emulated player's host connect at the first
// click on the scanned player: node connect_starts.mjs [RUNS] (default 20). Prints the figure and each failure's text;
// exits 1 when any start failed. Needs SABLO_APP, SABLO_PLAYER_HOST and SABLO_PLAYER_FIXTURE.
import { attach, element, launch, startDesktop } from './harness.mjs';

const runs = Number(process.argv[2] ?? 20);
const host = process.env.SABLO_PLAYER_HOST;
const fixture = process.env.SABLO_PLAYER_FIXTURE;
if (!host || !fixture) throw new Error('SABLO_PLAYER_HOST and SABLO_PLAYER_FIXTURE must be set');

const desktop = await startDesktop();
let connected = 0;
try {
  for (let run = 1; run <= runs; ++run) {
    const app = await launch(desktop, { wrapper: [host, '--only-program', '--fixture', fixture, '--'] });
    let browser;
    let outcome;
    try {
      const attached = await attach(app);
      browser = attached.browser;
      const page = attached.page;
      await (await element(page, '.rio-orb')).click();
      outcome = await page.waitForFunction(
        () => {
          if (document.querySelector('.top-bar')) return 'connected';
          const notice = document.querySelector('.connect-notice')?.textContent ?? '';
          return notice.startsWith('连接失败') ? notice : null;
        },
        { timeout: 30000, polling: 50 },
      ).then((handle) => handle.jsonValue());
    } catch (error) {
      outcome = `error: ${error.message}`;
    } finally {
      browser?.disconnect().catch(() => {});
      await app.stop();
    }
    if (outcome === 'connected') ++connected;
    // With LIBUSB_DEBUG=3 in the environment, libusb says why a start failed.
    else console.log(`start ${run}: ${outcome}\n${app.stderr().split("\n").filter((l) => l.includes("libusb")).join("\n")}`);
  }
} finally {
  desktop.stop();
}
console.log(`${connected} of ${runs} fresh starts connected`);
process.exit(connected === runs ? 0 : 1);
