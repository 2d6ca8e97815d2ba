// The window with a player on the emulated USB bus (the host tool): connecting, the player
// pulled out while the window runs, a hung player at exit, and a renderer that dies.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { childrenOf, connectByClick, descendantsOf, dropFiles, element, invoke, mainWindow, openBridge, processEnded, startDesktop, until, withEmulatedPlayer } from './harness.mjs';
import { mp3 } from './mp3.mjs';
import { clickText, rows, SLOW } from './window_steps.mjs';

const host = process.env.SABLO_PLAYER_HOST;
const fixture = process.env.SABLO_PLAYER_FIXTURE;
const skip = !host || !fixture ? 'needs the emulated player host (umockdev)' : false;

let desktop;
let work;

before(async () => {
  if (skip) return;
  desktop = await startDesktop();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-player-'));
});

after(() => {
  desktop?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

function withPlayer({ hostArgs, fixture: file = fixture }, body) {
  return withEmulatedPlayer(desktop, { fixture: file, hostArgs }, async (app, page, browser) => {
    await openBridge(page);
    return body(app, page, browser);
  });
}

test("a click on the scanned player's orb connects it", { skip }, async () => {
  await withPlayer({}, async (app, page) => {
    await connectByClick(page);
    assert.deepEqual(await invoke(page, 'is_connected'), { ok: true, payload: true });
    const songs = await invoke(page, 'list_songs', { memUnit: 0 });
    assert.equal(songs.ok, true, JSON.stringify(songs));
    assert.ok(songs.payload.length > 0);
  });
});

test('a player pulled out is noticed by the watchdog, and plugged back in connects again', { skip }, async () => {
  await withPlayer({}, async (app, page) => {
    await connectByClick(page);
    process.kill(app.pid, 'SIGUSR1');
    // The page asks every 30 s.
    await page.waitForFunction(() => document.querySelector('.connect-notice')?.textContent === '设备已断开', {
      timeout: 45000,
    });
    assert.deepEqual(await invoke(page, 'is_connected'), { ok: true, payload: false });

    process.kill(app.pid, 'SIGUSR2');
    const reopened = await until('the player back on the bus', async () => {
      const answer = await invoke(page, 'open_device');
      return answer.ok ? answer : null;
    });
    assert.equal(reopened.payload.connected, true);
    assert.deepEqual(await invoke(page, 'is_connected'), { ok: true, payload: true });
  });
});

// A real player pulled out mid-transfer forgets it. One that kept the acknowledgement it had queued
// answered every request after the replug with the reply before: wrong figures, unreadable songs.
test('a player pulled out in mid-upload and plugged back in answers as one that starts afresh', { skip }, async () => {
  const MiB = 1 << 20;
  const withCard = path.join(work, 'with-card.json');
  fs.writeFileSync(
    withCard,
    JSON.stringify({
      units: [
        { total: 64 * MiB, files: [{ slot: 1, file_no: 1, name: 'intro.mp3', title: 'Intro', size: 20000 }] },
        { total: 32 * MiB, files: [] },
      ],
    }),
  );
  const drops = fs.mkdirSync(path.join(work, 'drops'), { recursive: true }) ?? path.join(work, 'drops');
  const files = Array.from({ length: 10 }, (_, i) => path.join(drops, `song${i}.mp3`));
  files.forEach((f, i) => fs.writeFileSync(f, mp3(40 + i, 5500)));   // 2.3 MB each

  // the player stops answering 40 blocks (640 KiB) into the first song, where the unplug finds it
  await withPlayer({ fixture: withCard, hostArgs: ['--hold-upload-after-blocks', '40'] }, async (app, page) => {
    await connectByClick(page);
    const endSource = await dropFiles(desktop, app, files);
    try {
      await clickText(page, '.drop-target-card .drop-target-icon', 'SD');
      await until('the player holding the upload', () => app.stderr().includes('sablo-emulated-player-host: upload held'), SLOW);
      process.kill(app.pid, 'SIGUSR1');
      await page.waitForFunction(() => document.querySelector('.connect-notice')?.textContent === '设备已断开', { timeout: 90000 });
    } finally {
      endSource();
    }
    // the run ended with the player: its result stays over the connect scene until closed
    const report = await until('the upload result', () => page.$eval('.batch-report .batch-result-error', (e) => e.textContent).catch(() => null), SLOW);
    // the file on the wire when the player went may be stored or not: counted apart
    const [, done, failed, notTried, unknown = '0'] = report.match(/^设备已断开：上传 (\d+) 项，失败 (\d+) 项，未执行 (\d+) 项(?:，结果未知 (\d+) 项)?/) ?? [];
    assert.equal(Number(done), 0, report);
    assert.equal(Number(failed) + Number(notTried) + Number(unknown), files.length, report);
    assert.ok(Number(notTried) >= files.length - 1, report);
    await clickText(page, '.batch-report .modal-btn.primary', '关闭');

    process.kill(app.pid, 'SIGUSR2');
    await connectByClick(page, 30000);

    const internal = await invoke(page, 'get_storage', { memUnit: 0 });
    const card = await invoke(page, 'get_storage', { memUnit: 1 });
    assert.equal(internal.ok, true, JSON.stringify(internal));
    assert.equal(card.ok, true, JSON.stringify(card));
    assert.equal(internal.payload.size, 64 * MiB, JSON.stringify(internal.payload));
    assert.equal(card.payload.size, 32 * MiB, JSON.stringify(card.payload));
    const onCard = await invoke(page, 'list_songs', { memUnit: 1 });
    assert.deepEqual(onCard, { ok: true, payload: [] }, 'the song cut short is not on the card');
    await until('the songs in the table', async () => (await rows(page)).some((r) => r.startsWith('Intro')), SLOW);
    await page.waitForFunction(() => {
      const bar = document.querySelector('.storage-status-bar');
      return bar !== null && !bar.textContent.includes('读取存储信息中');
    }, SLOW);

    const again = await invoke(page, 'upload_song', { path: files[9], memUnit: 1 });
    assert.equal(again.ok, true, JSON.stringify(again));
    assert.equal((await invoke(page, 'list_songs', { memUnit: 1 })).payload.length, 1);
  });
});

// The page's close button, the window manager's close and the tray's quit all end in the same
// exit request; the bridge's destroy is another way in. The player holds every transfer.
for (const how of ['window manager close', 'destroy']) {
  test(`a ${how} while a device call waits on a hung player ends the process within a second`, { skip }, async () => {
    await withPlayer({ hostArgs: ['--silent'] }, async (app, page) => {
      const main = how === 'window manager close' ? await mainWindow(desktop, app) : null;
      const appPid = await app.appPid();
      // open_device's greeting waits on the player, which never answers.
      void page
        .evaluate(() => void window.__e2e.sablo.invoke('e2e-hung', 'open_device', '{}'))
        .catch(() => {});
      await sleep(1000);
      let asked = Date.now();
      if (main) {
        await desktop.x('close', main.id);
        asked = Date.now();   // the request is on its way once the tool returns
      } else {
        await page.evaluate(() => void window.__e2e.sablo.invoke('e2e-last', 'plugin:window|destroy', '{}')).catch(() => {});
        asked = Date.now();   // the call has left the page
      }
      // The application's own end: the host around it takes its own time to tear the bus down.
      await until('the application to end', () => processEnded(appPid), { timeout: 5000, every: 5 });
      const took = Date.now() - asked;
      assert.equal(await app.exitCode(5000), 0);
      assert.ok(took < 1000, `the process took ${took} ms to end`);
    });
  });
}

test("a renderer that dies is replaced by a reloaded page, and the back end keeps the player", { skip }, async () => {
  await withPlayer({}, async (app, page, browser) => {
    await connectByClick(page);
    const appPid = await app.appPid();
    // The zygote forks the renderers, which keep its command line.
    const zygotes = descendantsOf(appPid).filter((p) => p.cmdline.includes('--type=zygote'));
    const renderers = zygotes.flatMap((z) => childrenOf(z.pid)).map((pid) => ({ pid }));
    assert.ok(renderers.length > 0, 'no renderer process found');
    for (const renderer of renderers) process.kill(renderer.pid, 'SIGKILL');

    // The page comes back on its own; its start-up check finds the open player.
    const reloaded = await until('the reloaded page', async () => {
      for (const p of await browser.pages()) {
        if (!p.url().startsWith('sablo://localhost/')) continue;
        const ready = await p.evaluate(() => document.querySelector('.top-bar') !== null).catch(() => false);
        if (ready) return p;
      }
      return null;
    }, { timeout: 30000 });
    await openBridge(reloaded);
    await element(reloaded, '.top-bar');
    assert.deepEqual(await invoke(reloaded, 'is_connected'), { ok: true, payload: true });
  });
});
