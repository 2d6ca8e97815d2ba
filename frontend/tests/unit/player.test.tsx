import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { fail, hold, install_fake_bridge, type FakeBridge } from './fake_bridge';
import { renderRoot, settle } from './page_root';
import type { SongInfo } from '../../src/types';

let bridge: FakeBridge;
let PlayerBar: typeof import('../../src/player/PlayerBar').PlayerBar;
let root: HTMLElement;

const SONG: SongInfo = { file_no: 3, size: 1, time: 215, name: 'D:\\track003.mp3', title: '月光下的小镇', artist: '陈默', album: '', bit_rate: 0, mem_unit: 0 };
const state = (is_playing: boolean, position: number, duration: number, is_loading = false) => ({ is_playing, position, duration, is_loading });

beforeAll(async () => {
  bridge = install_fake_bridge();
  ({ PlayerBar } = await import('../../src/player/PlayerBar'));
});

beforeEach(() => {
  vi.useFakeTimers();
  bridge.reset();
});

afterEach(() => {
  vi.useRealTimers();
});

renderRoot((el) => (root = el));

const $ = (sel: string) => root.querySelector(sel) as HTMLElement;
const texts = (sel: string) => [...root.querySelectorAll(sel)].map((el) => el.textContent);
const polls = () => bridge.named('get_playback_state').length;
const fill = () => $('.player-progress-fill').style.width;
const show = (song: SongInfo, onClose = () => undefined) => act(() => render(<PlayerBar song={song} onClose={onClose} />, root));

describe('player bar', () => {
  test('first poll 500 ms after showing, then every 500 ms; each answer shows', async () => {
    bridge.answers.get_playback_state = state(true, 75.6, 215);
    await show(SONG);
    // until the first answer: stopped at 0:00 of 0:00, buttons enabled
    expect(texts('.player-time')).toEqual(['0:00', '0:00']);
    expect(fill()).toBe('0%');
    expect($('.player-btn.play').title).toBe('继续');
    expect($('.player-btn.play').getAttribute('aria-label')).toBe('播放');
    expect(($('.player-btn.play') as HTMLButtonElement).disabled).toBe(false);
    expect(texts('.player-title')).toEqual(['月光下的小镇']);
    expect(texts('.player-subtitle')).toEqual(['陈默 · 内置']);

    await settle(499);
    expect(polls()).toBe(0);
    await settle(1);
    expect(polls()).toBe(1);
    expect(texts('.player-time')).toEqual(['1:15', '3:35']);
    expect(parseFloat(fill())).toBeCloseTo(35.16, 1);
    expect($('.player-btn.play').title).toBe('暂停');

    await settle(1500);
    expect(polls()).toBe(4);
  });

  test('polls do not wait for each other, a failed one keeps the last values, the bar ends its timer when gone', async () => {
    const slow = hold();
    bridge.answers.get_playback_state = slow;
    await show(SONG);
    await settle(1000);
    expect(polls()).toBe(2);
    slow.release(state(false, 30, 60));
    await settle();
    expect(texts('.player-time')).toEqual(['0:30', '1:00']);
    bridge.answers.get_playback_state = fail('播放器未启动');
    await settle(500);
    expect(texts('.player-time')).toEqual(['0:30', '1:00']);
    await act(() => render(null, root));
    const after = polls();
    await settle(2000);
    expect(polls()).toBe(after);
  });

  test('loading disables both buttons; the main button pauses or resumes as the last answer says; stop stays', async () => {
    bridge.answers.get_playback_state = state(false, 0, 0, true);
    await show({ ...SONG, title: '', artist: '', mem_unit: 1 });
    await settle(500);
    expect(texts('.player-title')).toEqual(['track003']);
    expect(texts('.player-subtitle')).toEqual(['加载中...']);
    expect([...root.querySelectorAll<HTMLButtonElement>('.player-btn')].map((b) => b.disabled)).toEqual([true, true]);

    bridge.answers.get_playback_state = state(true, 10, 100);
    await settle(500);
    expect(texts('.player-subtitle')).toEqual(['— · SD 卡']);
    $('.player-btn.play').click();
    $('.player-btn:not(.play)').click();
    await settle();
    expect(bridge.calls.filter((c) => c.cmd !== 'get_playback_state').map((c) => c.cmd)).toEqual(['pause_audio', 'stop_audio']);
    // a press changes nothing until the next poll
    expect($('.player-btn.play').title).toBe('暂停');

    bridge.answers.get_playback_state = state(false, 0, 100);
    await settle(500);
    $('.player-btn.play').click();
    await settle();
    expect(bridge.named('resume_audio')).toHaveLength(1);
  });

  test('past the end the fill is full; with no length it is empty; a new song keeps the snapshot', async () => {
    bridge.answers.get_playback_state = state(true, 250, 215);
    await show(SONG);
    await settle(500);
    expect(texts('.player-time')).toEqual(['4:10', '3:35']);
    expect(parseFloat(fill())).toBeGreaterThan(100);

    await show({ ...SONG, title: '另一首' });
    expect(texts('.player-title')).toEqual(['另一首']);
    expect(texts('.player-time')).toEqual(['4:10', '3:35']);
    bridge.answers.get_playback_state = state(true, 12, 0);
    await settle(500);
    expect(fill()).toBe('0%');
  });

  test('the close button runs the close action', async () => {
    const closed = vi.fn();
    await show(SONG, closed);
    $('.player-close').click();
    expect(closed).toHaveBeenCalledTimes(1);
    expect($('.player-close').title).toBe('关闭');
  });
});
