import type { ComponentChildren } from 'preact';

export interface ModalProps {
  title: string;
  /** An extra class on the dialog box, for its size. */
  class?: string;
  onClose: () => void;
  children: ComponentChildren;
}

/** A dialog over a dimmed page: a click outside the box or on its × closes it. */
export function Modal({ title, class: extra, onClose, children }: ModalProps) {
  return (
    <div class="modal-overlay" onClick={onClose}>
      <div class={extra ? `modal-content ${extra}` : 'modal-content'} role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <div class="modal-header">
          <h3>{title}</h3>
          <button class="modal-close" aria-label="关闭" onClick={onClose}>
            ×
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
