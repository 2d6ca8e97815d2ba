// Quitting while a title batch runs over a card that keeps the old title on a rewrite (each song
// gets a new copy, its old one freed as soon as the copy is in place), in the real window against
// the emulated USB bus: every way to quit, the stop signals among them, ends the batch at a song,
// the song under way completed, before the process ends with 0; a second signal ends it at once. The
// host writes out what the card holds once the application has ended.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { connectByClick, mainWindow, openBridge, processEnded, send, startDesktop, trayIcon, until, withEmulatedPlayer } from './harness.mjs';
import { clickText, SLOW } from './window_steps.mjs';

const host = process.env.SABLO_PLAYER_HOST;
const skip = !host ? 'needs the emulated player host (umockdev)' : false;
const MiB = 1 << 20;
const CARD = 128;
const QUIT_AT = 20;
const PLAYLIST = CARD + 1;

let desktop;
let work;
let fixture;

before(async () => {
  if (skip) return;
  desktop = await startDesktop();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-quit-batch-'));
  fixture = path.join(work, 'card.json');
  const song = (n) => ({ slot: n, file_no: n, type: 'MPG3', name: `D:\\c${n}.mp3`, title: `陈奕迅 - 歌 ${n} (Live)`, size: 60000 });
  const numbers = Array.from({ length: CARD }, (_, i) => i + 1);
  const mix = { slot: PLAYLIST, file_no: PLAYLIST, type: 'PLS ', name: 'D:\\mix.pls', title: 'Mix', entries: numbers.map((n) => [n, 0, 0, 0]) };
  fs.writeFileSync(
    fixture,
    JSON.stringify({
      units: [
        { total: 64 * MiB, files: [] },
        { total: 64 * MiB, overwrite_keeps_title: true, files: [...numbers.map(song), mix] },
      ],
    }),
  );
});

after(() => {
  desktop?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const text = (page, selector) => page.$eval(selector, (e) => e.textContent).catch(() => null);

// Each way ends in the shell's one exit request; the page's close button is the window's close.
const ways = {
  "the page's close button": async (app, page) => {
    await page.click('.titlebar-btn.close').catch(() => {});
  },
  'a window manager close': async (app) => {
    await desktop.x('close', (await mainWindow(desktop, app)).id);
  },
  "the page's destroy": async (app, page) => {
    await send(page, 'plugin:window|destroy');
  },
  "the tray's quit": async (app) => {
    const icon = await trayIcon(desktop, app);
    const pid = await app.appPid();
    await desktop.x('click', Math.round(icon.x + icon.width / 2), Math.round(icon.y + icon.height / 2), 3);
    const menu = await until('the tray menu', async () =>
      (await desktop.windowsOf(pid)).find((w) => w.mapped && w.override_redirect && w.id !== icon.id && w.height > 30),
    );
    await desktop.x('click', menu.x + menu.width / 2, menu.y + Math.round((menu.height * 3) / 4), 1);
  },
  // a logout, a shutdown, a Ctrl+C in the terminal
  ...Object.fromEntries(
    ['SIGTERM', 'SIGHUP', 'SIGINT'].map((signal) => [
      signal,
      async (app) => {
        process.kill(await app.appPid(), signal);
      },
    ]),
  ),
};

for (const [way, quit] of Object.entries(ways)) {
  test(`全部去词 of ${CARD} songs, ${way} at about ${QUIT_AT} / ${CARD}: exit 0 and no song on the card twice`, { skip }, async (t) => {
    const dump = path.join(work, `state-${way.replace(/\W+/g, '-')}.json`);
    fs.rmSync(dump, { force: true });
    await withEmulatedPlayer(desktop, { fixture, hostArgs: ['--dump-state', dump] }, async (app, page) => {
      if (way === "the page's destroy") await openBridge(page);
      await connectByClick(page, 30000);
      await until('the songs of the card', async () => (await text(page, '.filter-count')) === `${CARD} / ${CARD}`, SLOW);
      await clickText(page, '.batch-btn', '更多');
      await clickText(page, '.batch-more-item', '全部去词');
      await clickText(page, '.modal-btn.primary', `确认执行（${CARD} 项）`);
      await until(
        `${QUIT_AT} songs done`,
        async () => {
          const [current] = ((await text(page, '.batch-progress-text')) ?? '').split(' / ');
          return Number(current) >= QUIT_AT;
        },
        { timeout: 300000, every: 20 },
      );
      const appPid = await app.appPid();
      const asked = Date.now();
      await quit(app, page);
      await until('the application to end', () => processEnded(appPid), { timeout: 120000, every: 5 });
      t.diagnostic(`from the quit to the end of the process: ${Date.now() - asked} ms`);
      assert.equal(await app.exitCode(60000), 0);
    });

    const card = JSON.parse(fs.readFileSync(dump, 'utf8')).units[1].files;
    const songs = card.filter((f) => f.type === 'MPG3');
    const names = songs.map((f) => f.name);
    assert.equal(new Set(names).size, names.length, `a song is on the card twice: ${names.sort().join(' ')}`);
    assert.equal(songs.length, CARD);
    // the batch ended at a song, not at its end
    const changed = songs.filter((f) => !f.title.endsWith('(Live)')).length;
    t.diagnostic(`songs changed: ${changed}`);
    assert.ok(changed >= QUIT_AT && changed < CARD, `${changed} songs changed`);
    // "Mix" names every song, the new copies included
    const mix = card.find((f) => f.type !== 'MPG3' && f.title === 'Mix');
    const numbers = new Set(songs.map((f) => f.file_no));
    assert.equal(mix.entries.length, CARD);
    assert.deepEqual(
      mix.entries.filter(([n]) => !numbers.has(n)),
      [],
      'entries naming no song',
    );
  });
}

// Two signals of one kind sent at once may reach the process as one, so the second is another.
test(`全部去词 of ${CARD} songs, SIGTERM then SIGINT: the second ends the application at once`, { skip }, async () => {
  await withEmulatedPlayer(desktop, { fixture }, async (app, page) => {
    await connectByClick(page, 30000);
    await until('the songs of the card', async () => (await text(page, '.filter-count')) === `${CARD} / ${CARD}`, SLOW);
    await clickText(page, '.batch-btn', '更多');
    await clickText(page, '.batch-more-item', '全部去词');
    await clickText(page, '.modal-btn.primary', `确认执行（${CARD} 项）`);
    await until('the batch under way', async () => Number(((await text(page, '.batch-progress-text')) ?? '').split(' / ')[0]) >= 2, {
      timeout: 300000,
      every: 20,
    });
    const appPid = await app.appPid();
    process.kill(appPid, 'SIGTERM');
    process.kill(appPid, 'SIGINT');
    // the emulated player's host answers a program ended by a signal with 128 and its number; the
    // two may be taken in either order
    const { SIGTERM, SIGINT } = os.constants.signals;
    assert.ok([128 + SIGTERM, 128 + SIGINT].includes(await app.exitCode(60000)));
  });
});
