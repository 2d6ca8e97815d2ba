// Steps in the application's window as a user takes them: clicks on what reads a given text, the
// song table's rows, the context menu, the notice line and the views.
import { setTimeout as sleep } from 'node:timers/promises';

import { until } from './harness.mjs';

export const SLOW = { timeout: 60000 };

// Each row of the song table as its cells' texts joined with ' | '.
export const rows = (page) => page.$$eval('.song-table tbody tr:not(.spacer-row)', (trs) => trs.map((r) => [...r.cells].map((c) => c.textContent).join(' | ')));

export async function clickText(page, selector, text, options) {
  await page.waitForFunction((s, t) => [...document.querySelectorAll(s)].some((el) => el.textContent.trim() === t), SLOW, selector, text);
  for (const el of await page.$$(selector)) if ((await el.evaluate((e) => e.textContent.trim())) === text) return el.click(options);
}

// The song table's row whose title cell reads `title`.
export async function row(page, title) {
  await page.waitForFunction(
    (t) => [...document.querySelectorAll('.song-table tbody tr:not(.spacer-row)')].some((r) => r.cells[0]?.textContent === t),
    SLOW,
    title,
  );
  for (const r of await page.$$('.song-table tbody tr:not(.spacer-row)')) if ((await r.evaluate((e) => e.cells[0]?.textContent)) === title) return r;
}

export async function menuOn(page, title, item) {
  const box = await (await row(page, title)).boundingBox();
  await page.mouse.click(box.x + 80, box.y + box.height / 2, {
    button: 'right',
  });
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
