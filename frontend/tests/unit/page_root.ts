// The element each component test renders into, and the wait for what fake timers set off.
import { afterEach, beforeEach, vi } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import type { FakeBridge } from './fake_bridge';

/** A fresh element in the page for each test of the calling suite, unmounted and removed after it. */
export function renderRoot(set: (el: HTMLElement) => void) {
  let el: HTMLElement;
  beforeEach(() => {
    el = document.createElement('div');
    document.body.appendChild(el);
    set(el);
  });
  afterEach(async () => {
    await act(() => render(null, el));
    el.remove();
  });
}

/** Runs the fake timers due within ms, then lets the answers and renders that follow them land. */
export async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  for (let i = 0; i < 5; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
  }
}

/**
 * Each test of the calling suite starts the whole page afresh: fake timers, the root address, and a
 * bridge that has heard nothing and answers nothing yet.
 */
export function freshPage(bridge: () => FakeBridge) {
  beforeEach(() => {
    vi.useFakeTimers();
    window.history.replaceState(null, '', '/');
    bridge().reset();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
}
