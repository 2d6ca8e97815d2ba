// Steps in the application's window as a user takes them: clicks on what reads a given text, the
// song table's rows, the context menu, the notice line and the views.
import { setTimeout as sleep } from 'node:timers/promises';

import { until } from './harness.mjs';

export const SLOW = { timeout: 60000 };

// Each row of the song table as its cells' texts joined with ' | '.
export const rows = (page) => page.$$eval('.song-table tbody tr:not(.spacer-row)', (trs) => trs.map((r) => [...r.cells].map((c) => c.textContent).join(' | ')));

// The first element of the selector whose text `read` gives `value`; every other handle is let go
// at once, as a handle holds its node in the page until disposed.
async function firstWhere(page, selector, read, value) {
  let found = null;
  for (const el of await page.$$(selector)) {
    if (!found && (await el.evaluate(read)) === value) found = el;
    else await el.dispose();
  }
  return found;
}

export async function clickText(page, selector, text, options) {
  await page.waitForFunction((s, t) => [...document.querySelectorAll(s)].some((el) => el.textContent.trim() === t), SLOW, selector, text);
  const el = await firstWhere(page, selector, (e) => e.textContent.trim(), text);
  try {
    return await el?.click(options);
  } finally {
    await el?.dispose();
  }
}

// The song table's row whose title cell reads `title`; the caller disposes of it.
export async function row(page, title) {
  await page.waitForFunction(
    (t) => [...document.querySelectorAll('.song-table tbody tr:not(.spacer-row)')].some((r) => r.cells[0]?.textContent === t),
    SLOW,
    title,
  );
  return firstWhere(page, '.song-table tbody tr:not(.spacer-row)', (e) => e.cells[0]?.textContent, title);
}

// A click in the middle of the title cell of the row whose title reads `title`.
export async function clickRow(page, title, options) {
  const found = await row(page, title);
  try {
    const box = await found.boundingBox();
    await page.mouse.click(box.x + 80, box.y + box.height / 2, options);
  } finally {
    await found.dispose();
  }
}

export async function menuOn(page, title, item) {
  await clickRow(page, title, { button: 'right' });
  await clickText(page, '.context-menu-item', item);
}

export const notice = (page, text) => page.waitForFunction((t) => document.querySelector('.notice-text')?.textContent === t, SLOW, text);

// A view's tab stays locked while a transfer finishes: clicked again until it is the active one.
export async function view(page, label) {
  await until(
    `the view ${label}`,
    async () => {
      const active = await page.$eval('.menu-item.active', (e) => e.textContent.trim()).catch(() => null);
      if (active === label) return true;
      await clickText(page, '.menu-item', label);
      await sleep(300);
      return false;
    },
    SLOW,
  );
}

// The playlists view's "+ 新建歌单" opens its dialog; the field is given back. The button sits under
// the list and moves down once the list has loaded, so a click is aimed only after the load, and
// aimed again if no dialog came of it.
export async function newPlaylistField(page) {
  return until(
    'the new playlist dialog',
    async () => {
      const field = await page.$('.playlist-name-input');
      if (field) return field;
      if ((await page.$('.modal-content')) || (await page.$('.loading-text'))) return null;
      await clickText(page, '.batch-btn', '+ 新建歌单');
      await page.waitForSelector('.playlist-name-input', { timeout: 3000 }).catch(() => null);
      return null;
    },
    SLOW,
  );
}
