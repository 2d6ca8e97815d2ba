// A long session of heavy use in the real window against the emulated player: views, searches,
// plays, renames, pinyin previews, playlists, uploads and deletes, the share, sync and unplugs, in
// rounds, until the duration is up. Every minute the proportional set size of each process is
// sampled (the host of the emulated player, the application, its renderer and the web engine's
// other processes) with the page's JS heap and DOM nodes; prints the table, the growth of each
// process over the last window and over the time before it, and how often each step failed.
// Asserts nothing.
//
//   SABLO_APP=… SABLO_PLAYER_HOST=… SABLO_DRAG_SOURCE=… SABLO_FRONTEND_DIR=… \
//     node soak.mjs [--minutes 60] [--window 30] [--sample-seconds 60] [--unplug-every 6] [--main-under CMD]
//     [--skip share,unplug]
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { parseArgs, promisify } from 'node:util';

import { attach, connectByClick, dropFiles, element, launch, startDesktop, until } from '../tests/e2e/harness.mjs';
import { mp3 } from '../tests/e2e/mp3.mjs';
import { SLOW, clickRow, clickText, menuOn, newPlaylistField, notice, row, rows, view } from '../tests/e2e/window_steps.mjs';
import { commandLine, descendants, loadAverage, memoryMiB, parentOf } from './proc.mjs';

const { values: options } = parseArgs({
  options: {
    minutes: { type: 'string', default: '60' },
    window: { type: 'string', default: '30' },
    'sample-seconds': { type: 'string', default: '60' },
    'unplug-every': { type: 'string', default: '6' },
    // a command the application runs under, such as a heap profiler: "heaptrack -o FILE"
    'main-under': { type: 'string', default: '' },
    // steps left out, comma-separated: "share,unplug" for a second run beside another
    skip: { type: 'string', default: '' },
  },
});
const minutes = Number(options.minutes);
const windowMinutes = Math.min(Number(options.window), minutes / 2);
const sampleMs = Number(options['sample-seconds']) * 1000;
const unplugEvery = Number(options['unplug-every']);
const skipped = new Set(options.skip.split(',').filter(Boolean));
const host = process.env.SABLO_PLAYER_HOST;
if (!host) throw new Error('SABLO_PLAYER_HOST must name the emulated player host');

const run = promisify(execFile);
const SHARE = 'http://127.0.0.1:8765';
const UPLOADS = 5;

// Two songs on each unit, one long enough to play; the SD card's songs are the sync folder's too,
// so a sync run leaves them and changes only the song that comes and goes there.
function writeFixture(folder) {
  const songs = [
    { unit: 0, file_no: 1, name: 'D:\\south.mp3', title: '南方的风', content: mp3(1) },
    { unit: 0, file_no: 2, name: 'D:\\sakura.mp3', title: 'さくら', content: mp3(2, 600) },
    { unit: 0, file_no: 3, name: 'D:\\morning.mp3', title: 'Morning Song', content: mp3(3) },
    { unit: 1, file_no: 1, name: 'D:\\jasmine.mp3', title: '茉莉花', content: mp3(5) },
    { unit: 1, file_no: 2, name: 'D:\\evasion.mp3', title: 'Évasion', content: mp3(7) },
  ];
  const units = [
    { total: 64 << 20, files: [] },
    { total: 32 << 20, files: [] },
  ];
  for (const { unit, content, ...fields } of songs) {
    const file = `${fields.file_no}-${unit}.bin`;
    fs.writeFileSync(path.join(folder, file), content);
    units[unit].files.push({ slot: fields.file_no, ...fields, type: 'MPG3', time: 10, bit_rate: 128 * 128, content_file: file });
  }
  const fixture = path.join(folder, 'soak.json');
  fs.writeFileSync(fixture, JSON.stringify({ units }));
  return fixture;
}

const appExe = fs.realpathSync(process.env.SABLO_APP);
const executableOf = (pid) => {
  try {
    return fs.readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return '';
  }
};

// The processes by role: the host, the application, the web engine's by their --type, and
// whatever else runs below the host by its name. The engine's renderers are forked from its zygote
// and keep the zygote's command line.
function processes(hostPid) {
  const roles = new Map([[hostPid, 'host']]);
  for (const pid of descendants(hostPid).slice(1)) {
    const args = commandLine(pid);
    const type = args.find((arg) => arg.startsWith('--type='))?.slice('--type='.length);
    let role = type ?? path.basename(args[0] ?? String(pid));
    if (executableOf(pid) === appExe) role = 'main';
    else if (type === 'zygote' && roles.get(parentOf(pid)) === 'zygote') role = 'renderer';
    roles.set(pid, role);
  }
  return roles;
}

