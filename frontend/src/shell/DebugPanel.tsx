import { useEffect, useState } from 'preact/hooks';
import type { Navigate } from './hash_route';

export interface DebugPanelProps {
  route: string | null;
  navigate: Navigate;
  connected: boolean;
  playlistsCount: number;
  paginate: boolean;
}

export function DebugPanel({ route, navigate, connected, playlistsCount, paginate }: DebugPanelProps) {
  const [path, setPath] = useState(route ?? '');

  useEffect(() => {
    setPath(route ?? '');
  }, [route]);

  const on_key_down = (e: KeyboardEvent) => {
    if (e.key !== 'Enter') return;
    const id = path.trim();
    navigate(id === '' ? null : id);
  };

  return (
    <div class="debug-panel">
      <div class="debug-panel-title">调试 (Alt+Shift+D)</div>
      <div class="debug-row">
        <label class="debug-label" for="debug-page-path">
          page_path:
        </label>
        <input
          id="debug-page-path"
          class="debug-input"
          type="text"
          value={path}
          placeholder="songs / playlists / upload / sync / device-info / about"
          onInput={(e) => setPath((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={on_key_down}
        />
      </div>
      <div class="debug-row">
        <span class="debug-label">connected:</span>
        <span class="debug-value">{connected ? 'true' : 'false'}</span>
      </div>
      <div class="debug-row">
        <span class="debug-label">playlists:</span>
        <span class="debug-value">{playlistsCount}</span>
      </div>
      <div class="debug-row">
        <span class="debug-label">paginate:</span>
        <span class="debug-value">{paginate ? 'on' : 'off'}</span>
      </div>
      <div class="debug-actions">
        <button onClick={() => navigate('songs')}>songs</button>
        <button onClick={() => navigate(null)}>clear</button>
      </div>
    </div>
  );
}

/** Alt+Shift+D shows and hides the debug panel, in every state of the page. */
export function useDebugShortcut(): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const on_key = (e: KeyboardEvent) => {
      if (e.altKey && e.shiftKey && (e.key === 'D' || e.key === 'd')) {
        e.preventDefault();
        setShown((s) => !s);
      }
    };
    window.addEventListener('keydown', on_key);
    return () => window.removeEventListener('keydown', on_key);
  }, []);
  return shown;
}
