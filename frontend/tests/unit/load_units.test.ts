import { describe, expect, test } from 'vitest';
import { load_both_units } from '../../src/lists/load_units';

type Item = { file_no: number; mem_unit: number };

const NO_CARD = 'device error: 内存单元 1 不存在（SD 卡未插入？）';
const internal: Item[] = [{ file_no: 1, mem_unit: 9 }];

// unit 0 lists; unit 1 answers as given
const load = (card: () => Promise<Item[]>) => load_both_units<Item>((memUnit) => (memUnit === 0 ? Promise.resolve(internal) : card()));

describe('both units listed', () => {
  test.each([
    [
      'a card with a song',
      () => Promise.resolve([{ file_no: 7, mem_unit: 0 }]),
      [
        { file_no: 1, mem_unit: 0 },
        { file_no: 7, mem_unit: 1 },
      ],
    ],
    ['an empty card', () => Promise.resolve([]), [{ file_no: 1, mem_unit: 0 }]],
    ['no card, as the player says', () => Promise.reject(new Error(NO_CARD)), [{ file_no: 1, mem_unit: 0 }]],
  ])('each item marked with its unit: %s', async (_, card, items) => expect(await load(card)).toEqual(items));

  // the card may hold hundreds of songs: an empty unit would read as a card with nothing on it
  test.each([['设备未连接'], ['USB transport error: bulk_in: LIBUSB_ERROR_NO_DEVICE'], ['device error: 读取失败']])(
    'a card that fails to list fails the load: %s',
    async (why) => {
      await expect(load(() => Promise.reject(new Error(why)))).rejects.toThrow(why);
    },
  );

  test('a failure of unit 0 fails the load before unit 1 is asked', async () => {
    const asked: number[] = [];
    const failing = load_both_units<Item>((memUnit) => {
      asked.push(memUnit);
      return Promise.reject(new Error('设备未连接'));
    });
    await expect(failing).rejects.toThrow('设备未连接');
    expect(asked).toEqual([0]);
  });
});
