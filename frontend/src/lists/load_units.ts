/**
 * The items of unit 0, then unit 1, each marked with its unit. A player without an SD card cannot list
 * unit 1, so that unit then gives none; a failure of unit 0 rejects with its text.
 */
export async function load_both_units<T extends { mem_unit: number }>(list: (memUnit: number) => Promise<T[]>): Promise<T[]> {
  const mark = (got: T[], memUnit: number) => (Array.isArray(got) ? got.map((item) => ({ ...item, mem_unit: memUnit })) : []);
  const internal = mark(await list(0), 0);
  let sd: T[];
  try {
    sd = mark(await list(1), 1);
  } catch {
    sd = [];
  }
  return [...internal, ...sd];
}
