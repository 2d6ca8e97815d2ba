// The song list after a batch delete the player was pulled out of, in the real window against the
// emulated USB bus: the player stops answering as the delete rewrites the card's playlist, and is
// then pulled out. The card can no longer be listed while the internal memory's listing is still
// answered as it was read before: the list keeps the card's rows and says the load failed, and never
// shows the card as empty or absent. The host writes out what the player holds once the application
// has ended.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { connectByClick, startDesktop, until, withEmulatedPlayer } from './harness.mjs';
import { clickText, SLOW } from './window_steps.mjs';

const host = process.env.SABLO_PLAYER_HOST;
const skip = !host ? 'needs the emulated player host (umockdev)' : false;
const CARD = 60;
const DELETED = 40;
const INSIDE = 3;
const PLAYLIST = CARD + 1;

let desktop;
let work;
let fixture;

// "删 1" to "删 40" and "留 41" to "留 60" on the card, with a playlist naming every one of them;
// three songs in the internal memory.
before(async () => {
  if (skip) return;
  desktop = await startDesktop();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-list-cut-'));
  fixture = path.join(work, 'player.json');
  const file = (n, title) => ({ slot: n, file_no: n, type: 'MPG3', name: `D:\\c${n}.mp3`, title, size: 2000 });
  const card = Array.from({ length: CARD }, (_, i) => file(i + 1, `${i < DELETED ? '删' : '留'} ${i + 1}`));
  const mix = { slot: PLAYLIST, file_no: PLAYLIST, type: 'PLS ', name: 'D:\\mix.pls', title: 'Mix', entries: card.map((s) => [s.file_no, 0, 0, 0]) };
  fs.writeFileSync(
    fixture,
    JSON.stringify({
      units: [
        { total: 64 << 20, files: [1, 2, 3].map((n) => file(n, `内 ${n}`)) },
        { total: 64 << 20, files: [...card, mix] },
      ],
    }),
  );
});

after(() => {
  desktop?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const count = (page) => page.$eval('.filter-count', (e) => e.textContent).catch(() => '');

test('a batch delete cut by an unplug: the song list keeps the rows of the card and says its load failed', { skip }, async (t) => {
  const dump = path.join(work, 'state.json');
  let seen;
  await withEmulatedPlayer(desktop, { fixture, hostArgs: ['--dump-state', dump, '--hold-upload-after-blocks', '1'] }, async (app, page) => {
    await connectByClick(page, 30000);
    const all = CARD + INSIDE;
    await until('the songs of both units', async () => (await count(page)) === `${all} / ${all}`, SLOW);
    // every count and notice the page shows from here on, as it shows them
    await page.evaluate(() => {
      window.seen = { counts: [], notices: [] };
      const keep = (list, value) => value && list.at(-1) !== value && list.push(value);
      new MutationObserver(() => {
        keep(window.seen.counts, document.querySelector('.filter-count')?.textContent);
        keep(window.seen.notices, document.querySelector('.notice-text')?.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.type('.filter-search', '删');
    await until('only the songs to delete', async () => (await count(page)) === `${DELETED} / ${all}`, SLOW);
    await clickText(page, '.batch-btn', '全选');
    await clickText(page, '.batch-btn', `删除 (${DELETED})`);
    await clickText(page, '.confirm-btn', '确认');
    await until('the player to stall', () => app.stderr().includes('upload held'), { timeout: 120000, every: 50 });
    process.kill(app.pid, 'SIGUSR1');
    await until('the counts', async () => (await page.evaluate(() => window.seen.notices)).some((n) => n.startsWith('删除完成')), { timeout: 120000 });
    await page.waitForFunction(() => document.querySelector('.connect-notice')?.textContent === '设备已断开', { timeout: 60000 });
    seen = await page.evaluate(() => window.seen);
  });

  t.diagnostic(`counts shown: ${seen.counts.join(', ')}; notices: ${seen.notices.join(' | ')}`);
  const units = JSON.parse(fs.readFileSync(dump, 'utf8')).units;
  const card = units[1].files.filter((f) => f.type === 'MPG3');
  // the songs kept are all there, whatever happened to the ones to delete
  const kept = Array.from({ length: CARD - DELETED }, (_, i) => `留 ${DELETED + 1 + i}`);
  assert.deepEqual(
    kept.filter((title) => !card.some((f) => f.title === title)),
    [],
    'songs to keep that are gone',
  );
  // the card that could not be listed is told as a failed load
  assert.ok(
    seen.notices.some((n) => n.includes('加载失败：')),
    seen.notices.join(' | '),
  );
  // the list's whole never fell below what the player holds
  const held = units[0].files.length + card.length;
  const totals = seen.counts.map((c) => Number(c.split(' / ')[1]));
  assert.ok(
    totals.every((total) => total >= held),
    `the list showed fewer songs than the player holds (${held}): ${seen.counts.join(', ')}`,
  );
});
