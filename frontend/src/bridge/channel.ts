// The page's one link to the native side: the web channel object "sablo".
// Calls carry an id; the answer comes back on the reply signal with that id.
import type { EventName, Events } from './events';

interface Signal<F> {
  connect(fn: F): void;
  disconnect?(fn: F): void;
}

type ReplyFn = (id: number | string, ok: boolean, payloadJson: string) => void;
type EventFn = (name: string, payloadJson: string) => void;

export interface SabloObject {
  invoke(id: number, cmd: string, argsJson: string): void;
  reply: Signal<ReplyFn>;
  event: Signal<EventFn>;
}

interface WebChannelCtor {
  new (transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void): unknown;
}

declare global {
  interface Window {
    QWebChannel?: WebChannelCtor;
    qt?: { webChannelTransport?: unknown };
  }
}

export const NO_BRIDGE_TEXT = 'bridge not available';

type Pending = { resolve: (v: unknown) => void; reject: (e: unknown) => void };

const pending = new Map<string, Pending>();
const listeners = new Map<string, Set<(payload: unknown) => void>>();
let nextId = 1;
let channel: Promise<SabloObject> | null = null;

function parse_payload(text: string | undefined | null): unknown {
  if (text === undefined || text === null || text === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function on_reply(id: number | string, ok: boolean, payloadJson: string): void {
  const key = String(id);
  const call = pending.get(key);
  if (!call) return;
  pending.delete(key);
  const payload = parse_payload(payloadJson);
  if (ok) call.resolve(payload === null ? undefined : payload);
  else call.reject(typeof payload === 'string' ? payload : String(payloadJson));
}

function on_event(name: string, payloadJson: string): void {
  const set = listeners.get(name);
  if (!set || set.size === 0) return;
  const payload = parse_payload(payloadJson);
  for (const fn of [...set]) fn(payload);
}

function globals_present(): boolean {
  return typeof window !== 'undefined' && typeof window.QWebChannel === 'function' && !!window.qt?.webChannelTransport;
}

function open_channel(): Promise<SabloObject> {
  return new Promise((resolve, reject) => {
    const Ctor = window.QWebChannel!;
    new Ctor(window.qt!.webChannelTransport, (ch) => {
      const obj = ch.objects.sablo as SabloObject | undefined;
      if (!obj) {
        reject(NO_BRIDGE_TEXT);
        return;
      }
      obj.reply.connect(on_reply);
      obj.event.connect(on_event);
      resolve(obj);
    });
  });
}

function wait_for_load(): Promise<void> {
  if (typeof document === 'undefined' || document.readyState === 'complete') return Promise.resolve();
  return new Promise((resolve) => window.addEventListener('load', () => resolve(), { once: true }));
}

// The shell's script may be injected after this module runs, so a missing
// channel is looked for again once the document has loaded.
async function get_channel(): Promise<SabloObject> {
  if (channel) return channel;
  if (!globals_present()) {
    await wait_for_load();
    if (channel) return channel;
    if (!globals_present()) throw NO_BRIDGE_TEXT;
  }
  channel = open_channel();
  channel.catch(() => {
    channel = null;
  });
  return channel;
}

/** Sends a call to the native side; resolves with its JSON answer (none for null), rejects with its error text. */
export async function bridge_invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const obj = await get_channel();
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(String(id), { resolve, reject });
    try {
      obj.invoke(id, cmd, JSON.stringify(args));
    } catch (e) {
      pending.delete(String(id));
      reject(e instanceof Error ? e.message : String(e));
    }
  });
}

/** Subscribes to a named event of the native side; returns the function that ends the subscription. */
export function listen<K extends EventName>(name: K, callback: (payload: Events[K]) => void): () => void {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  // a wrapper of its own, so the same callback listened twice is two subscriptions
  const fn = (payload: unknown) => callback(payload as Events[K]);
  set.add(fn);
  get_channel().catch(() => undefined);
  return () => {
    set!.delete(fn);
  };
}
