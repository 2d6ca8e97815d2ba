import { useEffect, useRef } from 'preact/hooks';
import { useLatest } from './use_latest';
import { usePageVisible } from './use_page_visible';

export interface PollTiming {
  /** When the first call of a start is made; a return to the screen always asks at once. */
  first?: 'at once' | 'after one period';
  /** A poll that only refreshes what the window shows rests while the window is minimised or hidden. */
  offScreen?: 'rest' | 'keep';
}

/**
 * Calls `fn` every `ms` while `enabled`. `fn` gets `live()`, false once this run of the poll has ended,
 * so an answer that arrives later can be dropped.
 */
export function usePoll(fn: (live: () => boolean) => void, ms: number, enabled: boolean, { first = 'at once', offScreen = 'rest' }: PollTiming = {}): void {
  const visible = usePageVisible();
  const running = enabled && (visible || offScreen === 'keep');
  const poll = useLatest(fn);
  // it rested off screen: shown again it asks at once
  const rested = useRef(false);
  useEffect(() => {
    if (!running) {
      if (enabled) rested.current = true;
      return;
    }
    let on = true;
    const live = () => on;
    if (first === 'at once' || rested.current) poll(live);
    rested.current = false;
    const timer = setInterval(() => poll(live), ms);
    return () => {
      on = false;
      clearInterval(timer);
    };
  }, [running, enabled, ms, first, poll]);
}
