/** Share of a unit in use, in percent; unrounded and unclamped, 0 for a unit of size 0. */
export function fill_percent(record: { used: number; size: number }): number {
  return record.size > 0 ? (record.used / record.size) * 100 : 0;
}
