// The same shape as the web channel object the desktop shell injects,
// answering from a table the test controls.
import type { CommandAnswer, CommandName } from '../../src/bridge';

/** A fixed answer, or one made from the call's arguments. */
export type Answer<T = unknown> = T | Fail | null | undefined | ((args: Record<string, unknown>) => unknown);
/** A command's fixed answer is what the command table says it answers; the framework's own calls answer anything. */
export type Answers = { [K in CommandName]?: Answer<CommandAnswer<K>> } & { [call: `plugin:${string}`]: Answer };
/** The names a call can go out under. */
export type CallName = CommandName | `plugin:${string}`;

export class Fail {
  constructor(readonly text: string) {}
}

export const fail = (text: string) => new Fail(text);

export interface Held {
  (args: Record<string, unknown>): Promise<unknown>;
  release(value: unknown): void;
}

/** A call that stays unanswered until released. */
export function hold(): Held {
  const waiting: ((v: unknown) => void)[] = [];
  const fn = (() => new Promise((r) => waiting.push(r))) as unknown as Held;
  fn.release = (value) => waiting.splice(0).forEach((r) => r(value));
  return fn;
}

export interface FakeBridge {
  answers: Answers;
  calls: { cmd: string; args: Record<string, unknown> }[];
  named(cmd: CallName): Record<string, unknown>[];
  /** Forgets the calls and the answers of earlier tests. */
  reset(): void;
  emit(name: string, payload?: unknown): void;
}

export function install_fake_bridge(answers: Answers = {}): FakeBridge {
  const replies: ((id: number, ok: boolean, payload: string) => void)[] = [];
  const events: ((name: string, payload: string) => void)[] = [];
  const fake: FakeBridge = {
    answers,
    calls: [],
    named: (cmd) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    reset: () => {
      fake.calls.length = 0;
      for (const k of Object.keys(fake.answers)) delete (fake.answers as Record<string, Answer>)[k];
    },
    emit: (name, payload) => events.forEach((fn) => fn(name, payload === undefined ? '' : JSON.stringify(payload))),
  };
  const sablo = {
    invoke(id: number, cmd: string, argsJson: string) {
      const args = JSON.parse(argsJson) as Record<string, unknown>;
      fake.calls.push({ cmd, args });
      Promise.resolve()
        .then(() => {
          const table = fake.answers as Record<string, Answer>;
          const a = Object.prototype.hasOwnProperty.call(table, cmd) ? table[cmd] : null;
          return typeof a === 'function' ? (a as (x: Record<string, unknown>) => unknown)(args) : a;
        })
        .then((value) => {
          if (value instanceof Fail) replies.forEach((fn) => fn(id, false, JSON.stringify(value.text)));
          else replies.forEach((fn) => fn(id, true, JSON.stringify(value ?? null)));
        });
    },
    reply: { connect: (fn: (id: number, ok: boolean, payload: string) => void) => replies.push(fn) },
    event: { connect: (fn: (name: string, payload: string) => void) => events.push(fn) },
  };
  (window as unknown as Record<string, unknown>).QWebChannel = function (_t: unknown, ready: (c: unknown) => void) {
    queueMicrotask(() => ready({ objects: { sablo } }));
  };
  (window as unknown as Record<string, unknown>).qt = { webChannelTransport: {} };
  return fake;
}
