import { useCallback, useRef, useState } from 'preact/hooks';

export const ROW_HEIGHT = 28;
export const OVERSCAN = 5;
const INITIAL_HEIGHT = 600;

export interface RowWindow {
  startIndex: number;
  endIndex: number;
  totalHeight: number;
  offsetY: number;
}

/** The rows to render for scroll offset `scrollTop`, visible height `height` and `count` rows. */
export function row_window(scrollTop: number, height: number, count: number): RowWindow {
  const startIndex = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const endIndex = Math.min(count, Math.ceil((scrollTop + height) / ROW_HEIGHT) + OVERSCAN);
  return { startIndex, endIndex, totalHeight: count * ROW_HEIGHT, offsetY: startIndex * ROW_HEIGHT };
}

/** Where to scroll so row `index` shows near the middle, or null when it is fully visible already. */
export function scroll_target(index: number, scrollTop: number, height: number): number | null {
  const top = index * ROW_HEIGHT;
  if (top < scrollTop || top + ROW_HEIGHT > scrollTop + height) return Math.max(0, top - height / 2);
  return null;
}

export interface VirtualRows extends RowWindow {
  /** The scroll container's ref: it takes hold whenever the container is shown. */
  bind: (el: HTMLElement | null) => void;
  scrollToIndex: (index: number) => void;
}

export function useVirtualRows(count: number): VirtualRows {
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(INITIAL_HEIGHT);
  const element = useRef<HTMLElement | null>(null);
  const detach = useRef<(() => void) | null>(null);
  const shown = useRef('');

  const bind = useCallback((el: HTMLElement | null) => {
    if (el === element.current) return;
    detach.current?.();
    detach.current = null;
    element.current = el;
    if (!el) return;
    // a container shown anew (after a reload, say) starts at its own offset, not the last one's
    shown.current = '';
    setScrollTop(el.scrollTop);
    // a scroll that keeps the same window of rows renders nothing
    const on_scroll = () => {
      const top = el.scrollTop;
      const rows = `${Math.floor(top / ROW_HEIGHT)}:${Math.ceil((top + el.clientHeight) / ROW_HEIGHT)}`;
      if (rows === shown.current) return;
      shown.current = rows;
      setScrollTop(top);
    };
    el.addEventListener('scroll', on_scroll, { passive: true });
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => setHeight(el.clientHeight)) : null;
    observer?.observe(el);
    detach.current = () => {
      el.removeEventListener('scroll', on_scroll);
      observer?.disconnect();
    };
  }, []);

  const scrollToIndex = useCallback((index: number) => {
    const el = element.current;
    if (!el) return;
    const target = scroll_target(index, el.scrollTop, el.clientHeight);
    if (target !== null) el.scrollTo({ top: target, behavior: 'smooth' });
  }, []);

  return { ...row_window(scrollTop, height, count), bind, scrollToIndex };
}
