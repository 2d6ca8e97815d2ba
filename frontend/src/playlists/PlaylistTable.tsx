import { size_text_compact } from '../format';
import { MemBadge } from '../lists/cells';
import type { PlaylistInfo } from '../types';

/** The header of every table of playlists. */
export function PlaylistTableHead() {
  return (
    <thead>
      <tr>
        <th class="col-title">歌单名</th>
        <th class="col-size">大小</th>
        <th class="col-mem">存储</th>
      </tr>
    </thead>
  );
}

/** A playlist row's size and memory unit, after its title cell. */
export function PlaylistSizeAndUnit({ playlist }: { playlist: PlaylistInfo }) {
  return (
    <>
      <td class="col-size">{size_text_compact(playlist.size)}</td>
      <td class="col-mem">
        <MemBadge unit={playlist.mem_unit} />
      </td>
    </>
  );
}
