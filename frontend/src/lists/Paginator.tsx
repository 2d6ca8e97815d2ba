export interface PaginatorProps {
  page: number;
  totalPages: number;
  setPage: (page: number) => void;
}

export function Paginator({ page, totalPages, setPage }: PaginatorProps) {
  if (totalPages <= 1) return null;
  return (
    <div class="pagination">
      <button class="page-btn" disabled={page === 0} onClick={() => setPage(Math.max(0, page - 1))}>
        上一页
      </button>
      <span class="page-info">
        {page + 1} / {totalPages}
      </span>
      <button class="page-btn" disabled={page >= totalPages - 1} onClick={() => setPage(Math.min(totalPages - 1, page + 1))}>
        下一页
      </button>
    </div>
  );
}
