// The native side's events: each name with its payload.
import type { DeleteProgress, PlaylistAddProgress, RenameProgress, TransferProgress } from '../types';

type Position = { x: number; y: number };

export interface Events {
  // the back end's progress
  'upload-progress': TransferProgress;
  'download-progress': TransferProgress;
  'rename-progress': RenameProgress;
  'delete-progress': DeleteProgress;
  'playlist-add-progress': PlaylistAddProgress;
  // the window's
  'window-resized': { width: number; height: number };
  'window-close-requested': null;
  'drag-enter': { paths: string[]; position: Position };
  'drag-over': { position: Position };
  'drag-drop': { paths: string[]; position: Position };
  'drag-leave': null;
}

export type EventName = keyof Events;
