import { useLayoutEffect, useRef } from 'preact/hooks';
import { useLatest } from '../hooks/use_latest';
import type { ConfirmRequest } from '../types';

export interface ConfirmDialogProps {
  state: ConfirmRequest;
  onClose: () => void;
}

/** The page's one yes-or-no question; the action is started, not waited for. */
export function ConfirmDialog({ state, onClose }: ConfirmDialogProps) {
  // clicks and keys may come faster than the page draws the dialog away: the first answer is the only one
  const answered = useRef<ConfirmRequest | null>(null);
  const answer = (confirmed: boolean) => {
    if (answered.current === state) return;
    answered.current = state;
    if (confirmed) void state.onConfirm();
    onClose();
  };
  const confirm = () => answer(true);
  const cancel = () => answer(false);
  const confirm_now = useLatest(confirm);
  const cancel_now = useLatest(cancel);

  // before the card is painted, so a key pressed as soon as it shows is not lost
  useLayoutEffect(() => {
    const on_key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        cancel_now();
      } else if (e.key === 'Enter') {
        e.preventDefault();
        confirm_now();
      }
    };
    window.addEventListener('keydown', on_key);
    return () => window.removeEventListener('keydown', on_key);
  }, [confirm_now, cancel_now]);

  return (
    <div class="confirm-overlay">
      <div class="confirm-card" role="alertdialog" aria-modal="true">
        <div class="confirm-title">{state.title}</div>
        <div class="confirm-message">{state.message}</div>
        <div class="confirm-buttons">
          <button class="confirm-btn cancel" onClick={cancel}>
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
