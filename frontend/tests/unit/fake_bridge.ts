// The same shape as the web channel object the desktop shell injects,
// answering from a table the test controls.

export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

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
  answers: Record<string, Answer>;
  calls: { cmd: string; args: Record<string, unknown> }[];
  named(cmd: string): Record<string, unknown>[];
  emit(name: string, payload?: unknown): void;
}

export function install_fake_bridge(answers: Record<string, Answer> = {}): FakeBridge {
  const replies: ((id: number, ok: boolean, payload: string) => void)[] = [];
  const events: ((name: string, payload: string) => void)[] = [];
  const fake: FakeBridge = {
    answers,
    calls: [],
    named: (cmd) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    emit: (name, payload) => events.forEach((fn) => fn(name, payload === undefined ? '' : JSON.stringify(payload))),
  };
  const sablo = {
    invoke(id: number, cmd: string, argsJson: string) {
      const args = JSON.parse(argsJson) as Record<string, unknown>;
      fake.calls.push({ cmd, args });
      Promise.resolve()
        .then(() => {
          const a = Object.prototype.hasOwnProperty.call(fake.answers, cmd) ? fake.answers[cmd] : null;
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
