import { useEffect, useState } from 'preact/hooks';
import { listen } from '../bridge';

export interface DropTarget {
  /** Files are being dragged over the window. */
  dragging: boolean;
  /** The paths of the last drop, waiting for the user to choose a memory unit. */
  dropped: string[] | null;
  clear: () => void;
}

/** The window's file drags, followed while a player (or the demo) is connected. */
export function useDropTarget(connected: boolean): DropTarget {
  const [dragging, setDragging] = useState(false);
  const [dropped, setDropped] = useState<string[] | null>(null);

  useEffect(() => {
    if (!connected) return;
    const stops = [
      listen('drag-enter', () => setDragging(true)),
      listen('drag-leave', () => setDragging(false)),
      listen('drag-drop', (payload) => {
        setDragging(false);
        setDropped(Array.isArray(payload?.paths) ? payload.paths : []);
      }),
    ];
    return () => {
      stops.forEach((stop) => stop());
      setDragging(false);
    };
  }, [connected]);

  return { dragging, dropped, clear: () => setDropped(null) };
}
