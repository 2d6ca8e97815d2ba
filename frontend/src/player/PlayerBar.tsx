import { useState } from 'preact/hooks';
import { invoke_command } from '../bridge';
import { display_title, duration_text } from '../format';
import { usePoll } from '../hooks/use_poll';
import type { PlaybackState, SongInfo } from '../types';

export const PLAYBACK_POLL_MS = 500;

export interface PlayerBarProps {
  song: SongInfo;
  onClose: () => void;
}

const STOPPED: PlaybackState = { is_playing: false, position: 0, duration: 0, is_loading: false };
const ignore = () => undefined;

function PauseIcon() {
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" fill="currentColor" aria-hidden="true">
      <rect x="2" y="1.5" width="2.5" height="9" />
      <rect x="7.5" y="1.5" width="2.5" height="9" />
    </svg>
  );
}

function PlayIcon() {
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" fill="currentColor" aria-hidden="true">
      <polygon points="2.5,1.5 10.5,6 2.5,10.5" />
    </svg>
  );
}

function StopIcon() {
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" fill="currentColor" aria-hidden="true">
      <rect x="2" y="2" width="8" height="8" />
    </svg>
  );
}

export function PlayerBar({ song, onClose }: PlayerBarProps) {
  const [state, setState] = useState<PlaybackState>(STOPPED);

  // The poll belongs to the bar, not to the song; answers after the bar is gone are dropped.
  usePoll(
    (live) => {
      invoke_command('get_playback_state')
        .then((s) => {
          if (live() && s) setState({ is_playing: s.is_playing, position: s.position, duration: s.duration, is_loading: s.is_loading });
        })
        .catch(ignore);
    },
    PLAYBACK_POLL_MS,
    true,
    { first: 'after one period' },
  );

  const { is_playing: playing, position, duration, is_loading: loading } = state;
  const percent = duration > 0 ? (position / duration) * 100 : 0;
  const toggle = () => void invoke_command(playing ? 'pause_audio' : 'resume_audio').catch(ignore);
  const stop = () => void invoke_command('stop_audio').catch(ignore);

  return (
    <div class="player-bar">
      <div class="player-info">
        <div class="player-title">{display_title(song, '(无标题)')}</div>
        <div class="player-subtitle">{loading ? '加载中...' : `${song.artist || '—'} · ${song.mem_unit === 0 ? '内置' : 'SD 卡'}`}</div>
      </div>
      <div class="player-controls">
        <button class="player-btn play" disabled={loading} title={playing ? '暂停' : '继续'} aria-label={playing ? '暂停' : '播放'} onClick={toggle}>
          {playing ? <PauseIcon /> : <PlayIcon />}
        </button>
        <button class="player-btn" disabled={loading} title="停止" aria-label="停止" onClick={stop}>
          <StopIcon />
        </button>
      </div>
      <div class="player-progress-wrap">
        <span class="player-time">{duration_text(position)}</span>
        <div class="player-progress">
          <div class="player-progress-fill" style={{ width: `${percent}%` }} />
        </div>
        <span class="player-time">{duration_text(duration)}</span>
      </div>
      <button class="player-close" title="关闭" onClick={onClose}>
        ×
      </button>
    </div>
  );
}