// PSS of each role, and its private pages alone: the shared pages' share in PSS moves whenever
// another program mapping the same libraries (another web engine) starts or ends.
function sampleMemory(hostPid) {
  const pss = {};
  const own = {};
  for (const [pid, role] of processes(hostPid)) {
    const memory = memoryMiB(pid);
    if (!memory) continue;
    pss[role] = (pss[role] ?? 0) + memory.pss;
    own[role] = (own[role] ?? 0) + memory.private;
  }
  return { pss, own };
}

const desktop = await startDesktop();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-soak-'));
const fixture = writeFixture(work);
// the share asks the file manager to mount it: a stand-in that does nothing
const bin = path.join(work, 'bin');
fs.mkdirSync(bin);
fs.writeFileSync(path.join(bin, 'gio'), '#!/bin/sh\n', { mode: 0o755 });
const drops = path.join(work, 'drops');
fs.mkdirSync(drops);
const dropped = Array.from({ length: UPLOADS }, (_, i) => {
  const file = path.join(drops, `soak ${i + 1}.mp3`);
  fs.writeFileSync(file, mp3(20 + i, 120));
  return file;
});
const mirror = path.join(work, 'mirror');
fs.mkdirSync(mirror);
fs.writeFileSync(path.join(mirror, 'jasmine.mp3'), mp3(5));
fs.writeFileSync(path.join(mirror, 'evasion.mp3'), mp3(7));

const app = await launch(desktop, {
  wrapper: [host, '--only-program', '--fixture', fixture, '--', ...options['main-under'].split(' ').filter(Boolean)],
  env: { SABLO_LOG: 'warn', SDL_AUDIODRIVER: 'dummy', PATH: `${bin}:${process.env.PATH}` },
});
// a run stopped early takes its application and desktop with it
for (const signal of ['SIGINT', 'SIGTERM'])
  process.on(signal, () => {
    app.kill();
    desktop.stop();
    process.exit(130);
  });
// under a profiler the application takes far longer than a test allows to come up
await until(
  'the DevTools endpoint',
  () =>
    fetch(`http://127.0.0.1:${app.port}/json/version`).then(
      (r) => r.ok,
      () => false,
    ),
  {
    timeout: 300000,
    every: 1000,
  },
);
const { browser, page } = await attach(app);
const cdp = await page.createCDPSession();

const steps = new Map();
// One step of a round: counted, timed, and on failure noted and cleared away so the next one
// starts from the songs view of a connected window.
async function step(name, body) {
  if (skipped.has(name)) return;
  const entry = steps.get(name) ?? { runs: 0, failures: 0, ms: 0, last: '' };
  steps.set(name, entry);
  const started = performance.now();
  try {
    await body();
  } catch (error) {
    entry.failures++;
    entry.last = error.message.split('\n')[0];
    await recover().catch((e) => console.log(`  recovery after ${name} failed: ${e.message.split('\n')[0]}`));
  } finally {
    entry.runs++;
    entry.ms += performance.now() - started;
  }
}

async function recover() {
  for (const selector of ['.confirm-btn.cancel', '.modal-close', '.player-bar .player-close']) {
    const open = await page.$(selector);
    if (open) await open.click().catch(() => {});
  }
  await page.keyboard.press('Escape');
  if (!(await page.$('.top-bar'))) await connectByClick(page, 60000);
  await view(page, '歌曲');
}

// An element once there, let go after use: a handle holds its node in the page until disposed, and
// over a long session the nodes kept would be the bench's growth, not the application's.
async function using(selector, act, timeout = 20000) {
  const el = await element(page, selector, timeout);
  try {
    return await act(el);
  } finally {
    await el.dispose();
  }
}
const present = (selector, timeout) => using(selector, () => {}, timeout);

const filter = (text) =>
  using('.filter-search', async (field) => {
    await field.click({ clickCount: 3 });
    await page.keyboard.press('Backspace');
    if (text) await field.type(text);
  });

const transfersFinished = () =>
  page.waitForFunction(() => {
    if (document.querySelector('.transmission-pane h2')?.textContent !== '传输完成') return false;
    const [done, count] = (document.querySelector('.transmission-pane .count-badge')?.textContent ?? '').split(' / ');
    return done === count;
  }, SLOW);

let title = 'Morning Song';
let playlistNo = 0;
let riverThere = false;

