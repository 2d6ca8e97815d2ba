import { useCallback, useRef } from 'preact/hooks';

/**
 * A function that stays the same across renders and calls the `fn` of the latest render: effects that
 * run once can call what a render defined without running again on every render.
 */
export function useLatest<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  latest.current = fn;
  return useCallback((...args: A) => latest.current(...args), []);
}
