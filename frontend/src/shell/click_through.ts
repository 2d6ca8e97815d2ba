// A double click whose first click closed a dialog: the dialog is gone before the second click
// comes, which then lands on whatever the dialog covered (a song row, which it would select and
// play). The rest of such a click sequence belongs to the element that is gone, so it is dropped.

const SEQUENCE = ['mousedown', 'mouseup', 'click', 'dblclick'] as const;

/** Drops the later clicks of a sequence whose first press landed on an element since removed. Returns its removal. */
export function stopClickThrough(target: Window): () => void {
  let pressed: Element | null = null;
  const on_event = (e: MouseEvent) => {
    // detail counts the clicks of one sequence; a new sequence starts again at 1
    if (e.detail <= 1) {
      if (e.type === 'mousedown') pressed = e.target instanceof Element ? e.target : null;
      return;
    }
    if (pressed !== null && !pressed.isConnected) {
      e.stopPropagation();
      e.preventDefault();
    }
  };
  for (const type of SEQUENCE) target.addEventListener(type, on_event, true);
  return () => {
    for (const type of SEQUENCE) target.removeEventListener(type, on_event, true);
  };
}
