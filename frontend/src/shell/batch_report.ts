// What a batch did when the player went away before its end: each item done, failed, or not tried.
// The report stays on screen, whichever scene the window shows by then, until the user closes it.

/** The back end's text for a call made with no player: an item so answered was not tried. */
export const NOT_CONNECTED = '设备未连接';

/** One item's outcome, as every batch command answers it. */
export interface ItemOutcome {
  success: boolean;
  error: string;
}

export interface BatchCounts {
  done: number;
  failed: number;
  notTried: number;
}

export interface BatchReport {
  title: string;
  head: string;
  detail: string | null;
}

export const not_tried = (o: ItemOutcome) => !o.success && o.error === NOT_CONNECTED;

export function count_outcomes(outcomes: readonly ItemOutcome[]): BatchCounts {
  const done = outcomes.filter((o) => o.success).length;
  const notTried = outcomes.filter(not_tried).length;
  return { done, failed: outcomes.length - done - notTried, notTried };
}

/** Whether the player went before every item had its turn. */
export const cut_short = (outcomes: readonly ItemOutcome[]) => outcomes.some(not_tried);

/** The counts, then the first five failures the player was asked for, each under its name. */
export function cut_short_report<T extends ItemOutcome>(title: string, outcomes: readonly T[], name: (o: T) => string): BatchReport {
  const { done, failed, notTried } = count_outcomes(outcomes);
  const failures = outcomes
    .filter((o) => !o.success && !not_tried(o))
    .slice(0, 5)
    .map((o) => `${name(o)}: ${o.error}`);
  return {
    title,
    head: `设备已断开：成功 ${done} 项，失败 ${failed} 项，未执行 ${notTried} 项`,
    detail: failures.length > 0 ? failures.join('\n') : null,
  };
}
