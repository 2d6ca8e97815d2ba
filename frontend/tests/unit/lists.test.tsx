import { describe, expect, test, vi } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { renderRoot } from './page_root';
import { useState } from 'preact/hooks';
import { filter_and_order, page_cut, useListModel, type ListModel } from '../../src/lists/list_model';
import { row_window, scroll_target } from '../../src/lists/virtual_rows';
import { useRowCursor } from '../../src/lists/row_cursor';
import { BatchToolbar, type BatchActions } from '../../src/lists/BatchToolbar';
import { Paginator } from '../../src/lists/Paginator';
import { keep_listed, range_keys, toggle_key } from '../../src/lists/selection';

interface Item {
  file_no: number;
  mem_unit: number;
  title: string;
  name: string;
}

const item = (file_no: number, title: string, name = `D:\\t${file_no}.mp3`, mem_unit = 0): Item => ({ file_no, mem_unit, title, name });
const search_of = (i: Item) => `${i.title} ${i.name}`;
const order_of = (i: Item) => i.title || i.name;
const titles = (items: Item[]) => items.map((i) => i.title || i.name);

let root: HTMLElement;
renderRoot((el) => (root = el));

describe('ListModel: search and order', () => {
  const items = [item(1, '晚风'), item(2, 'Broken Compass'), item(3, '阿里'), item(4, ''), item(5, 'broken arrow'), item(6, '晚风')];

  test.each([
    ['', ['阿里', '晚风', '晚风', 'broken arrow', 'Broken Compass', 'D:\\t4.mp3']],
    ['   ', ['阿里', '晚风', '晚风', 'broken arrow', 'Broken Compass', 'D:\\t4.mp3']],
    ['BROKEN', ['broken arrow', 'Broken Compass']],
    ['  t4.MP3 ', ['D:\\t4.mp3']],
    ['.mp3', ['阿里', '晚风', '晚风', 'broken arrow', 'Broken Compass', 'D:\\t4.mp3']],
    ['wan feng', []],
  ])('search %j', (search, expected) => {
    expect(titles(filter_and_order(items, search, search_of, order_of))).toEqual(expected);
  });

  test('Chinese collation: Han by pinyin before Latin; equal values keep the load order', () => {
    const got = filter_and_order(items, '', search_of, order_of);
    // 阿 (a) before 晚 (wan); the two 晚风 keep file 1 before file 6
    expect(got.filter((i) => i.title === '晚风').map((i) => i.file_no)).toEqual([1, 6]);
    expect(got.indexOf(items[2])).toBeLessThan(got.indexOf(items[0]));
    // the input is not reordered in place
    expect(items[0].file_no).toBe(1);
  });
});

describe('ListModel: pages', () => {
  test.each([
    [0, 5, false, { page: 0, totalPages: 1, start: 0, end: 0 }],
    [25, 9, false, { page: 0, totalPages: 1, start: 0, end: 25 }],
    [0, 0, true, { page: 0, totalPages: 1, start: 0, end: 0 }],
    [10, 0, true, { page: 0, totalPages: 1, start: 0, end: 10 }],
    [11, 1, true, { page: 1, totalPages: 2, start: 10, end: 11 }],
    [25, 7, true, { page: 2, totalPages: 3, start: 20, end: 25 }],
  ])('%i items, page %i wanted, paginate %s', (count, wanted, paginate, expected) => {
    expect(page_cut(count, wanted, paginate, 10)).toEqual(expected);
  });

  test('the page goes back to 0 on a new list, a new search text or a switch of paging', async () => {
    let model!: ListModel<Item>;
    let set!: { items: (v: Item[]) => void; search: (v: string) => void; paginate: (v: boolean) => void };
    const many = Array.from({ length: 25 }, (_, i) => item(i + 1, `song ${String(i + 1).padStart(2, '0')}`));
    function Probe() {
      const [items, setItems] = useState(many);
      const [search, setSearch] = useState('');
      const [paginate, setPaginate] = useState(true);
      set = { items: setItems, search: setSearch, paginate: setPaginate };
      model = useListModel(items, search, search_of, order_of, paginate, 10);
      return null;
    }
    await act(() => render(<Probe />, root));
    expect([model.page, model.totalPages, model.pageItems.length]).toEqual([0, 3, 10]);
    const flip = async (change: () => void) => {
      await act(() => model.setPage(2));
      expect(model.page).toBe(2);
      expect(titles(model.pageItems)).toEqual(['song 21', 'song 22', 'song 23', 'song 24', 'song 25']);
      await act(change);
      expect(model.page).toBe(0);
    };
    await flip(() => set.items([...many]));
    await flip(() => set.search('song'));
    await flip(() => set.paginate(false));
    await act(() => set.paginate(true));
    expect(model.page).toBe(0);
    await act(() => set.paginate(false));
    await act(() => model.setPage(1));
    expect([model.page, model.totalPages, model.pageItems.length]).toEqual([0, 1, 25]);
  });
});

