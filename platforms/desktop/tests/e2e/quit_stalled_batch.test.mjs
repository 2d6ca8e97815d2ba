// Closing the window during a batch delete that then waits on a player that stops answering in
// mid-upload, in the real window against the emulated USB bus: the stalled transfer ends by its own
// time limit, the batch then ends as every cut batch does, and the application exits 0 (a batch the
// exit had to cut off would end it with another status). The host writes out what the player holds once the
// application has ended: every song still there keeps its playlist entries, and no entry names a
// song that is gone.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { connectByClick, processEnded, startDesktop, until, withEmulatedPlayer } from './harness.mjs';
import { clickText, SLOW } from './window_steps.mjs';

const host = process.env.SABLO_PLAYER_HOST;
const skip = !host ? 'needs the emulated player host (umockdev)' : false;
const SONGS = 6;
const DELETED = 4;
// a playlist entry naming a song of the internal memory
const INTERNAL = 0x4000;

let desktop;
let work;
let fixture;

// On each unit six songs, the first four to delete; on the internal memory two hundred playlists
// naming all six, so that the delete is well under way before it reaches the card's playlist.
const PLAYLISTS = 200;
before(async () => {
  if (skip) return;
  desktop = await startDesktop();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-quit-stalled-'));
  fixture = path.join(work, 'player.json');
  const unit = (u, playlists) => {
    const songs = Array.from({ length: SONGS }, (_, i) => {
      const n = i + 1;
      return { slot: n, file_no: n, type: 'MPG3', name: `D:\\u${u}s${n}.mp3`, title: `${n <= DELETED ? '删' : '留'} ${u}-${n}`, size: 3000 };
    });
    const flag = u === 0 ? INTERNAL : 0;
    const lists = Array.from({ length: playlists }, (_, i) => {
      const n = SONGS + 1 + i;
      return { slot: n, file_no: n, type: 'PLS ', name: `D:\\P${u}-${i}.pls`, title: `P${u}-${i}`, entries: songs.map((s) => [s.file_no + flag, 0, 0, 0]) };
    });
    return { total: 64 << 20, files: [...songs, ...lists] };
  };
  fs.writeFileSync(fixture, JSON.stringify({ units: [unit(0, PLAYLISTS), unit(1, 1)] }));
});

after(() => {
  desktop?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const text = (page, selector) => page.$eval(selector, (e) => e.textContent).catch(() => null);

// Each playlist entry as "unit/number" of the song it names.
function entriesOf(units) {
  return units.flatMap((u, unit) =>
    u.files
      .filter((f) => f.type !== 'MPG3')
      .flatMap((f) =>
        f.entries.map(([number, ...flags]) => {
          const songUnit = number >= INTERNAL ? 0 : flags.every((b) => b === 0) ? unit : 1;
          return `${songUnit}/${number & (INTERNAL - 1)}`;
        }),
      ),
  );
}

test('the window closed while a batch delete is stalled in a transfer: exit 0, every kept song keeps its entries', { skip }, async (t) => {
  const dump = path.join(work, 'state.json');
  await withEmulatedPlayer(desktop, { fixture, hostArgs: ['--dump-state', dump, '--hold-upload-after-blocks', String(PLAYLISTS + 1)] }, async (app, page) => {
    await connectByClick(page, 30000);
    const all = 2 * SONGS;
    await until('the songs of both units', async () => (await text(page, '.filter-count')) === `${all} / ${all}`, SLOW);
    await page.type('.filter-search', '删');
    await until('only the songs to delete', async () => (await text(page, '.filter-count')) === `${2 * DELETED} / ${all}`, SLOW);
    await clickText(page, '.batch-btn', '全选');
    await clickText(page, '.batch-btn', `删除 (${2 * DELETED})`);
    await clickText(page, '.confirm-btn', '确认');
    // closed as the first playlist is rewritten: the player stops answering later, at the card's
    await until('the delete under way', () => app.stderr().includes('OP_RIO_OVWRT'), { timeout: 120000, every: 5 });
    const appPid = await app.appPid();
    const asked = Date.now();
    await page.click('.titlebar-btn.close').catch(() => {});
    t.diagnostic(`the player stalled ${app.stderr().includes('upload held') ? 'before' : 'after'} the close`);
    await until('the application to end', () => processEnded(appPid), { timeout: 120000, every: 20 });
    t.diagnostic(`from the close to the end of the process: ${Date.now() - asked} ms`);
    assert.equal(await app.exitCode(60000), 0, app.lastLines());
    assert.ok(app.stderr().includes('upload held'), 'the player never stalled');
  });

  const { units } = JSON.parse(fs.readFileSync(dump, 'utf8'));
  const held = new Set(units.flatMap((u, unit) => u.files.filter((f) => f.type === 'MPG3').map((f) => `${unit}/${f.file_no}`)));
  const named = entriesOf(units);
  t.diagnostic(`songs held: ${[...held].sort().join(' ')}`);
  assert.deepEqual(
    named.filter((song) => !held.has(song)),
    [],
    'entries naming a song that is gone',
  );
  assert.deepEqual([...held].filter((song) => !named.includes(song)).sort(), [], 'songs still held that lost their entries');
  // the internal memory's playlists took their songs out, so those songs went; the card's playlist
  // never took its rewrite, so the card's songs stay
  const songs = (unit, numbers) => numbers.map((n) => `${unit}/${n}`);
  assert.deepEqual([...held].sort(), [...songs(0, [5, 6]), ...songs(1, [1, 2, 3, 4, 5, 6])]);
});
