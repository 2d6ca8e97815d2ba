export interface FilterBarProps {
  search: string;
  onSearch: (text: string) => void;
  total: number;
  shown: number;
}

export function FilterBar({ search, onSearch, total, shown }: FilterBarProps) {
  return (
    <div class="filter-bar">
      <input class="filter-search" type="text" placeholder="搜索…" value={search} onInput={(e) => onSearch(e.currentTarget.value)} />
      <span class="filter-count">
        {shown} / {total}
      </span>
    </div>
  );
}
