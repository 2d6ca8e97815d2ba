import { useEffect, useState } from 'preact/hooks';
import { error_text, invoke_command } from '../bridge';
import { display_title, duration_text, size_text_compact } from '../format';
import type { SongDetail, SongInfo } from '../types';
import { useLatest } from '../hooks/use_latest';
import { Modal } from '../shell/Modal';
import { listed_view, song_changed } from './song_fields';

export interface SongDetailDialogProps {
  song: SongInfo;
  onClose: () => void;
  /** The row's number holds another song by now: the refusal's text. */
  onSongChanged?: (text: string) => void;
}

const or_dash = (text: string | undefined) => text || '—';

/** The record's modification time in the web view's local time, or "—" when it holds none. */
export function mod_date_text(seconds: number): string {
  return seconds > 0 ? new Date(seconds * 1000).toLocaleString('zh-CN') : '—';
}

function Grid({ rows }: { rows: [string, string | number][] }) {
  return (
    <div class="detail-grid">
      {rows.map(([label, value]) => [
        <span key={label + ':l'} class="detail-label">
          {label}
        </span>,
        <span key={label + ':v'} class="detail-value">
          {value}
        </span>,
      ])}
    </div>
  );
}

function Section({ title, rows }: { title: string; rows: [string, string | number][] }) {
  return (
    <div class="detail-section">
      <h4>{title}</h4>
      <Grid rows={rows} />
    </div>
  );
}

function Details({ song, detail, cover }: { song: SongInfo; detail: SongDetail; cover: string | null }) {
  const { id3, technical: t, basic } = detail;
  return (
    <>
      <div class="detail-cover">{cover ? <img src={cover} alt="封面" /> : <div class="detail-cover-placeholder">无封面</div>}</div>
      <Section
        title="ID3 标签"
        rows={[
          ['标题', id3.title || display_title(song, '(无标题)')],
          ['艺术家', or_dash(id3.artist)],
          ['专辑', or_dash(id3.album)],
          ['年份', or_dash(id3.year)],
          ['流派', or_dash(id3.genre)],
          ['音轨', or_dash(id3.track)],
          ['作曲', or_dash(id3.composer)],
        ]}
      />
      {t && (
        <Section
          title="技术参数"
          rows={[
            ['时长', duration_text(t.duration)],
            ['采样率', `${t.sample_rate} Hz`],
            ['比特率', `${t.bit_rate} kbps`],
            ['声道', t.channels === 1 ? '单声道' : '立体声'],
            ['MPEG 层', `Layer ${t.layer}`],
          ]}
        />
      )}
      <Section
        title="文件信息"
        rows={[
          ['文件号', basic.file_no],
          ['大小', size_text_compact(basic.size)],
          ['存储', basic.mem_unit === 0 ? '内置' : 'SD 卡'],
          ['修改时间', mod_date_text(detail.mod_date)],
        ]}
      />
    </>
  );
}

export function SongDetailDialog({ song, onClose, onSongChanged }: SongDetailDialogProps) {
  const [detail, setDetail] = useState<SongDetail | null>(null);
  const [loading, setLoading] = useState(true);
  const [cover, setCover] = useState<string | null>(null);
  const changed = useLatest((text: string) => onSongChanged?.(text));

  useEffect(() => {
    let live = true;
    let url: string | null = null;
    setLoading(true);
    setDetail(null);
    setCover(null);
    invoke_command('get_song_detail', { fileNo: song.file_no, memUnit: song.mem_unit, listed: listed_view(song) })
      .then((answer) => {
        // an answer without its records counts as a failure
        if (!live || !answer?.basic || !answer.id3) return;
        setDetail(answer);
        if (answer.cover_art && answer.cover_art.length > 0) {
          url = URL.createObjectURL(new Blob([new Uint8Array(answer.cover_art)], { type: 'image/jpeg' }));
          setCover(url);
        }
      })
      .catch((e) => {
        const text = error_text(e);
        if (live && song_changed(text)) changed(text);
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [song, changed]);

  return (
    <Modal title="详细信息" class="detail-modal" onClose={onClose}>
      <div class="detail-body">{loading ? <div class="loading-text">加载中…</div> : detail && <Details song={song} detail={detail} cover={cover} />}</div>
      <div class="modal-footer">
        <button class="modal-btn" onClick={onClose}>
          关闭
        </button>
      </div>
    </Modal>
  );
}
