// The songs view's batch delete in the real window, against a player on the emulated USB bus: 240
// neighbouring songs of an SD card holding 310, as a user selects and deletes them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { connectByClick, startDesktop, until, withEmulatedPlayer } from './harness.mjs';
import { clickText, SLOW } from './window_steps.mjs';

const host = process.env.SABLO_PLAYER_HOST;
const skip = !host ? 'needs the emulated player host (umockdev)' : false;
const MiB = 1 << 20;
const CARD = 310;
const FIRST = 31;
const DELETED = 240;

let desktop;
let work;
let fixture;

// Songs "留 1" to "留 30" and "留 271" to "留 310" around "删 31" to "删 270" on the card, three songs
// in the internal memory.
function cardFixture() {
  const file = (slot, title) => ({
    slot,
    file_no: slot,
    type: 'MPG3',
    name: `D:\\c${slot}.mp3`,
    title,
    size: 2000,
  });
  const card = Array.from({ length: CARD }, (_, i) => {
    const n = i + 1;
    return file(n, n >= FIRST && n < FIRST + DELETED ? `删 ${n}` : `留 ${n}`);
  });
  const inside = [1, 2, 3].map((n) => file(n, `内 ${n}`));
  return {
    units: [
      { total: 64 * MiB, files: inside },
      { total: 64 * MiB, files: card },
    ],
  };
}

before(async () => {
  if (skip) return;
  desktop = await startDesktop();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-batch-delete-'));
  fixture = path.join(work, 'card.json');
  fs.writeFileSync(fixture, JSON.stringify(cardFixture()));
});

after(() => {
  desktop?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const count = (page) => page.$eval('.filter-count', (e) => e.textContent).catch(() => '');
// the notice line of the connected layout, or of the connect scene once the watchdog saw the player go
const notice = (page) => page.$eval('.notice-text, .connect-notice', (e) => e.textContent).catch(() => '');
const progress = (page) => page.$eval('.batch-progress', (e) => e.textContent).catch(() => null);

// Shows only the songs to delete, selects them all and confirms their delete.
async function deleteTheMarkedSongs(page) {
  await connectByClick(page, 30000);
  await until('the songs of both units', async () => (await count(page)) === `${CARD + 3} / ${CARD + 3}`, SLOW);
  await page.type('.filter-search', '删');
  await until('only the songs to delete', async () => (await count(page)) === `${DELETED} / ${CARD + 3}`, SLOW);
  await clickText(page, '.batch-btn', '全选');
  await clickText(page, '.batch-btn', `删除 (${DELETED})`);
  await clickText(page, '.confirm-btn', '确认');
  return Date.now();
}

test('240 songs go in one call: 删除 and the selection locked, n / N shown, then the counts', { skip }, async () => {
  await withEmulatedPlayer(desktop, { fixture }, async (_app, page) => {
    // every progress text the page shows, as it shows it: a poll from here can miss all but one
    // on a loaded machine, as the whole delete takes a few seconds
    await page.evaluate(() => {
      window.progressTexts = new Set();
      new MutationObserver(() => {
        const text = document.querySelector('.batch-progress')?.textContent;
        if (text) window.progressTexts.add(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const start = await deleteTheMarkedSongs(page);
    const seen = await until('the progress', () => progress(page), SLOW);
    assert.match(seen, /^删除中 \d+ \/ 240$/);
    assert.equal(await page.$eval('.batch-btn.danger', (e) => e.disabled), true);
    // a second click changes nothing while the first delete runs
    await page.$eval('.batch-btn.danger', (e) => e.click());
    await until('the counts', async () => (await notice(page)).startsWith('删除完成'), { timeout: 300000, every: 50 });
    const took = Date.now() - start;
    const shown = new Set(await page.evaluate(() => [...window.progressTexts]));
    console.log(`batch delete of ${DELETED} songs in the window: ${took} ms; progress texts seen: ${shown.size}`);
    assert.equal(await notice(page), `删除完成：成功 ${DELETED} 项`);
    assert.ok(shown.size > 1, [...shown].join(', '));
    // none of them listed any more, and every song stored after the 240 empty slots still is
    await until('the list read again', async () => (await count(page)) === `0 / ${CARD + 3 - DELETED}`, SLOW);
    assert.equal(await page.$eval('.batch-btn.danger', (e) => e.textContent), '删除');
  });
});

test('a player pulled out during the delete: the counts of both are still told', { skip }, async () => {
  await withEmulatedPlayer(desktop, { fixture }, async (app, page) => {
    await deleteTheMarkedSongs(page);
    // pulled out as soon as the batch has begun: its deletes take about a second on this bus, so
    // how many went before the player was gone varies from run to run
    await until('the batch under way', () => progress(page), { timeout: 120000, every: 20 });
    process.kill(app.pid, 'SIGUSR1');
    await until('the counts', async () => (await notice(page)).startsWith('删除完成'), { timeout: 120000 });
    const text = await notice(page);
    // the song whose delete was on the wire when the player went may be gone or not, and those
    // after it were never sent: each counted apart
    const [, ok, failed = '0', notTried = '0', unknown = '0'] =
      text.match(/^删除完成：成功 (\d+) 项(?:，失败 (\d+) 项)?(?:，未执行 (\d+) 项)?(?:，结果未知 (\d+) 项)?/) ?? [];
    assert.ok(ok !== undefined, text);
    assert.equal(Number(ok) + Number(failed) + Number(notTried) + Number(unknown), DELETED, text);
    assert.ok(Number(failed) + Number(notTried) + Number(unknown) > 0, text);
  });
});
