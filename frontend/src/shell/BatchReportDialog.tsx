import { BatchResult } from '../songs/BatchDialog';
import type { BatchReport } from './batch_report';

/** The result of a batch the player cut short, over whichever scene the window shows. */
export function BatchReportDialog({ report, onClose }: { report: BatchReport; onClose: () => void }) {
  return (
    <div class="confirm-overlay batch-report">
      <div class="modal-content batch-preview-modal" role="dialog" aria-modal="true">
        <div class="modal-header">
          <h3>{report.title}</h3>
          <button class="modal-close" aria-label="关闭" onClick={onClose}>
            ×
          </button>
        </div>
        <BatchResult summary={{ ok: false, head: report.head, detail: report.detail }} onClose={onClose} />
      </div>
    </div>
  );
}
