import { useMemo, useRef, useState } from 'preact/hooks';

const collator = new Intl.Collator('zh-Hans');

/** Items whose search text holds the trimmed, lower-cased query, ordered by their order value (stable). */
export function filter_and_order<T>(items: readonly T[], search: string, searchOf: (item: T) => string, orderOf: (item: T) => string): T[] {
  const query = search.trim().toLowerCase();
  const kept = query ? items.filter((item) => searchOf(item).toLowerCase().includes(query)) : items;
  // each order value is computed once; equal values keep the load order
  const keyed = kept.map((item, i) => ({ item, i, key: orderOf(item) }));
  keyed.sort((a, b) => collator.compare(a.key, b.key) || a.i - b.i);
  return keyed.map((k) => k.item);
}

export interface PageCut {
  page: number;
  totalPages: number;
  start: number;
  end: number;
}

/** The shown page and its bounds for a list of `count` items. */
export function page_cut(count: number, wanted: number, paginate: boolean, pageSize: number): PageCut {
  if (!paginate) return { page: 0, totalPages: 1, start: 0, end: count };
  const totalPages = Math.max(1, Math.ceil(count / pageSize));
  const page = Math.min(wanted, totalPages - 1);
  return { page, totalPages, start: page * pageSize, end: Math.min(count, (page + 1) * pageSize) };
}

export interface ListModel<T> {
  filtered: T[];
  pageItems: T[];
  page: number;
  totalPages: number;
  setPage: (page: number) => void;
}

export function useListModel<T>(
  items: readonly T[],
  search: string,
  searchOf: (item: T) => string,
  orderOf: (item: T) => string,
  paginate: boolean,
  pageSize: number,
): ListModel<T> {
  const filtered = useMemo(() => filter_and_order(items, search, searchOf, orderOf), [items, search, searchOf, orderOf]);
  // the page belongs to one list, search and paging mode: any change of them shows page 0
  const held = useRef({ page: 0, filtered, paginate });
  const [, rerender] = useState(0);
  if (held.current.filtered !== filtered || held.current.paginate !== paginate) held.current = { page: 0, filtered, paginate };
  const wanted = held.current.page;
  const cut = page_cut(filtered.length, wanted, paginate, pageSize);
  const pageItems = useMemo(() => (paginate ? filtered.slice(cut.start, cut.end) : filtered), [filtered, paginate, cut.start, cut.end]);
  const setPage = (page: number) => {
    if (!paginate) return;
    held.current = { page, filtered, paginate };
    rerender((n) => n + 1);
  };
  return { filtered, pageItems, page: cut.page, totalPages: cut.totalPages, setPage };
}
