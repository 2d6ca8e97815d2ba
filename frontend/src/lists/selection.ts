import { item_key } from '../format';

type Keyed = { mem_unit: number; file_no: number };

/** The selection with `key` added, or removed when it was there. */
export function toggle_key(selection: ReadonlySet<string>, key: string): Set<string> {
  const next = new Set(selection);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
}

/** The keys of the rows from index a to index b, both included, in either direction. */
export function range_keys(rows: readonly Keyed[], a: number, b: number): Set<string> {
  const [from, to] = a <= b ? [a, b] : [b, a];
  return new Set(rows.slice(from, to + 1).map(item_key));
}

/** The selection without keys of items that are no longer listed. */
export function keep_listed(selection: ReadonlySet<string>, items: readonly Keyed[]): ReadonlySet<string> {
  if (selection.size === 0) return selection;
  const listed = new Set(items.map(item_key));
  return new Set([...selection].filter((k) => listed.has(k)));
}
