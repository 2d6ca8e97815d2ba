// The player bar in the connected layout, started from the songs view, against the fake bridge.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSession, fail, screenshot, textOf, waitText, waitUntil } from './harness.mjs';
import { menuItem, openSongs, rightClick, rowByTitle, shown, UNIT_0 } from './song_fixture.mjs';

const env = browserSession();

describe('player bar', () => {
  test('a double click plays the song; the bar polls every 500 ms and pauses, resumes, stops and closes', async () => {
    let playback = { is_playing: false, position: 0, duration: 0, is_loading: true };
    const s = await openSongs(env.browser, env.url, { get_playback_state: () => playback });
    await (await rowByTitle(s.page, '南方的风')).click({ count: 2 });
    await s.page.waitForSelector('.player-bar');
    assert.deepEqual(
      s.named('play_song').map((c) => c.args),
      [{ fileNo: 1, memUnit: 0, listed: shown(UNIT_0[0]) }],
    );
    assert.equal(await textOf(s.page, '.player-title'), '南方的风');

    await waitText(s.page, '.player-subtitle', '加载中...');
    assert.deepEqual(await s.page.$$eval('.player-btn', (els) => els.map((b) => b.disabled)), [true, true]);
    playback = { is_playing: true, position: 75.6, duration: 215, is_loading: false };
    await waitText(s.page, '.player-subtitle', '林小舟 · 内置');
    assert.deepEqual(await s.page.$$eval('.player-time', (els) => els.map((e) => e.textContent)), ['1:15', '3:35']);
    const fill = await s.page.$eval('.player-progress-fill', (el) => parseFloat(el.style.width));
    assert.ok(Math.abs(fill - 35.16) < 0.1, `fill ${fill}`);
    assert.equal(await s.page.$eval('.player-btn.play', (b) => b.title), '暂停');
    await screenshot(s.page, 'player-bar');

    // one poll every 500 ms, timed by the page's clock: five intervals take 2,000 to 3,335 ms
    const first = s.named('get_playback_state').length;
    await waitUntil(() => s.named('get_playback_state').length >= first + 6);
    const times = s
      .named('get_playback_state')
      .slice(first, first + 6)
      .map((c) => c.pageAt);
    const mean = (times[5] - times[0]) / 5;
    assert.ok(mean >= 400 && mean <= 667, `one poll every ${mean} ms`);

    await s.page.click('.player-btn.play');
    await waitUntil(() => s.named('pause_audio').length === 1);
    playback = { ...playback, is_playing: false };
    await waitUntil(async () => (await s.page.$eval('.player-btn.play', (b) => b.title)) === '继续');
    await s.page.click('.player-btn.play');
    await waitUntil(() => s.named('resume_audio').length === 1);
    await s.page.click('.player-btn:not(.play)');
    await waitUntil(() => s.named('stop_audio').length === 1);
    assert.notEqual(await s.page.$('.player-bar'), null, 'stop keeps the bar');

    // a position past the end fills the bar and no further
    playback = { is_playing: true, position: 300, duration: 215, is_loading: false };
    await waitText(s.page, '.player-time', '5:00');
    // the fill grows by a transition: wait for its end rather than for a time
    const full = () => s.page.$eval('.player-progress-fill', (el) => el.getBoundingClientRect().right > el.parentElement.getBoundingClientRect().right);
    await waitUntil(full).catch(() => assert.fail('the fill reaches past the end'));
    assert.equal(await s.page.$eval('.player-progress', (el) => getComputedStyle(el).overflow), 'hidden');

    await s.page.click('.player-close');
    await s.page.waitForSelector('.player-bar', { hidden: true });
    assert.equal(s.named('stop_audio').length, 2);
    const stopped = s.named('get_playback_state').length;
    await new Promise((r) => setTimeout(r, 1200));
    assert.equal(s.named('get_playback_state').length, stopped, 'no polls once the bar is gone');
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });

  test('a failed play shows "播放失败：" and removes the bar; a failing poll keeps the last values', async () => {
    let polls = 0;
    let why = '解码失败';
    const s = await openSongs(env.browser, env.url, {
      play_song: (a) => (a.fileNo === 4 ? fail(why) : null),
      get_playback_state: () => (++polls === 1 ? { is_playing: true, position: 12, duration: 60, is_loading: false } : fail('not playing')),
    });
    const row = await rowByTitle(s.page, '南方的风');
    const box = await row.boundingBox();
    await rightClick(s.page, row, box.x + 20, box.y + 5);
    await menuItem(s.page, '播放试听');
    await waitText(s.page, '.player-time', '0:12');
    // two failing polls after the good one
    await waitUntil(() => polls >= 3);
    assert.deepEqual(await s.page.$$eval('.player-time', (els) => els.map((e) => e.textContent)), ['0:12', '1:00']);

    await (await rowByTitle(s.page, '<b>粗体</b><img src=x onerror="window.__owned=1">')).click({ count: 2 });
    await waitText(s.page, '.notice-text', '播放失败：解码失败');
    await s.page.waitForSelector('.player-bar', { hidden: true });
    const listings = s.named('list_songs').length;

    // a row whose number holds another song by now: the songs are listed again
    why = '播放器上的这首歌曲已变更（内置存储，编号 4）';
    await (await rowByTitle(s.page, '<b>粗体</b><img src=x onerror="window.__owned=1">')).click({ count: 2 });
    await waitText(s.page, '.notice-text', '播放失败：' + why);
    await waitUntil(() => s.named('list_songs').length === listings + 2);
    await s.page.waitForSelector('.player-bar', { hidden: true });
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });
});
