// The encoding repair in the real window against the emulated USB bus, on a card that keeps a
// record's old title on an in-place rewrite and has no room left for a song's new copy: every
// repair fails, and every song stays as it was on the card and is offered by the next scan.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { connectByClick, startDesktop, until, withEmulatedPlayer } from './harness.mjs';
import { clickText, menuOn, SLOW } from './window_steps.mjs';

const host = process.env.SABLO_PLAYER_HOST;
const skip = !host ? 'needs the emulated player host (umockdev)' : false;
const SIZE = 3000;
const RECORD = 2048;
// bit 0 set: the player's screen shows these titles garbled
const GARBLED = 0x111;

// Titles another program stored in GBK.
const GBK_TITLES = [
  'd6dcbddcc2d7202d20c7e7ccec',
  'd6dcbddcc2d7202d20c6dfc0efcfe3',
  'b3c2dec8d1b8202d20caaec4ea',
  'c1d6bfa1bddc202d20bdadc4cf',
  'cdf5b7c6202d20baecb6b9',
  'cbefd1e0d7cb202d20d3f6bcfb',
  'cee5d4c2ccec202d20bef3c7bf',
  'c1f5c8f4d3a2202d20baf3c0b4',
];
const SONGS = GBK_TITLES.length;
const titleOf = (hex) => new TextDecoder('gbk').decode(Buffer.from(hex, 'hex'));

let desktop;
let work;
let fixture;

before(async () => {
  if (skip) return;
  desktop = await startDesktop();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-repair-full-'));
  fixture = path.join(work, 'card.json');
  const song = (hex, i) => ({ slot: i + 1, file_no: i + 1, type: 'MPG3', name: `D:\\g${i + 1}.mp3`, title_hex: hex, bits: GARBLED, size: SIZE });
  fs.writeFileSync(
    fixture,
    JSON.stringify({
      units: [
        { total: 64 << 20, files: [] },
        // room for the records as they are, not for one more song
        { total: SONGS * (SIZE + RECORD) + 1000, overwrite_keeps_title: true, files: GBK_TITLES.map(song) },
      ],
    }),
  );
});

after(() => {
  desktop?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const text = (page, selector) => page.$eval(selector, (e) => e.textContent).catch(() => null);
const noticeText = (page) => text(page, '.notice-text');

// 修复所有编码 scans the player: a preview of what it found, as "[SD] title", or a notice that it
// found nothing.
async function scan(page) {
  await clickText(page, '.batch-btn', '更多');
  await clickText(page, '.batch-more-item', '修复所有编码');
  await until('the scan', async () => (await page.$('.batch-preview-summary')) !== null || (await noticeText(page))?.startsWith('编码检测'), SLOW);
  return {
    summary: await text(page, '.batch-changed-count'),
    rows: await page.$$eval('.batch-preview-row', (rs) => rs.map((r) => r.textContent.trim())),
    notice: await noticeText(page),
  };
}

test('修复所有编码 on a full card that keeps titles: every song fails, stays flagged with its GBK title, and is offered again', { skip }, async () => {
  const dump = path.join(work, 'state.json');
  const titles = GBK_TITLES.map(titleOf);
  const offered = titles.map((t) => `[SD] ${t}`).sort();
  await withEmulatedPlayer(desktop, { fixture, hostArgs: ['--dump-state', dump] }, async (_app, page) => {
    await connectByClick(page, 30000);
    await until('the songs of the card', async () => (await text(page, '.filter-count')) === `${SONGS} / ${SONGS}`, SLOW);

    const first = await scan(page);
    assert.equal(first.summary, `检测到 ${SONGS} 首编码错误`);
    assert.deepEqual(first.rows.sort(), offered);
    await clickText(page, '.modal-btn.primary', `确认执行（${SONGS} 项）`);
    const result = await until('the result', () => text(page, '.batch-result-error'), { timeout: 120000 });
    assert.match(result, new RegExp(`^操作失败：失败 ${SONGS} 项`));
    assert.match(result, /存储空间不足/);
    await clickText(page, '.modal-btn.primary', '关闭');
    await until('the result closed', async () => (await page.$('.batch-preview-modal')) === null);

    const again = await scan(page);
    assert.notEqual(again.notice, '编码检测完成：所有歌曲编码正常，无需修复');
    assert.equal(again.summary, `检测到 ${SONGS} 首编码错误`);
    assert.deepEqual(again.rows.sort(), offered);
    await clickText(page, '.modal-btn', '取消');
    await until('the preview closed', async () => (await page.$('.batch-preview-modal')) === null);

    // one song from its own menu: the same failure, the same song offered after it
    await menuOn(page, titles[0], '修复编码');
    await clickText(page, '.confirm-btn', '确认');
    await until('the failure told', async () => (await noticeText(page))?.startsWith('修复失败：'), SLOW);
    assert.match(await noticeText(page), /存储空间不足/);
    const last = await scan(page);
    assert.equal(last.summary, `检测到 ${SONGS} 首编码错误`);
    assert.deepEqual(last.rows.sort(), offered);
  });

  // each record as the fixture stored it: flagged, its GBK bytes, its size, and no copy beside it
  const card = JSON.parse(fs.readFileSync(dump, 'utf8')).units[1].files;
  assert.deepEqual(
    card.map((f) => ({ file_no: f.file_no, bits: f.bits, title_hex: f.title_hex, size: f.size })),
    GBK_TITLES.map((hex, i) => ({ file_no: i + 1, bits: GARBLED, title_hex: hex, size: SIZE })),
  );
});
