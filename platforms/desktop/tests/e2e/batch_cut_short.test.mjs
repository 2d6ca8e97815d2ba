// Title batches the player is pulled out of part way, in the real window against the emulated USB
// bus: over a card that keeps the old title on a rewrite (each song gets a new copy, its old copy
// freed before the next song), and over the internal memory where half the songs need no change.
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
const CARD = 40;

let desktop;
let work;
let fixture;

before(async () => {
  if (skip) return;
  desktop = await startDesktop();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-cut-short-'));
  fixture = path.join(work, 'card.json');
  const song = (n) => ({ slot: n, file_no: n, type: 'MPG3', name: `D:\\c${n}.mp3`, title: `歌 ${n} [MV]`, size: 60000 });
  fs.writeFileSync(
    fixture,
    JSON.stringify({
      units: [
        { total: 64 * MiB, files: [] },
        { total: 64 * MiB, overwrite_keeps_title: true, files: Array.from({ length: CARD }, (_, i) => song(i + 1)) },
      ],
    }),
  );
});

after(() => {
  desktop?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const text = (page, selector) => page.$eval(selector, (e) => e.textContent).catch(() => null);
// changed, (unchanged), failed, not tried, (unknown)
const REPORT = /设备已断开：更改 (\d+) 项(?:，无需更改 \d+ 项)?，失败 (\d+) 项，未执行 (\d+) 项(?:，结果未知 (\d+) 项)?/;

test('全部去词 cut short by a player pulled out: at most the song under way twice, the result on the connect scene until closed', { skip }, async () => {
  const dump = path.join(work, 'card-state.json');
  let report;
  await withEmulatedPlayer(desktop, { fixture, hostArgs: ['--dump-state', dump] }, async (app, page) => {
    await connectByClick(page, 30000);
    await until('the songs of the card', async () => (await text(page, '.filter-count')) === `${CARD} / ${CARD}`, SLOW);
    await clickText(page, '.batch-btn', '更多');
    await clickText(page, '.batch-more-item', '全部去词');
    await clickText(page, '.modal-btn.primary', `确认执行（${CARD} 项）`);
    // pulled out once a few songs have their new copy
    await until(
      'a few songs done',
      async () => {
        const [current] = ((await text(page, '.batch-progress-text')) ?? '').split(' / ');
        return Number(current) >= 4;
      },
      { timeout: 120000, every: 20 },
    );
    process.kill(app.pid, 'SIGUSR1');

    report = await until('the result', () => text(page, '.batch-report .batch-result-error'), { timeout: 60000 });
    const [, done, failed, notTried, unknown] = report.match(REPORT) ?? [];
    assert.ok(done !== undefined, report);
    assert.equal(Number(done) + Number(failed) + Number(notTried) + Number(unknown ?? 0), CARD, report);
    assert.ok(Number(notTried) > 0, report);
    // each song done had its old copy freed before the next one began: none failed
    assert.equal(Number(failed), 0, report);
    assert.doesNotMatch(report, /两份/);

    // the watchdog finds the player gone: the connect scene, with the result still over it
    await page.waitForFunction(() => document.querySelector('.connect-notice')?.textContent === '设备已断开', { timeout: 60000 });
    assert.equal(await text(page, '.batch-report .batch-result-error'), report);
    assert.equal(await text(page, '.batch-report h3'), '去词（全部）结果');
    await clickText(page, '.batch-report .modal-btn.primary', '关闭');
    await until('the result closed', async () => (await page.$('.batch-report')) === null);
  });

  // the card as the host left it: every song there, the one under way when the player went the
  // only one that may be there twice, and as many retitled as the report says changed
  const [, done, , , unknown = '0'] = report.match(REPORT);
  const songs = JSON.parse(fs.readFileSync(dump, 'utf8')).units[1].files.filter((f) => f.type === 'MPG3');
  const copies = new Map();
  for (const song of songs) copies.set(song.name, [...(copies.get(song.name) ?? []), song.title]);
  assert.equal(copies.size, CARD, `songs on the card: ${[...copies.keys()].sort().join(' ')}`);
  const twice = [...copies].filter(([, titles]) => titles.length > 1);
  assert.ok(twice.length <= Number(unknown), `${report}; on the card twice: ${JSON.stringify(twice)}`);
  assert.ok(twice.every(([, titles]) => titles.length === 2), JSON.stringify(twice));
  const retitled = [...copies.values()].filter((titles) => titles.every((title) => !title.includes('[MV]'))).length;
  assert.ok(
    retitled >= Number(done) && retitled <= Number(done) + Number(unknown),
    `${report}; the card holds ${retitled} retitled`,
  );
});

// Half the songs of the internal memory need no change; the player pulled out part way. The report's
// first figure is what the player now holds retitled, the songs that needed none are counted apart,
// and the one on the wire when the player went is neither a failure nor left untried.
test('全部去词 cut short: the report counts what the player holds changed apart from what needed no change', { skip }, async () => {
  const SONGS = 80;
  const dump = path.join(work, 'state.json');
  const inside = path.join(work, 'inside.json');
  const noisy = (n) => n % 2 === 1;
  const song = (n) => ({ slot: n, file_no: n, type: 'MPG3', name: `D:\\s${n}.mp3`, title: noisy(n) ? `歌 ${n} [MV]` : `歌 ${n}`, size: 60000 });
  fs.writeFileSync(
    inside,
    JSON.stringify({
      units: [
        { total: 64 * MiB, files: Array.from({ length: SONGS }, (_, i) => song(i + 1)) },
        { total: 64 * MiB, files: [] },
      ],
    }),
  );
  let report;
  await withEmulatedPlayer(desktop, { fixture: inside, hostArgs: ['--dump-state', dump] }, async (app, page) => {
    await connectByClick(page, 30000);
    await until('the songs', async () => (await text(page, '.filter-count')) === `${SONGS} / ${SONGS}`, SLOW);
    await clickText(page, '.batch-btn', '更多');
    await clickText(page, '.batch-more-item', '全部去词');
    await until('the preview', async () => (await text(page, '.batch-skipped-count')) === `（跳过 ${SONGS / 2} 项无需处理）`);
    await clickText(page, '.modal-btn.primary', `确认执行（${SONGS / 2} 项）`);
    await until(
      'a few songs done',
      async () => {
        const [current] = ((await text(page, '.batch-progress-text')) ?? '').split(' / ');
        return Number(current) >= 10;
      },
      { timeout: 120000, every: 20 },
    );
    process.kill(app.pid, 'SIGUSR1');
    report = await until('the result', () => text(page, '.batch-report .batch-result-error'), { timeout: 60000 });
  });

  const [, changed, unchanged = '0', failed, notTried, unknown = '0'] =
    report.match(/^设备已断开：更改 (\d+) 项(?:，无需更改 (\d+) 项)?，失败 (\d+) 项，未执行 (\d+) 项(?:，结果未知 (\d+) 项)?/) ?? [];
  assert.ok(changed !== undefined, report);
  const [c, u, f, n, k] = [changed, unchanged, failed, notTried, unknown].map(Number);
  assert.equal(c + u + f + n + k, SONGS, report);
  assert.ok(n > 0, report);
  assert.equal(f, 0, report);
  // the songs tried alternate between one to change and one that needs none
  assert.ok(Math.abs(u - (c + k)) <= 1, report);
  const files = JSON.parse(fs.readFileSync(dump, 'utf8')).units[0].files;
  assert.equal(files.length, SONGS);
  const retitled = files.filter((file) => noisy(file.file_no) && !file.title.includes('[MV]')).length;
  assert.ok(retitled >= c && retitled <= c + k, `${report}; the player holds ${retitled} retitled`);
  assert.ok(files.every((file) => noisy(file.file_no) || file.title === `歌 ${file.file_no}`));
});
