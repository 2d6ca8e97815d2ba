// A title batch over a card that keeps the old title on a rewrite (each song gets a new copy, the
// old ones freed at the batch's end), the player pulled out part way, in the real window against
// the emulated USB bus.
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

test('全部去词 cut short by a player pulled out: the result stays on the connect scene until closed', { skip }, async () => {
  await withEmulatedPlayer(desktop, { fixture }, async (app, page) => {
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

    const report = await until('the result', () => text(page, '.batch-report .batch-result-error'), { timeout: 60000 });
    const [, done, failed, notTried] = report.match(/设备已断开：成功 (\d+) 项，失败 (\d+) 项，未执行 (\d+) 项/) ?? [];
    assert.ok(done !== undefined, report);
    assert.equal(Number(done) + Number(failed) + Number(notTried), CARD, report);
    assert.ok(Number(notTried) > 0, report);
    // the songs whose new copy was written keep their old copy, freed only at the batch's end
    assert.match(report, /这首歌曲在播放器上有两份/);

    // the watchdog finds the player gone: the connect scene, with the result still over it
    await page.waitForFunction(() => document.querySelector('.connect-notice')?.textContent === '设备已断开', { timeout: 60000 });
    assert.equal(await text(page, '.batch-report .batch-result-error'), report);
    assert.equal(await text(page, '.batch-report h3'), '去词（全部）结果');
    await clickText(page, '.batch-report .modal-btn.primary', '关闭');
    await until('the result closed', async () => (await page.$('.batch-report')) === null);
  });
});
