// A folder sync the player is pulled out of part way, in the real window against the emulated USB
// bus: the player stops answering in the middle of a run and is then pulled out. The window tells
// the cut run in the batch report, the files not tried and the one under way apart, and the rule is
// not marked synced; plugged in again, a run finishes. The host writes out what the card holds once
// the application has ended: the rule's playlist names every song the finished run counts synced.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { connectByClick, startDesktop, until, withEmulatedPlayer } from './harness.mjs';
import { mp3 } from './mp3.mjs';
import { clickText, SLOW, view } from './window_steps.mjs';

const host = process.env.SABLO_PLAYER_HOST;
const skip = !host ? 'needs the emulated player host (umockdev)' : false;
const FILES = 16;
const PLAYLIST = 1;

let desktop;
let work;
let fixture;
let folder;

before(async () => {
  if (skip) return;
  desktop = await startDesktop();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-sync-cut-'));
  folder = path.join(work, '同步');
  fs.mkdirSync(folder);
  for (let n = 1; n <= FILES; n++) fs.writeFileSync(path.join(folder, `song${String(n).padStart(2, '0')}.mp3`), mp3(n));
  fixture = path.join(work, 'player.json');
  const playlist = { slot: 1, file_no: PLAYLIST, type: 'PLS ', name: 'D:\\mirror.pls', title: 'Mirror', entries: [] };
  fs.writeFileSync(
    fixture,
    JSON.stringify({
      units: [
        { total: 64 << 20, files: [] },
        { total: 64 << 20, files: [playlist] },
      ],
    }),
  );
});

after(() => {
  desktop?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const text = (page, selector) => page.$eval(selector, (e) => e.textContent).catch(() => null);
// the rules as the application keeps them, under its data folder
const rules = (app) => JSON.parse(fs.readFileSync(path.join(app.home, 'data', 'c.sablo.desktop', 'sablo', 'sync_rules.json'), 'utf8'));
// added, deleted, skipped, failed, not tried, (unknown)
const REPORT = /^设备已断开：新增 (\d+)，删除 (\d+)，跳过 (\d+)，失败 (\d+) 项，未执行 (\d+) 项(?:，结果未知 (\d+) 项)?/;

// Every text the notice line shows, as it shows it.
async function keepNotices(page) {
  await page.evaluate(() => {
    window.noticesSeen = [];
    new MutationObserver(() => {
      const shown = document.querySelector('.notice-text')?.textContent;
      if (shown && window.noticesSeen.at(-1) !== shown) window.noticesSeen.push(shown);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

// Each song goes as one block, then its playlist entry as another: the ninth block is the fifth
// song itself, which the player never stores, the tenth its entry, the song already stored. Either
// way four songs went whole and the fifth is unknown; the run after the replug stores what the
// card lacks and counts the rest skipped.
const cuts = [
  { where: "in the fifth song's upload", block: 9, stored: 4 },
  { where: "in the fifth song's playlist entry", block: 10, stored: 5 },
];

for (const { where, block, stored } of cuts) {
  test(
    `a sync run cut by an unplug ${where}: told apart in 同步结果, not marked synced; the run after the replug finishes and fills the playlist`,
    { skip },
    async (t) => {
      const dump = path.join(work, `state-${block}.json`);
      let finished;
      await withEmulatedPlayer(desktop, { fixture, hostArgs: ['--dump-state', dump, '--hold-upload-after-blocks', String(block)] }, async (app, page) => {
        await connectByClick(page, 30000);
        await keepNotices(page);
        await view(page, '同步');
        await clickText(page, '.batch-btn', '+ 添加规则');
        await (await page.waitForSelector('.sync-path-input')).type(folder);
        await clickText(page, '.modal-content .mem-switch button', 'SD 卡');
        await until('the playlist offered', async () => (await page.$$eval('.sync-playlist-select option', (os) => os.length)) > 1, SLOW);
        await page.select('.sync-playlist-select', String(PLAYLIST));
        await clickText(page, '.modal-footer .modal-btn', '添加');
        await page.waitForSelector('.sync-rule-card', SLOW);
        await page.click('.sync-run-btn');
        await until('the player to stall', () => app.stderr().includes('upload held'), { timeout: 120000, every: 50 });
        process.kill(app.pid, 'SIGUSR1');

        const report = await until('the report', () => text(page, '.batch-report .batch-result-error'), { timeout: 60000 });
        t.diagnostic(`the cut run: ${report}`);
        assert.equal(await text(page, '.batch-report h3'), '同步结果');
        const [, added, deleted, skipped, failed, notTried, unknown = '0'] = report.match(REPORT) ?? [];
        assert.ok(added !== undefined, report);
        const counts = [added, deleted, skipped, failed, notTried, unknown].map(Number);
        // songs one to four went whole, the fifth was under way, the rest never began
        assert.deepEqual(counts, [4, 0, 0, 0, FILES - 5, 1], report);
        assert.ok(!(await page.evaluate(() => window.noticesSeen)).some((t) => t.startsWith('同步完成')));
        assert.equal(rules(app)[0].last_sync_at, null);

        await page.waitForFunction(() => document.querySelector('.connect-notice')?.textContent === '设备已断开', { timeout: 60000 });
        await clickText(page, '.batch-report .modal-btn.primary', '关闭');
        process.kill(app.pid, 'SIGUSR2');
        await connectByClick(page, 60000);
        await view(page, '同步');
        await page.waitForSelector('.sync-rule-card', SLOW);
        assert.doesNotMatch(await text(page, '.sync-rule-meta'), /上次同步/);
        await page.click('.sync-run-btn');
        finished = await until('the run to finish', async () => (await text(page, '.notice-text'))?.match(/^同步完成：新增 (\d+)，删除 0，跳过 (\d+)$/), {
          timeout: 120000,
        });
        t.diagnostic(`the run after the replug: ${finished[0]}`);
        assert.deepEqual([Number(finished[1]), Number(finished[2])], [FILES - stored, stored], finished[0]);
        assert.equal(await page.$('.batch-report'), null);
        assert.notEqual(rules(app)[0].last_sync_at, null);
        await until('the time shown', async () => /上次同步/.test((await text(page, '.sync-rule-meta')) ?? ''), SLOW);
      });

      // every song of the folder on the card once, each named by the rule's playlist once
      const card = JSON.parse(fs.readFileSync(dump, 'utf8')).units[1].files;
      const songs = card.filter((f) => f.type === 'MPG3');
      assert.equal(songs.length, FILES, songs.map((f) => f.name).join(' '));
      assert.equal(new Set(songs.map((f) => f.name)).size, FILES);
      const mirror = card.find((f) => f.file_no === PLAYLIST);
      assert.deepEqual(
        mirror.entries.map(([number]) => number).sort((x, y) => x - y),
        songs.map((f) => f.file_no).sort((x, y) => x - y),
      );
    },
  );
}