describe('VirtualRows arithmetic', () => {
  test.each([
    [0, 600, 3000, { startIndex: 0, endIndex: 27, totalHeight: 84000, offsetY: 0 }],
    [2800, 600, 200, { startIndex: 95, endIndex: 127, totalHeight: 5600, offsetY: 2660 }],
    [2800, 600, 110, { startIndex: 95, endIndex: 110, totalHeight: 3080, offsetY: 2660 }],
    [100, 600, 3, { startIndex: 0, endIndex: 3, totalHeight: 84, offsetY: 0 }],
    [0, 600, 0, { startIndex: 0, endIndex: 0, totalHeight: 0, offsetY: 0 }],
  ])('offset %i, height %i, %i rows', (s, h, n, expected) => {
    expect(row_window(s, h, n)).toEqual(expected);
  });

  test.each([
    [10, 0, 600, null],
    [20, 0, 600, null], // 560..588 lies inside 0..600
    [21, 0, 600, 288], // 588..616 pokes out below: top 588 less half of 600
    [3, 280, 600, 0], // above the offset; the target would be negative
    [50, 2000, 400, 1200],
    [75, 2000, 400, null],
  ])('scroll to row %i from offset %i in %i px', (index, top, height, expected) => {
    expect(scroll_target(index, top, height)).toBe(expected);
  });
});

describe('RowCursor', () => {
  test('arrows move within the rows from any focus, reset when the rows change, and report each index', async () => {
    const scrolled: number[] = [];
    let cursor!: [number, (i: number) => void];
    let setRows!: (rows: number[]) => void;
    function Probe() {
      const [rows, set] = useState([1, 2, 3]);
      setRows = set;
      cursor = useRowCursor(rows, (i) => scrolled.push(i));
      return <input class="field" />;
    }
    await act(() => render(<Probe />, root));
    const key = async (k: string, target: EventTarget = window) => {
      const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
      await act(() => {
        target.dispatchEvent(e);
      });
      return e.defaultPrevented;
    };
    expect(cursor[0]).toBe(-1);
    expect(await key('ArrowUp')).toBe(true);
    expect(cursor[0]).toBe(0);
    expect(await key('ArrowDown', root.querySelector('.field')!)).toBe(true);
    await key('ArrowDown');
    await key('ArrowDown');
    expect(cursor[0]).toBe(2);
    expect(await key('Enter')).toBe(false);
    await act(() => cursor[1](1));
    expect(cursor[0]).toBe(1);
    expect(scrolled).toEqual([0, 1, 2, 1]);

    await act(() => setRows([4, 5]));
    expect(cursor[0]).toBe(-1);
    await key('ArrowDown');
    expect(cursor[0]).toBe(0);

    await act(() => setRows([]));
    expect(await key('ArrowDown')).toBe(false);
    expect(cursor[0]).toBe(-1);
  });
});

describe('selection', () => {
  const rows = [item(1, 'a'), item(2, 'b'), item(2, 'c', 'x', 1), item(9, 'd')];
  test('toggle, range in either direction, and keeping only listed keys', () => {
    expect([...toggle_key(new Set(['0:1']), '0:2')]).toEqual(['0:1', '0:2']);
    expect([...toggle_key(new Set(['0:1', '0:2']), '0:1')]).toEqual(['0:2']);
    expect([...range_keys(rows, 3, 1)]).toEqual(['0:2', '1:2', '0:9']);
    expect([...range_keys(rows, 0, 0)]).toEqual(['0:1']);
    expect([...keep_listed(new Set(['0:1', '0:5', '1:2']), rows)]).toEqual(['0:1', '1:2']);
  });
});

