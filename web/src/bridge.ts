// The one module that speaks the page bridge protocol with the desktop shell. The shell's bridge script
// lives in an isolated script world and shares only the DOM with the page, so both sides talk through
// CustomEvents on `document` whose `detail` is always a JSON string. Views never touch these events: they
// receive a `Bridge` and tests hand them a fake one.
import { toErrorCode, type ErrorCode } from './contract';

export interface Bridge {
  // Calls a command of the native side; resolves with its JSON answer, rejects with a `BridgeError` whose
  // message is the shell's error text and whose code says what kind of failure it is.
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  // Subscribes to an event of the native side; returns the function that ends the subscription.
  listen<T = unknown>(event: string, handler: (payload: T) => void, options?: ListenOptions): () => void;
}

export interface ListenOptions {
  // While the document is hidden (its window is not on screen) the handler gets nothing; once it is
  // shown, the handler gets the latest payload that came meanwhile. A hidden page then neither parses
  // nor renders state that nobody sees, and each payload may be megabytes of image data.
  latestWhenShown?: boolean;
}

export class BridgeError extends Error {
  readonly code: ErrorCode;
  constructor(message: string, code: ErrorCode = 'failed') {
    super(message);
    this.name = 'BridgeError';
    this.code = code;
  }
}

// The code of any failure of a call: the shell's for a `BridgeError`, `failed` for everything else.
export function errorCode(error: unknown): ErrorCode {
  return error instanceof BridgeError ? error.code : 'failed';
}

// The text to show for any failure of a call.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return String(error);
}

export const INVOKE_EVENT = 'brindle:invoke';
export const REPLY_EVENT = 'brindle:reply';
export const APP_EVENT = 'brindle:event';
// Tells the shell, through its bridge script, every event name this page has listened to so far (a JSON
// array of names): the shell may then leave the other events out, and with them the image data URLs of
// events this page never reads.
export const LISTEN_EVENT = 'brindle:listen';

interface Subscriber {
  handler: (payload: unknown) => void;
  latestWhenShown: boolean;
}

// The shell's bridge writes every event as {"event":"<name>","payload":...}; reading the name from the
// front lets an event nobody waits for, or one that waits for the page to be shown, go without parsing
// its payload. Anything else is parsed whole.
const EVENT_PREFIX = '{"event":"';

function eventName(detail: string): string | null {
  if (!detail.startsWith(EVENT_PREFIX)) return null;
  const end = detail.indexOf('"', EVENT_PREFIX.length);
  const name = end < 0 ? '' : detail.slice(EVENT_PREFIX.length, end);
  return name !== '' && !name.includes('\\') && detail.startsWith(',', end + 1) ? name : null;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: BridgeError) => void;
}

function parseDetail(event: Event): Record<string, unknown> | null {
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== 'string') return null;
  try {
    const value: unknown = JSON.parse(detail);
    return value !== null && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

export function createDocumentBridge(doc: Document = document): Bridge {
  let nextId = 1;
  const pending = new Map<number, Pending>();
  const handlers = new Map<string, Set<Subscriber>>();
  // Per event name, the latest event that came while the document was hidden.
  const parked = new Map<string, Event>();
  const hidden = () => doc.visibilityState === 'hidden';
  // Every name ever listened to: the list only grows, so a handler that subscribes again after its
  // subscription ended is never left without events. The names of one task go in one announcement.
  const announced = new Set<string>();
  let announcing = false;
  const announce = (event: string) => {
    if (announced.has(event)) return;
    announced.add(event);
    if (announcing) return;
    announcing = true;
    queueMicrotask(() => {
      announcing = false;
      doc.dispatchEvent(new CustomEvent(LISTEN_EVENT, { detail: JSON.stringify([...announced]) }));
    });
  };

  doc.addEventListener(REPLY_EVENT, (event) => {
    const reply = parseDetail(event);
    if (!reply || typeof reply.id !== 'number') return;
    const call = pending.get(reply.id);
    if (!call) return; // Answered already, or not ours: each call settles exactly once.
    pending.delete(reply.id);
    if (reply.ok === true) {
      call.resolve(reply.value ?? null);
    } else {
      const text = typeof reply.error === 'string' ? reply.error : 'Brindle could not run the command.';
      call.reject(new BridgeError(text, toErrorCode(reply.code)));
    }
  });

  const deliver = (event: Event, which: (subscriber: Subscriber) => boolean) => {
    const message = parseDetail(event);
    if (!message || typeof message.event !== 'string') return;
    const subscribers = handlers.get(message.event);
    if (!subscribers) return;
    // A handler may unsubscribe while we deliver, so deliver to a copy of the set.
    for (const subscriber of [...subscribers].filter(which)) {
      try {
        subscriber.handler(message.payload ?? null);
      } catch (error) {
        console.error(`Brindle page: handler of ${message.event} failed`, error);
      }
    }
  };

  doc.addEventListener(APP_EVENT, (event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    const name = typeof detail === 'string' ? eventName(detail) : null;
    if (name === null) {
      deliver(event, () => true);
      return;
    }
    const subscribers = [...(handlers.get(name) ?? [])];
    if (hidden() && subscribers.some((s) => s.latestWhenShown)) {
      parked.set(name, event);
      if (subscribers.some((s) => !s.latestWhenShown)) deliver(event, (s) => !s.latestWhenShown);
      return;
    }
    parked.delete(name);
    if (subscribers.length > 0) deliver(event, () => true);
  });

  doc.addEventListener('visibilitychange', () => {
    if (hidden()) return;
    const waiting = [...parked.values()];
    parked.clear();
    for (const event of waiting) deliver(event, (s) => s.latestWhenShown);
  });

  return {
    invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      const id = nextId++;
      return new Promise<T>((resolve, reject) => {
        pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
        doc.dispatchEvent(new CustomEvent(INVOKE_EVENT, { detail: JSON.stringify({ id, cmd, args }) }));
      });
    },
    listen<T>(event: string, handler: (payload: T) => void, options: ListenOptions = {}): () => void {
      let subscribers = handlers.get(event);
      if (!subscribers) {
        subscribers = new Set();
        handlers.set(event, subscribers);
      }
      const entry = {
        handler: handler as (payload: unknown) => void,
        latestWhenShown: options.latestWhenShown === true,
      };
      subscribers.add(entry);
      announce(event);
      return () => {
        subscribers.delete(entry);
      };
    },
  };
}
