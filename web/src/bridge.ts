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
  listen<T = unknown>(event: string, handler: (payload: T) => void): () => void;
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
  const handlers = new Map<string, Set<(payload: unknown) => void>>();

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

  doc.addEventListener(APP_EVENT, (event) => {
    const message = parseDetail(event);
    if (!message || typeof message.event !== 'string') return;
    const subscribers = handlers.get(message.event);
    if (!subscribers) return;
    // A handler may unsubscribe while we deliver, so deliver to a copy of the set.
    for (const handler of [...subscribers]) {
      try {
        handler(message.payload ?? null);
      } catch (error) {
        console.error(`Brindle page: handler of ${message.event} failed`, error);
      }
    }
  });

  return {
    invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      const id = nextId++;
      return new Promise<T>((resolve, reject) => {
        pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
        doc.dispatchEvent(new CustomEvent(INVOKE_EVENT, { detail: JSON.stringify({ id, cmd, args }) }));
      });
    },
    listen<T>(event: string, handler: (payload: T) => void): () => void {
      let subscribers = handlers.get(event);
      if (!subscribers) {
        subscribers = new Set();
        handlers.set(event, subscribers);
      }
      const entry = handler as (payload: unknown) => void;
      subscribers.add(entry);
      return () => {
        subscribers.delete(entry);
      };
    },
  };
}
