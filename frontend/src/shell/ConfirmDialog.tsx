import { useLayoutEffect } from 'preact/hooks';
import { useLatest } from '../hooks/use_latest';
import type { ConfirmRequest } from '../types';

export interface ConfirmDialogProps {
  state: ConfirmRequest;
  onClose: () => void;
}

/** The page's one yes-or-no question; the action is started, not waited for. */
export function ConfirmDialog({ state, onClose }: ConfirmDialogProps) {
  const confirm = () => {
    void state.onConfirm();
    onClose();
  };
  const confirm_now = useLatest(confirm);

  // before the card is painted, so a key pressed as soon as it shows is not lost
  useLayoutEffect(() => {
    const on_key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onClose();
      } else if (e.key === 'Enter') {
        e.preventDefault();
        confirm_now();
      }
    };
    window.addEventListener('keydown', on_key);
    return () => window.removeEventListener('keydown', on_key);
  }, [state, onClose, confirm_now]);

  return (
    <div class="confirm-overlay">
      <div class="confirm-card" role="alertdialog" aria-modal="true">
        <div class="confirm-title">{state.title}</div>
        <div class="confirm-message">{state.message}</div>
        <div class="confirm-buttons">
          <button class="confirm-btn cancel" onClick={onClose}>
            取消
          </button>
          <button class={state.danger ? 'confirm-btn danger' : 'confirm-btn primary'} onClick={confirm}>
            确认
          </button>
        </div>
      </div>
    </div>
  );
}
