import { useEffect, useRef, useState } from 'preact/hooks';
import { useLatest } from '../hooks/use_latest';

/**
 * The keyboard cursor over `rows`: ArrowUp and ArrowDown anywhere in the window while `keys` is on; cleared
 * when the rows change.
 */
export function useRowCursor<T>(rows: readonly T[], onScroll?: (index: number) => void, keys = true): [number, (index: number) => void] {
  const [held, setHeld] = useState({ index: -1, rows });
  const index = held.rows === rows ? held.index : -1;
  const count = rows.length;
  const current = useRef({ index, rows });
  current.current = { index, rows };

  useEffect(() => {
    if (count === 0 || !keys) return;
    const on_key = (e: KeyboardEvent) => {
      if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
      e.preventDefault();
      const { index: at, rows: now } = current.current;
      const next = e.key === 'ArrowDown' ? Math.min(at + 1, now.length - 1) : Math.max(at - 1, 0);
      setHeld({ index: next, rows: now });
    };
    window.addEventListener('keydown', on_key);
    return () => window.removeEventListener('keydown', on_key);
  }, [count, keys]);

  const scroll = useLatest((i: number) => onScroll?.(i));
  useEffect(() => {
    if (index >= 0) scroll(index);
  }, [index, scroll]);

  return [index, (i: number) => setHeld({ index: i, rows: current.current.rows })];
}
