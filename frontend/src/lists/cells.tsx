// Cells that every list table shares.

export function MemBadge({ unit }: { unit: number }) {
  return <span class={`mem-badge mem-${unit === 0 ? 0 : 1}`}>{unit === 0 ? '内置' : 'SD 卡'}</span>;
}

export function RowCheck({ checked }: { checked: boolean }) {
  return <span class={checked ? 'row-check checked' : 'row-check'} />;
}

/** A row that stands in for rows not rendered, keeping the list's scroll height. */
export function SpacerRow({ height, columns }: { height: number; columns: number }) {
  if (height <= 0) return null;
  return (
    <tr class="spacer-row" aria-hidden="true" style={{ height: `${height}px` }}>
      <td colSpan={columns} />
    </tr>
  );
}
