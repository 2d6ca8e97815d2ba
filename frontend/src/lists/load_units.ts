import { error_text } from '../bridge';

/** What the back end says of a unit the player does not have: an SD card not inserted. */
const UNIT_ABSENT = '内存单元 1 不存在';

/**
 * The items of unit 0, then unit 1, each marked with its unit. A player that says it has no SD card gives none
 * for unit 1; any other failure of either unit rejects with its text: a card that could not be listed is no
 * empty card.
 */
export async function load_both_units<T extends { mem_unit: number }>(list: (memUnit: number) => Promise<T[]>): Promise<T[]> {
  const mark = (got: T[], memUnit: number) => (Array.isArray(got) ? got.map((item) => ({ ...item, mem_unit: memUnit })) : []);
  const internal = mark(await list(0), 0);
  let sd: T[];
  try {
    sd = mark(await list(1), 1);
  } catch (e) {
    if (!error_text(e).includes(UNIT_ABSENT)) throw e;
    sd = [];
  }
  return [...internal, ...sd];
}