const round = async (index) => {
  await step('views', async () => {
    for (const label of ['歌曲', '歌单', '上传', '同步', '设备', '传输', '设置', '关于', '歌曲']) await view(page, label);
  });
  await step('search', async () => {
    for (const text of ['南', 'song', 'さ', 'zzz', '']) {
      await filter(text);
      await sleep(200);
    }
    await until('every song listed', async () => (await rows(page)).length >= 5, SLOW);
  });
  await step('play', async () => {
    await menuOn(page, 'さくら', '播放试听');
    await page.waitForFunction(() => document.querySelector('.player-bar .player-btn.play')?.getAttribute('aria-label') === '暂停', SLOW);
    await sleep(2000);
    await page.click('.player-bar .player-close');
    await page.waitForFunction(() => !document.querySelector('.player-bar'), SLOW);
  });
  await step('rename', async () => {
    const next = title === 'Morning Song' ? 'Morning Song (Live)' : 'Morning Song';
    await menuOn(page, title, '重命名');
    await using('.rename-input', async (field) => {
      await until('the field to take the focus', () => field.evaluate((e) => document.activeElement === e));
      await field.evaluate((e) => e.select());
    });
    await page.keyboard.type(next);
    await page.keyboard.press('Enter');
    await notice(page, '已重命名');
    await (await row(page, next)).dispose();
    title = next;
  });
  await step('pinyin preview', async () => {
    for (const song of ['南方的风', '茉莉花']) {
      await clickRow(page, song);
    }
    await clickText(page, '.batch-btn', '更多');
    await clickText(page, '.batch-more-item', '转拼音');
    await present('.batch-preview-modal .batch-preview-row', 60000);
    await clickText(page, '.batch-preview-modal .modal-btn', '取消');
    await clickText(page, '.batch-btn', '清空');
  });
  await step('playlist', async () => {
    const name = `Soak ${++playlistNo}`;
    await view(page, '歌单');
    const field = await newPlaylistField(page);
    try {
      await field.type(name);
    } finally {
      await field.dispose();
    }
    await clickText(page, '.modal-footer .modal-btn', '创建');
    await until('the new playlist', async () => (await rows(page)).some((r) => r.startsWith(`${name} | `)), SLOW);
    await clickRow(page, name);
    await clickText(page, '.batch-btn', '删除 (1)');
    await page.click('.confirm-btn.danger');
    await page.waitForFunction(() => document.querySelector('.notice-text')?.textContent.startsWith('删除完成'), SLOW);
    await view(page, '歌曲');
  });
  await step('upload and delete', async () => {
    await view(page, '上传');
    const endSource = await dropFiles(desktop, app, dropped);
    try {
      await page.waitForFunction((n) => document.querySelector('.drop-modal .modal-desc')?.textContent === `将上传 ${n} 个 MP3 文件到：`, SLOW, UPLOADS);
      await clickText(page, '.drop-target-card .drop-target-icon', index % 2 ? 'SD' : '内置');
      await transfersFinished();
    } finally {
      endSource();
    }
    await view(page, '歌曲');
    await filter('soak');
    // at least this round's songs: any a failed round left behind go with them
    const listed = await until('the uploaded songs', async () => ((n) => n >= UPLOADS && n)((await rows(page)).length), SLOW);
    await clickText(page, '.batch-btn', '全选');
    await clickText(page, '.batch-btn', `删除 (${listed})`);
    await page.click('.confirm-btn.danger');
    await notice(page, `删除完成：成功 ${listed} 项`);
    await filter('');
  });
  if (index % 3 === 0)
    await step('share', async () => {
      await page.click('.webdav-btn');
      await page.waitForFunction(() => !!document.querySelector('.webdav-btn.running'), SLOW);
      const { stdout } = await run('curl', ['-sS', '-X', 'PROPFIND', '-H', 'Depth: 1', '-o', '/dev/null', '-w', '%{http_code}', `${SHARE}/`]);
      if (stdout !== '207') throw new Error(`PROPFIND answered ${stdout}`);
      await page.click('.webdav-btn');
      await page.waitForFunction(() => !!document.querySelector('.webdav-btn:not(.running)'), SLOW);
    });
  await step('sync', async () => {
    await view(page, '同步');
    if (!(await page.$('.sync-rule-card'))) {
      await clickText(page, '.batch-btn', '+ 添加规则');
      await using('.sync-path-input', (field) => field.type(mirror));
      await clickText(page, '.modal-content .mem-switch button', 'SD 卡');
      await clickText(page, '.modal-footer .modal-btn', '添加');
      await present('.sync-rule-card', 60000);
    }
    // a song comes and goes in the folder, so each run uploads or deletes one
    const river = path.join(mirror, 'river.mp3');
    if (riverThere) fs.rmSync(river);
    else fs.writeFileSync(river, mp3(30));
    riverThere = !riverThere;
    await page.click('.sync-run-btn');
    await page.waitForFunction(() => document.querySelector('.notice-text')?.textContent.startsWith('同步完成'), SLOW);
    await view(page, '歌曲');
  });
  if (unplugEvery > 0 && index % unplugEvery === unplugEvery - 1)
    await step('unplug', async () => {
      process.kill(app.pid, 'SIGUSR1');
      await present('.connect-scene', 60000);
      process.kill(app.pid, 'SIGUSR2');
      await connectByClick(page, 60000);
      await view(page, '歌曲');
    });
};