describe('BatchToolbar', () => {
  const actions = (): BatchActions => ({
    convertSelected: vi.fn(),
    stripSelected: vi.fn(),
    repairSelected: vi.fn(),
    convertAll: vi.fn(),
    stripAll: vi.fn(),
    repairAll: vi.fn(),
  });

  function Toolbar({ selected, acts, onSelectAll }: { selected: number; acts: BatchActions; onSelectAll: () => void }) {
    const [open, setOpen] = useState(false);
    return (
      <BatchToolbar
        selected={selected}
        onSelectAll={onSelectAll}
        onClear={() => undefined}
        onDelete={() => undefined}
        onAddToPlaylist={() => undefined}
        onReload={() => undefined}
        busy={false}
        showAddToPlaylist
        moreOpen={open}
        setMoreOpen={setOpen}
        actions={acts}
      />
    );
  }

  const buttons = () => [...root.querySelectorAll('button')].map((b) => [b.textContent, b.disabled]);
  const byText = (t: string) => [...root.querySelectorAll('button')].find((b) => b.textContent === t)!;

  test('an empty selection disables what needs one; counts show on delete and add', async () => {
    await act(() => render(<Toolbar selected={0} acts={actions()} onSelectAll={() => undefined} />, root));
    await act(() => byText('更多').click());
    expect(root.querySelector('.batch-more-group-title')!.textContent).toBe('仅选中（0）');
    expect(buttons()).toEqual([
      ['全选', false],
      ['清空', true],
      ['删除', true],
      ['加入歌单', true],
      ['更多', false],
      ['转拼音', true],
      ['去词', true],
      ['修复编码', true],
      ['全部转拼音', false],
      ['全部去词', false],
      ['修复所有编码', false],
      ['刷新', false],
    ]);
    await act(() => render(<Toolbar selected={3} acts={actions()} onSelectAll={() => undefined} />, root));
    expect(buttons().slice(0, 5)).toEqual([
      ['全选', false],
      ['清空', false],
      ['删除 (3)', false],
      ['加入歌单 (3)', false],
      ['更多', false],
    ]);
    expect([...root.querySelectorAll('.batch-more-group-title')].map((e) => e.textContent)).toEqual(['仅选中（3）', '全部歌曲']);
  });

  test('the menu stays open after the click that opened it; a click outside or Escape closes it', async () => {
    vi.useFakeTimers();
    try {
      const acts = actions();
      await act(() => render(<Toolbar selected={2} acts={acts} onSelectAll={() => undefined} />, root));
      const more = byText('更多');
      // the opening click bubbles to the window too
      await act(() => {
        more.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      });
      await act(() => {
        vi.advanceTimersByTime(0);
      });
      expect(root.querySelector('.batch-more-menu')).not.toBeNull();
      await act(() => {
        root.querySelector('.batch-more-group-title')!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      });
      expect(root.querySelector('.batch-more-menu')).not.toBeNull();
      await act(() => {
        document.body.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      });
      expect(root.querySelector('.batch-more-menu')).toBeNull();

      await act(() => {
        more.click();
      });
      await act(() => {
        vi.advanceTimersByTime(0);
      });
      await act(() => {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      });
      expect(root.querySelector('.batch-more-menu')).toBeNull();

      await act(() => {
        more.click();
      });
      await act(() => {
        more.click();
      });
      expect(root.querySelector('.batch-more-menu')).toBeNull();

      await act(() => {
        more.click();
      });
      await act(() => byText('全部去词').click());
      expect(acts.stripAll).toHaveBeenCalledTimes(1);
      expect(acts.convertAll).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('Paginator', () => {
  test('hidden for one page; bounded buttons around the page text', async () => {
    const pages: number[] = [];
    await act(() => render(<Paginator page={0} totalPages={1} setPage={(p) => pages.push(p)} />, root));
    expect(root.innerHTML).toBe('');
    const state = () => [...root.querySelectorAll('.pagination > *')].map((el) => [el.textContent, (el as HTMLButtonElement).disabled ?? null]);
    await act(() => render(<Paginator page={0} totalPages={3} setPage={(p) => pages.push(p)} />, root));
    expect(state()).toEqual([
      ['上一页', true],
      ['1 / 3', null],
      ['下一页', false],
    ]);
    await act(() => render(<Paginator page={2} totalPages={3} setPage={(p) => pages.push(p)} />, root));
    expect(state()).toEqual([
      ['上一页', false],
      ['3 / 3', null],
      ['下一页', true],
    ]);
    await act(() => {
      (root.querySelector('.page-btn') as HTMLButtonElement).click();
    });
    expect(pages).toEqual([1]);
  });
});
