import { display_title, item_key, size_text_compact } from '../format';
import { MemBadge, RowCheck, SpacerRow } from '../lists/cells';
import { ROW_HEIGHT, type VirtualRows } from '../lists/virtual_rows';
import type { SongInfo } from '../types';
import { bit_rate_text, time_text } from './song_fields';

export interface SongTableProps {
  rows: SongInfo[];
  win: VirtualRows;
  cursor: number;
  selection: ReadonlySet<string>;
  onRowClick: (index: number, e: MouseEvent) => void;
  onRowDoubleClick: (song: SongInfo) => void;
  onRowMenu: (song: SongInfo, e: MouseEvent) => void;
}

const COLUMNS = 5;

export function SongTable({ rows, win, cursor, selection, onRowClick, onRowDoubleClick, onRowMenu }: SongTableProps) {
  const shown = rows.slice(win.startIndex, win.endIndex);
  const below = win.totalHeight - win.offsetY - shown.length * ROW_HEIGHT;
  return (
    <div class="song-table-wrap" ref={win.bind}>
      <table class="song-table fixed-rows">
        <thead>
          <tr>
            <th class="col-title">标题</th>
            <th class="col-time">时长</th>
            <th class="col-size">大小</th>
            <th class="col-bitrate">比特率</th>
            <th class="col-mem">存储</th>
          </tr>
        </thead>
        <tbody>
          <SpacerRow height={win.offsetY} columns={COLUMNS} />
          {shown.map((song, i) => {
            const index = win.startIndex + i;
            const key = item_key(song);
            const checked = selection.has(key);
            const cls = [index === cursor ? 'active' : '', checked ? 'checked' : ''].filter(Boolean).join(' ');
            return (
              <tr
                key={key}
                class={cls || undefined}
                onClick={(e) => onRowClick(index, e)}
                onDblClick={() => onRowDoubleClick(song)}
                onContextMenu={(e) => onRowMenu(song, e)}
              >
                <td class="col-title">
                  <RowCheck checked={checked} />
                  {display_title(song, '(无标题)')}
                </td>
                <td class="col-time">{time_text(song.time)}</td>
                <td class="col-size">{size_text_compact(song.size)}</td>
                <td class="col-bitrate">{bit_rate_text(song.bit_rate)}</td>
                <td class="col-mem">
                  <MemBadge unit={song.mem_unit} />
                </td>
              </tr>
            );
          })}
          <SpacerRow height={below} columns={COLUMNS} />
        </tbody>
      </table>
    </div>
  );
}