const samples = [];
async function sample(started) {
  const { pss, own } = sampleMemory(app.pid);
  const metrics = await cdp
    .send('Performance.getMetrics')
    .then(({ metrics: list }) => Object.fromEntries(list.map(({ name, value }) => [name, value])))
    .catch(() => ({}));
  const s = {
    minute: (performance.now() - started) / 60000,
    pss,
    own,
    heap: (metrics.JSHeapUsedSize ?? NaN) / 1048576,
    nodes: metrics.Nodes ?? NaN,
    load: loadAverage(),
  };
  samples.push(s);
  const figures = Object.entries(pss).map(([role, mib]) => `${role} ${mib.toFixed(1)}/${own[role].toFixed(1)}`);
  console.log(`${s.minute.toFixed(1).padStart(6)}  ${figures.join('  ')}  js-heap ${s.heap.toFixed(1)}  nodes ${s.nodes}  load ${s.load}`);
}

const cell = (v) => (Number.isFinite(v) ? v.toFixed(1) : '-').padStart(10);

function report(rounds) {
  const roles = [...new Set(samples.flatMap((s) => Object.keys(s.pss)))];
  const first = samples[0];
  const last = samples.at(-1);
  const nearest = (minute) => samples.reduce((best, s) => (Math.abs(s.minute - minute) < Math.abs(best.minute - minute) ? s : best));
  const split = nearest(last.minute - windowMinutes);
  console.log(`\nran ${last.minute.toFixed(1)} min, ${rounds} rounds; load average (1 min) at the end ${loadAverage()}`);
  console.log('PSS / private MiB of each process');
  console.log(`${'minute'.padStart(6)}${roles.map((r) => r.padStart(18)).join('')}${'js-heap'.padStart(10)}${'nodes'.padStart(8)}${'load'.padStart(7)}`);
  for (const s of samples)
    console.log(
      `${s.minute.toFixed(1).padStart(6)}${roles.map((r) => `${cell(s.pss[r]).trim()} / ${cell(s.own[r]).trim()}`.padStart(18)).join('')}${cell(s.heap)}${String(s.nodes).padStart(8)}${s.load.padStart(7)}`,
    );
  console.log(
    `growth in MiB, minute ${first.minute.toFixed(0)} to ${split.minute.toFixed(0)}, then over the last ${windowMinutes} min (to minute ${last.minute.toFixed(0)})`,
  );
  const line = (name, pick) =>
    console.log(
      `${name.padEnd(18)}${cell(pick(split) - pick(first))}${cell(pick(last) - pick(split))}   (${cell(pick(first)).trim()} -> ${cell(pick(last)).trim()})`,
    );
  for (const role of roles) line(`${role} PSS`, (s) => s.pss[role]);
  for (const role of roles) line(`${role} private`, (s) => s.own[role]);
  line('js-heap', (s) => s.heap);
  line('dom nodes', (s) => s.nodes);
  console.log('\nsteps: runs, failures, mean seconds, last failure');
  for (const [name, entry] of steps)
    console.log(
      `${name.padEnd(18)}${String(entry.runs).padStart(5)}${String(entry.failures).padStart(5)}${(entry.ms / entry.runs / 1000).toFixed(1).padStart(7)}  ${entry.last}`,
    );
}

try {
  await connectByClick(page, options['main-under'] ? 300000 : 60000);
  await cdp.send('Performance.enable');
  console.log(`soak: ${minutes} min, a sample every ${sampleMs / 1000} s; PSS in MiB`);
  const started = performance.now();
  const end = started + minutes * 60000;
  // sampled on the clock, beside the rounds, so each minute's figure is taken on time
  const sampler = (async () => {
    for (let n = 0; n * sampleMs <= minutes * 60000; ++n) {
      await sleep(Math.max(0, started + n * sampleMs - performance.now()));
      await sample(started);
    }
  })();
  let rounds = 0;
  while (performance.now() < end) await round(rounds++);
  await sampler;
  report(rounds);
} finally {
  await browser.disconnect().catch(() => {});
  await app.stop();
  desktop.stop();
}
