/** The items of unit 0, then unit 1, each marked with its unit; a unit that cannot be listed gives none. */
export async function load_both_units<T extends { mem_unit: number }>(list: (memUnit: number) => Promise<T[]>): Promise<T[]> {
  const all: T[] = [];
  for (const memUnit of [0, 1]) {
    try {
      const got = await list(memUnit);
      if (Array.isArray(got)) for (const item of got) all.push({ ...item, mem_unit: memUnit });
    } catch {
      // that unit contributes nothing
    }
  }
  return all;
}
